// The admission of a new UE (RrcUserAdmission.h).

#include "application/stacks/cavium/rrcuser/module/RrcUserAdmission.h"

#include <cstdio>
#include <limits>

#include "application/common/CommonApplicationUtils.h"
#include "application/datastoreApplication/ddGenOrvantaEnbCellConfig.h"
#include "application/stacks/cavium/cavium/stacksignals/StackSignals.h"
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

// The words of a refusal that name a C-RNTI, or say there is none.
struct Words {
  char text[48];
};
// "<prefix>C-RNTI N", or `none` for C-RNTI 0 (a request or a UE handed in that names none).
Words crntiWords(const char* prefix, std::uint16_t crnti, const char* none) {
  Words w{};
  if (crnti != 0) {
    std::snprintf(w.text, sizeof w.text, "%sC-RNTI %u", prefix, crnti);
  } else {
    std::snprintf(w.text, sizeof w.text, "%s", none);
  }
  return w;
}
// Who the refused request is for.
Words refusedFor(std::uint16_t crnti) { return crntiWords("for ", crnti, "(the request names no C-RNTI)"); }
// Who holds an index.
Words holderOf(std::uint16_t crnti) { return crntiWords("", crnti, "a UE handed in (no C-RNTI yet)"); }

bool withinUserPlane(const char* request, std::uint8_t ueIdx, std::uint16_t crnti) {
  if (ueIdx < Cavium::kUserPlaneUeSlots) return true;
  ENB_LOG_AS(request, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE,
             "%s: UE index %u is beyond the user plane's %u, refused %s", request, ueIdx, Cavium::kUserPlaneUeSlots,
             refusedFor(crnti).text);
  return false;
}

void refuseFullCell(const char* request, unsigned live, unsigned limit, std::uint16_t crnti) {
  ENB_LOG_AS(request, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE,
             "%s: the cell serves %u UEs (max-ues-served %u), refused %s", request, live, limit, refusedFor(crnti).text);
}

}  // namespace

void refuseHeldIndex(const char* request, std::uint8_t ueIdx, std::uint16_t holder, std::uint16_t crnti) {
  ENB_LOG_ERROR_AS(request, kLog, "%s: UE index %u is in use by %s, refused %s", request, ueIdx, holderOf(holder).text,
                   refusedFor(crnti).text);
}

bool ueAdmitted(const char* request, std::uint8_t ueIdx, std::uint16_t crnti) {
  if (!withinUserPlane(request, ueIdx, crnti)) return false;
  std::uint16_t owner = 0;
  if (ueContextOwner(ueIdx, owner) && owner == crnti) return true;  // admitted at its set-up
  unsigned limit = 0;
  const unsigned live = liveUeContexts();
  if (maxUesServed(limit) && live >= limit) {
    refuseFullCell(request, live, limit, crnti);
    return false;
  }
  return true;
}

bool handInAdmitted(const char* request, std::uint8_t ueIdx, std::uint16_t crnti, HandInPart part) {
  if (!withinUserPlane(request, ueIdx, crnti)) return false;
  unsigned limit = std::numeric_limits<unsigned>::max();
  (void)maxUesServed(limit);  // unreadable: only the user plane's limit
  UeContext holder;
  switch (claimHandIn(ueIdx, part, crnti, limit, holder)) {
    case HandInClaim::Claimed:
      return true;
    case HandInClaim::CellFull:
      refuseFullCell(request, liveUeContexts(), limit, crnti);
      return false;
    case HandInClaim::HeldByConnected:
    case HandInClaim::Repeated:
      break;
  }
  refuseHeldIndex(request, ueIdx, holder.crnti, crnti);
  return false;
}

bool indexFreeForHandIn(const char* request, std::uint8_t ueIdx, std::uint16_t crnti) {
  UeContext holder;
  if (!ueContextAt(ueIdx, holder) || holder.handedIn) return true;
  refuseHeldIndex(request, ueIdx, holder.crnti, crnti);
  return false;
}

}  // namespace StackRrcUser
