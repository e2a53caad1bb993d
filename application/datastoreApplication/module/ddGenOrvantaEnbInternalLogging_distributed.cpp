// The logger list: table and the logging service's level source (the accessors come from the module's list).

#include <cstddef>

#include "application/datastoreApplication/ddGenOrvantaEnbInternalLogging.h"
#include "framework/common/LoggingUtils.h"
#include "framework/datastore/records/DsRecordEngine.h"

namespace DatastoreGen {
namespace {

using namespace DsRecords;
using List = GBL::_DsOrvantaEnbInternal_loggersGet_LoggerList;
using Logger = GBL::_DsOrvantaEnbInternal_loggersGet_Logger;

const FieldDesc kLoggerLeaves[] = {
    DS_ENUM(Logger, id, "id", nullptr),
    DS_ENUM(Logger, severity, "severity", nullptr),
};
const NodeDesc kLoggingNode = node("/enb-internal/common/logging")
                                  .absentAllowed()
                                  .at(offsetof(List, logger))
                                  .list(60, offsetof(List, count), sizeof(Logger), "id")
                                  .with(kLoggerLeaves)
                                  .named("localGetloggersGetLogger", "localFillloggersGetlogger", "localUpdateLogger",
                                         "localStoreloggersGetLogging");
const NodeDesc* const kLoggingNodes[] = {&kLoggingNode};
const RecordDesc kLogging = record<List>("distributed_LoggingLoggersGet", "distributed_LoggingLoggersSet", kLoggingNodes);

// The level source: the datastore list in the logging service's own form.
int loadLoggerList(LoggingUtils::LoggerList& out) {
  List list{};
  auto* impl = DDOrvantaEnbInternalLoggingInterface::get().getBase();
  if (impl == nullptr || impl->loggersGet(list, nullptr) != GBL::RESULT_SUCCESS) return 1;
  out.count = list.count;
  for (std::uint16_t i = 0; i < list.count && i < 60; ++i) {
    out.entries[i].id = static_cast<std::uint32_t>(list.logger[i].id);
    out.entries[i].severity = static_cast<std::uint32_t>(list.logger[i].severity);
  }
  return 0;
}

// Programs that link the logger list get it as their level source before main.
const bool kRegistered = (registerLoggerListLevelSource(), true);

}  // namespace

void registerLoggerListLevelSource() {
  (void)kRegistered;
  LoggingUtils::registerLoggerListSource(&loadLoggerList);
}

}  // namespace DatastoreGen

#define DS_ACCESSOR_LIST "application/datastoreApplication/ddGenOrvantaEnbInternalLogging.def"
#define DS_ACCESSOR_PROD DDOrvantaEnbInternalLoggingProd
#include "application/datastoreApplication/module/DsAccessorDefine.inc"
