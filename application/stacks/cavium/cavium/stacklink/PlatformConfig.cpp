// The link's platform record, read from the datastore's general configuration.

#include "application/datastoreApplication/ddGenOrvantaEnbGeneralConfig.h"
#include "application/stacks/cavium/cavium/stacklink/StackLinkTypes.h"

namespace Cavium {

GBL::CmnResult PlatformConfigProd::getPlatformConfig(PlatformConfig& config) {
  GBL::_DsOrvantaEnb_PlatformConfig_PlatformConfig record{};
  auto* general = DatastoreGen::DDOrvantaEnbGeneralConfigInterface::get().getBase();
  if (general == nullptr || general->getPlatformConfig(record, nullptr) != GBL::RESULT_SUCCESS) {
    return GBL::RESULT_FAILURE;  // the reader logged why
  }
  config.platformType = static_cast<std::uint32_t>(record.platformType);
  config.numberOfSectors = record.numberOfSectors;
  return GBL::RESULT_SUCCESS;
}

}  // namespace Cavium
