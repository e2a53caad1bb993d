// The broker's URL from the datastore.

#include <cstring>

#include "application/proxy/ProxyRPC.h"
#include "framework/distributeddata/DataDistribution.h"

namespace ProxyRPC {

// Reads NATS_SERVICE_URL into the caller's zeroed buffer; a null or zero-sized buffer fails before
// anything is written.
GBL::CmnResult BrokerUrlDatastore::getBrokerUrl(char* out, unsigned long outSize) {
  if (out == nullptr || outSize == 0) return GBL::RESULT_FAILURE;
  std::memset(out, 0, outSize);
  if (DistributedData::DataDistributionInterface::get().getString("NATS_SERVICE_URL", out, outSize) !=
      GBL::RESULT_SUCCESS) {
    // Wiped again, so that a failed read leaves only zeros whatever getString wrote.
    std::memset(out, 0, outSize);
    return GBL::RESULT_FAILURE;
  }
  return GBL::RESULT_SUCCESS;
}

}  // namespace ProxyRPC
