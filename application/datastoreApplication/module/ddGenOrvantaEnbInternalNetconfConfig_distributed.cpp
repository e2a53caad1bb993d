// NETCONF server settings table: fixed values only (the accessors come from the module's list).

#include "application/datastoreApplication/ddGenOrvantaEnbInternalNetconfConfig.h"
#include "framework/datastore/records/DsRecordEngine.h"

namespace DatastoreGen {
namespace {

using namespace DsRecords;

using Netconf = GBL::_DsOrvantaEnbInternal_NetconfConfig_NetConfConfig;
const FieldDesc kNetconfLeaves[] = {
    DS_FIXED_UINT(Netconf, sessionIdleTimeout, "600"),
    DS_FIXED_UINT(Netconf, helloMessageTimeout, "20"),
};
const NodeDesc kNetconfNode = node(nullptr).with(kNetconfLeaves).named(
    "distributed_NetconfConfigGetNetconfConfig", "distributed_NetconfConfigGetNetconfConfig", "", "");
const NodeDesc* const kNetconfNodes[] = {&kNetconfNode};
const RecordDesc kNetconf = record<Netconf>("distributed_NetconfConfigGetNetconfConfig",
                                            "distributed_NetconfConfigSetNetconfConfig", kNetconfNodes);

}  // namespace
}  // namespace DatastoreGen

#define DS_ACCESSOR_LIST "application/datastoreApplication/ddGenOrvantaEnbInternalNetconfConfig.def"
#define DS_ACCESSOR_PROD DDOrvantaEnbInternalNetconfConfigProd
#include "application/datastoreApplication/module/DsAccessorDefine.inc"
