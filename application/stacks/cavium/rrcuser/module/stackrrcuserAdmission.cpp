// The admission of a new UE (RrcUserAdmission.h).

#include "application/stacks/cavium/rrcuser/module/RrcUserAdmission.h"

#include <cstdio>
#include <limits>
#include <mutex>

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

// A C-RNTI is 0x0001..0xFFF3: 0 is reserved, 0xFFF4..0xFFFC reserved, 0xFFFD..0xFFFF the
// M-RNTI, P-RNTI and SI-RNTI (TS 36.321 7.1). A set-up naming another value would configure
// the firmware's scheduler on an identity no UE can hold.

void refuseFullCell(const char* request, unsigned live, unsigned limit, std::uint16_t crnti) {
  ENB_LOG_AS(request, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE,
             "%s: the cell serves %u UEs (max-ues-served %u), refused %s", request, live, limit, refusedFor(crnti).text);
}

}  // namespace

bool crntiNamedBy(const char* request, std::uint8_t ueIdx, std::uint16_t crnti) {
  if (crnti >= kFirstCrnti && crnti <= kLastCrnti) return true;
  ENB_LOG_AS(request, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE,
             "%s: %u is no C-RNTI (%u..%u), refused for UE index %u", request, crnti, kFirstCrnti, kLastCrnti, ueIdx);
  return false;
}

void refuseHeldIndex(const char* request, std::uint8_t ueIdx, std::uint16_t holder, std::uint16_t crnti) {
  ENB_LOG_ERROR_AS(request, kLog, "%s: UE index %u is in use by %s, refused %s", request, ueIdx, holderOf(holder).text,
                   refusedFor(crnti).text);
}

