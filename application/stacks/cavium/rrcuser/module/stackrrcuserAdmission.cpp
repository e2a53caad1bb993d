// The admission of a new UE (RrcUserAdmission.h).

#include "application/stacks/cavium/rrcuser/module/RrcUserAdmission.h"

#include "application/common/CommonApplicationUtils.h"
#include "application/datastoreApplication/ddGenOrvantaEnbCellConfig.h"
#include "application/stacks/cavium/cavium/stacksignals/StackSignals.h"
#include "application/stacks/cavium/rrcuser/RrcUserUeContexts.h"
#include "framework/common/LoggingUtils.h"

namespace StackRrcUser {
namespace {

constexpr auto kLog = LoggingUtils::LOG_STCK_RRC;

// The default cell's "max-ues-served"; false when it cannot be read.
bool maxUesServed(unsigned& limit) {
  unsigned int cellId = 0;
  if (GBL::cmnGetDefaultCellId(cellId) != 0) return false;
  GBL::_DsOrvantaEnb_ResMgrParameters_ResMgrParameters resMgr{};
  if (DatastoreGen::DDOrvantaEnbCellConfigInterface::get().getBase()->getResMgrParameters(resMgr, cellId, nullptr) != 0) {
    return false;
  }
  limit = resMgr.maxUesServed;
  return true;
}

}  // namespace

bool ueAdmitted(const char* request, std::uint8_t ueIdx, std::uint16_t crnti) {
  if (ueIdx >= Cavium::kUserPlaneUeSlots) {
    ENB_LOG_AS(request, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE,
               "%s: UE index %u is beyond the user plane's %u, refused for C-RNTI %u", request, ueIdx,
               Cavium::kUserPlaneUeSlots, crnti);
    return false;
  }
  std::uint16_t owner = 0;
  if (ueContextOwner(ueIdx, owner) && owner == crnti) return true;  // admitted at its set-up
  unsigned limit = 0;
  const unsigned live = liveUeContexts();
  if (maxUesServed(limit) && live >= limit) {
    ENB_LOG_AS(request, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE,
               "%s: the cell serves %u UEs (max-ues-served %u), refused for C-RNTI %u", request, live, limit, crnti);
    return false;
  }
  return true;
}

bool indexFreeForHandIn(const char* request, std::uint8_t ueIdx, std::uint16_t crnti) {
  std::uint16_t owner = 0;
  if (!ueContextOwner(ueIdx, owner)) return true;
  ENB_LOG_ERROR_AS(request, kLog, "%s: UE index %u is in use by C-RNTI %u, refused for C-RNTI %u", request, ueIdx, owner,
                   crnti);
  return false;
}

}  // namespace StackRrcUser