bool ueAdmitted(const char* request, std::uint8_t ueIdx, std::uint16_t crnti) {
  if (!crntiNamedBy(request, ueIdx, crnti) || !withinUserPlane(request, ueIdx, crnti)) return false;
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

bool crntiFreeFor(const char* request, const char* what, std::uint8_t ueIdx, std::uint16_t crnti) {
  if (crnti < kFirstCrnti || crnti > kLastCrnti) {
    ENB_LOG_ERROR_AS(request, kLog, "%s: %s %u is no C-RNTI (%u..%u), refused for UE index %u", request, what, crnti,
                     kFirstCrnti, kLastCrnti, ueIdx);
    return false;
  }
  std::uint8_t other = 0;
  if (!crntiHeldElsewhere(crnti, ueIdx, other)) return true;
  ENB_LOG_ERROR_AS(request, kLog, "%s: %s %u is held by UE index %u, refused for UE index %u", request, what, crnti, other,
                   ueIdx);
  return false;
}

// The C-RNTI a hand-in's PDCP set-up names is checked as a set-up's is: a value no C-RNTI
// takes, or another index's UE's, would give two indexes one C-RNTI.
bool handInAdmitted(const char* request, std::uint8_t ueIdx, std::uint16_t crnti, HandInPart part) {
  if (!withinUserPlane(request, ueIdx, crnti)) return false;
  if (crnti != 0 && !crntiFreeFor(request, "C-RNTI", ueIdx, crnti)) return false;
  unsigned limit = std::numeric_limits<unsigned>::max();
  (void)maxUesServed(limit);  // unreadable: only the user plane's limit
  UeContext holder;
  switch (claimHandIn(ueIdx, part, crnti, limit, holder)) {
    case HandInClaim::Claimed:
      return true;
    case HandInClaim::CellFull:
      refuseFullCell(request, liveUeContexts(), limit, crnti);
      return false;
    case HandInClaim::LostWithCore:
      ENB_LOG_ERROR_AS(request, kLog,
                       "%s: UE index %u: the UE handed in (%s) went with a lost core and was reported lost, refused %s",
                       request, ueIdx, crntiWords("", holder.crnti, "no C-RNTI yet").text, refusedFor(crnti).text);
      return false;
    case HandInClaim::HeldByConnected:
    case HandInClaim::Repeated:
      break;
  }
  refuseHeldIndex(request, ueIdx, holder.crnti, crnti);
  return false;
}

namespace {
// The holder of each index whose lower-layer release named another C-RNTI and was refused
// (0: none; kHandedInHolder: a UE handed in without a C-RNTI yet), until the PDCP release that
// follows it, the holder's own release or a new claim; and the C-RNTI whose release freed each
// index last (0: none).
constexpr std::uint16_t kHandedInHolder = 0xFFFF;  // no C-RNTI (kLastCrnti is below it)
struct RefusedReleases {
  std::mutex lock;
  std::uint16_t holder[kUeContextSlots] = {};
  std::uint16_t named[kUeContextSlots] = {};
  std::uint16_t released[kUeContextSlots] = {};
};
RefusedReleases& refusedReleases() {
  static RefusedReleases r;
  return r;
}
}  // namespace

bool releaseAdmitted(const char* request, std::uint8_t ueIdx, std::uint16_t crnti) {
  std::uint16_t holder = 0;
  RefusedReleases& r = refusedReleases();
  const bool held = ueContextOwner(ueIdx, holder);
  {
    std::lock_guard<std::mutex> hold(r.lock);
    // A UE handed in that names no C-RNTI yet is released by the C-RNTI its controllers gave
    // it, which the cell does not know; the release of the UE that held the index before it,
    // delivered again, would end the hand-in's lower layers while the controllers take it for
    // that UE's.
    const bool repeatOntoHandIn = held && holder == 0 && crnti != 0 && r.released[ueIdx] == crnti;
    if (!held || holder == crnti || (holder == 0 && !repeatOntoHandIn)) {
      r.holder[ueIdx] = r.named[ueIdx] = 0;
      // The C-RNTI of a release that frees a held index, a UE handed in without one among them
      // (released by the one its controllers gave it, or by none: 0), is the index's last:
      // that release come again is refused, the C-RNTI released before it is free again.
      if (held) r.released[ueIdx] = crnti;
      return true;
    }
    r.holder[ueIdx] = holder == 0 ? kHandedInHolder : holder;
    r.named[ueIdx] = crnti;
  }
  refuseHeldIndex(request, ueIdx, holder, crnti);
  return false;
}

bool releasedLastBy(std::uint8_t ueIdx, std::uint16_t crnti) {
  RefusedReleases& r = refusedReleases();
  std::lock_guard<std::mutex> hold(r.lock);
  return crnti != 0 && r.released[ueIdx] == crnti;
}

void newAccessFrom(std::uint16_t crnti) {
  if (crnti == 0) return;
  RefusedReleases& r = refusedReleases();
  std::lock_guard<std::mutex> hold(r.lock);
  for (std::uint16_t& released : r.released) {
    if (released == crnti) released = 0;
  }
}

bool pdcpReleaseAdmitted(const char* request, std::uint8_t ueIdx) {
  RefusedReleases& r = refusedReleases();
  std::uint16_t refusedHolder = 0, named = 0;
  {
    std::lock_guard<std::mutex> hold(r.lock);
    refusedHolder = r.holder[ueIdx];
    named = r.named[ueIdx];
    r.holder[ueIdx] = r.named[ueIdx] = 0;
  }
  std::uint16_t holder = 0;
  if (refusedHolder == 0 || !ueContextOwner(ueIdx, holder)) return true;
  if (refusedHolder != kHandedInHolder && holder != refusedHolder) return true;
  refuseHeldIndex(request, ueIdx, holder, named);
  return false;
}

void forgetEveryRelease() {
  RefusedReleases& r = refusedReleases();
  std::lock_guard<std::mutex> hold(r.lock);
  for (unsigned i = 0; i < kUeContextSlots; ++i) r.holder[i] = r.named[i] = r.released[i] = 0;
}

void forgetRefusedRelease(std::uint8_t ueIdx) {
  RefusedReleases& r = refusedReleases();
  std::lock_guard<std::mutex> hold(r.lock);
  r.holder[ueIdx] = r.named[ueIdx] = 0;
}

bool notLostWithCore(const char* request, std::uint8_t ueIdx, std::uint16_t crnti) {
  if (!wentWithLostCore(ueIdx, crnti)) return true;
  ENB_LOG_ERROR_AS(request, kLog, "%s: UE index %u: C-RNTI %u went with a lost core and was reported lost, refused", request,
                   ueIdx, crnti);
  return false;
}

}  // namespace StackRrcUser
