// Access-stratum security of one UE: the security mode command (SRB1, 0x3014), the PDCP
// security reconfiguration (0x3017, 71 bytes with the derived keys) and the UE's answer.

#include <openssl/crypto.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "application/stacks/cavium/cavium/stacklink/ShmMgr.h"
#include "application/stacks/cavium/rrcuser/RrcUserNasSecurity.h"
#include "application/stacks/cavium/rrcuser/module/RrcUserAdmission.h"
#include "application/stacks/cavium/rrcuser/module/RrcUserBearerRecords.h"
#include "application/stacks/cavium/rrcuser/module/RrcUserHandoverFillers.h"
#include "application/stacks/cavium/rrcuser/module/RrcUserLowerRequest.h"
#include "application/stacks/cavium/rrcuser/module/RrcUserSecurityRule.h"
#include "application/stacks/cavium/rrcuser/RrcUserSetupGuard.h"
#include "application/stacks/cavium/rrcuser/module/RrcUserUeRecords.h"
#include "framework/common/LoggingUtils.h"
#include "platform/asn1/generated/RrcReadViews.h"
#include "platform/asn1/generated/RrcViews.h"
#include "application/stacks/cavium/stackconfigcontrol/StackConfigControlLower.h"
#include "application/stacks/cavium/rrcuser/module/RrcUserUeStates.h"
#include "platform/octeon/BigEndian.h"

GBL::StackRrcUser_secModeCmd::~StackRrcUser_secModeCmd() { OPENSSL_cleanse(&ueSecurityInfo, sizeof ueSecurityInfo); }
GBL::StackRrcUser_pdcpReconfSecReq::~StackRrcUser_pdcpReconfSecReq() {
  OPENSSL_cleanse(&securityInfo, sizeof securityInfo);
}

namespace StackRrcUser {
namespace {

constexpr auto kLog = LoggingUtils::LOG_STCK_RRC;
namespace rrc = asn1::rrc;

// The UEs whose last PDCP security reconfiguration the cell refused: their security mode
// command is not sent (the user plane holds no keys to check the UE's answer with, so the UE
// would stay half secured). Cleared by the UE's next reconfiguration that goes out.
std::atomic<bool> gKeysRefused[256];

// The refusal's confirm to the stack configuration control (it waits for one either way).
void confirmKeysRefused(std::uint8_t ueIdx) {
  gKeysRefused[ueIdx].store(true);
  const GBL::StackRrcUser_pdcpReconfCnf refused{ueIdx, GBL::RESULT_FAILURE};
  if (StackConfigControl::StackConfigControlLowerInterface::get().getBase()->rrcPdcpReconfCnf(GBL::ChannelId_stacksRrc,
                                                                                             refused) != GBL::RESULT_SUCCESS) {
    ENB_LOG_AS("pdcpReconfSecReq", kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "rrcPdcpReconfCnf failed");
  }
}

// The failure confirm of a security reconfiguration the table or the security step refused:
// the UE keeps the security it has (its security mode command is not held back by it).
void confirmSecurityRefused(std::uint8_t ueIdx) {
  const GBL::StackRrcUser_pdcpReconfCnf refused{ueIdx, GBL::RESULT_FAILURE};
  if (StackConfigControl::StackConfigControlLowerInterface::get().getBase()->rrcPdcpReconfCnf(GBL::ChannelId_stacksRrc,
                                                                                             refused) != GBL::RESULT_SUCCESS) {
    ENB_LOG_AS("pdcpReconfSecReq", kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "rrcPdcpReconfCnf failed");
  }
}

// What a security reconfiguration does to a UE's security.
enum class SecurityStep : std::uint8_t { Taken, Same, Refused };

// The step from the security the UE took last to `next`. Never from a cipher to EEA0 (the
// UE's traffic would leave in clear); for a UE whose security is active (secured, whole,
// handing out, releasing) only the same security again (a repeat: not sent again) or the
// ciphering switched on under the same key and integrity (the controllers give EEA2 once the
// SecurityModeComplete came); new keys or algorithms only while it sets up, re-establishes or
// is handed in. A UE without a security taken takes any.
SecurityStep securityStep(std::uint8_t ueIdx, const SecurityChoice& next, const char*& why) {
  SecurityChoice last;
  if (!lastSecurity(ueIdx, last)) return SecurityStep::Taken;
  constexpr std::uint32_t kNullCipher = GBL::ueEncryptionAlgorithm_onlyEEA0;
  if (last.cipher != kNullCipher && next.cipher == kNullCipher) {
    why = "it would switch its ciphering off";
    return SecurityStep::Refused;
  }
  std::uint16_t crnti = 0;
  const UeState state = ueStateAt(ueIdx, crnti);
  const bool active = state == UeState::Secured || state == UeState::Whole || state == UeState::HandingOut ||
                      state == UeState::Releasing;
  if (!active) return SecurityStep::Taken;
  const bool sameKey = last.keyPrint == next.keyPrint && last.integrity == next.integrity;
  if (sameKey && last.cipher == next.cipher) return SecurityStep::Same;
  if (sameKey && last.cipher == kNullCipher) return SecurityStep::Taken;  // the ciphering switched on
  why = "it would change the algorithms or keys of a UE whose security is active";
  return SecurityStep::Refused;
}

// The line of a security step that is not taken; true when the request goes on.
bool securityStepTaken(std::uint8_t ueIdx, const SecurityChoice& next) {
  const char* why = "";
  std::uint16_t crnti = 0;
  const SecurityStep step = securityStep(ueIdx, next, why);
  const UeState state = ueStateAt(ueIdx, crnti);
  char who[32];
  std::snprintf(who, sizeof who, crnti != 0 ? "C-RNTI %u" : "no C-RNTI", crnti);
  if (step == SecurityStep::Same) {
    ENB_LOG_AS("pdcpReconfSecReq", kLog, LoggingUtils::LEVEL_WARNING, LoggingUtils::MARK_NONE,
               "pdcpReconfSecReq: UE index %u (%s) is %s: it holds this security already, answered as done, not sent "
               "again",
               ueIdx, who, ueStateName(state));
    const GBL::StackRrcUser_pdcpReconfCnf done{ueIdx, GBL::RESULT_SUCCESS};
    if (StackConfigControl::StackConfigControlLowerInterface::get().getBase()->rrcPdcpReconfCnf(GBL::ChannelId_stacksRrc,
                                                                                               done) != GBL::RESULT_SUCCESS) {
      ENB_LOG_AS("pdcpReconfSecReq", kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "rrcPdcpReconfCnf failed");
    }
    return false;
  }
  if (step == SecurityStep::Refused) {
    ENB_LOG_ERROR_AS("pdcpReconfSecReq", kLog, "pdcpReconfSecReq: UE index %u (%s) is %s: %s, refused", ueIdx, who,
                     ueStateName(state), why);
    confirmSecurityRefused(ueIdx);
    return false;
  }
  return true;
}

// The request names the index alone; its key names the UE. While a UE sets up or is handed in
// it takes new keys, so once it took its own, the keys of the UE that held the index before it
// (that UE's request come late) would replace them and break its security: refused with the
// line of an index another UE holds. (Before the UE took its own keys, those replace what the
// late one installed.) False after that line.
bool notEarlierHoldersKeys(std::uint8_t ueIdx, const SecurityChoice& next) {
  std::uint16_t holder = 0, earlier = 0;
  const UeState state = ueStateAt(ueIdx, holder);
  if (state != UeState::SettingUp && state != UeState::HandedIn) return true;
  SecurityChoice own;
  if (!lastSecurity(ueIdx, own) || own.keyPrint == next.keyPrint) return true;
  if (!earlierHoldersKey(ueIdx, next.keyPrint, earlier)) return true;
  refuseHeldIndex("pdcpReconfSecReq", ueIdx, holder, earlier);
  return false;
}

// Offsets of the PDCP security reconfiguration record.
constexpr std::size_t kSecurityFieldsAt = 2;
constexpr std::size_t kMmeAddressAt = 64;  // after 4 zero bytes (60..63)
static_assert(kSecurityFieldsAt + kPdcpSecurityFieldsBytes == 60, "the security fields are bytes 2..59");

bool packSecModeCommand(unsigned char (&header)[kPdcpDataHeaderBytes], GBL::Asn1Buff& encoded,
                        GBL::StackRrcUser_secModeCmd const& secModeCmd) {
  ENB_LOG_ENTER(kLog, "pdcpDataReq = %p, encodedMsg = %p, secModeCmd = %p", static_cast<void*>(header),
                static_cast<void*>(&encoded), static_cast<const void*>(&secModeCmd));
  Cavium::DL_DCCH_Message message;
  auto command = rrc::DL_DCCH_Message(message).message().set_c1().set_securityModeCommand();
  command.set_rrc_TransactionIdentifier(secModeCmd.transactionId);
  auto algorithms = command.criticalExtensions().set_c1().set_securityModeCommand_r8().securityConfigSMC().securityAlgorithmConfig();
  const auto cipher = encodeCipheringAlgo(secModeCmd.ueSecurityInfo.encryptionAlgorithm);
  algorithms.set_cipheringAlgorithm(static_cast<rrc::CipheringAlgorithm_r12>(cipher));
  algorithms.set_integrityProtAlgorithm(static_cast<rrc::SecurityAlgorithmConfig_integrityProtAlgorithm>(
      encodeIntegrityProtAlgo(secModeCmd.ueSecurityInfo.integrityAlgorithm)));
  const bool ok = encodeDlDcch(__func__, message, encoded);
  if (ok) fillPdcpDataReq(header, secModeCmd.ueIdx, 1, encoded.length);
  ENB_LOG_EXIT(kLog, "returnCode = %u", ok ? 0u : 1u);
  return ok;
}

// The UE's answer: {UE index, transaction identifier} to the stack configuration control;
// `answer` reads as SecurityModeComplete or SecurityModeFailure.
template <GBL::CmnResult (StackConfigControl::StackConfigControlLowerBase::*Report)(GBL::ChannelId_e,
                                                                                     const GBL::StackRrcUser_secModeAnswer&),
          class Answer>
void reportAnswer(const char* function, const char* unpackStep, const char* failedText, unsigned short ueId,
                  Answer const& answer) {
  ENB_TRACE_SCOPE_AS(function, kLog, "ueId = %u, message = %p", ueId, static_cast<const void*>(answer.node()));
  if (!reportableUeIndex(ueId, function)) return;
  // The unpacking step: the UE index and the transaction identifier (it cannot fail).
  GBL::StackRrcUser_secModeAnswer report{};
  ENB_LOG_AS(unpackStep, kLog, LoggingUtils::LEVEL_DEBUG, LoggingUtils::MARK_ENTER, "report = %p, ueId = %u, message = %p",
             static_cast<void*>(&report), ueId, static_cast<const void*>(answer.node()));
  report = {static_cast<std::uint8_t>(ueId), static_cast<std::uint8_t>(answer.rrc_TransactionIdentifier().get())};
  ENB_LOG_AS(unpackStep, kLog, LoggingUtils::LEVEL_DEBUG, LoggingUtils::MARK_EXIT, "result = %u", 0u);
  if ((StackConfigControl::StackConfigControlLowerInterface::get().getBase()->*Report)(GBL::ChannelId_stacksRrc,
                                                                                        report) == GBL::RESULT_FAILURE) {
    ENB_LOG_AS(function, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "%s", failedText);
  }
}

}  // namespace

std::uint16_t packPdcpReconfSecurityFields(unsigned char (&buff)[kPdcpReconfSecBytes],
                                           GBL::StackRrcUser_pdcpReconfSecReq const& request,
                                           const unsigned char (&mmeAddress)[4]) {
  if (!securityAlgorithmsAllowed("pdcpReconfSecReq", request.securityInfo)) return 0;
  unsigned char fields[kPdcpSecurityFieldsBytes];
  if (!writePdcpSecurityFields(fields, request.securityInfo)) return 0;
  std::memset(buff, 0, sizeof buff);
  octeon::storeBe16(buff, request.ueIdx);
  std::memcpy(buff + kSecurityFieldsAt, fields, sizeof fields);
  OPENSSL_cleanse(fields, sizeof fields);
  std::memcpy(buff + kMmeAddressAt, mmeAddress, sizeof mmeAddress);
  return kPdcpReconfSecBytes;  // bytes 60..63 and the three bearer counts (68..70) stay 0
}

GBL::CmnResult StackRrcUserConnectionProd::securityModeCommand(GBL::ChannelId_e fromChannelId,
                                                               GBL::StackRrcUser_secModeCmd const& secModeCmd) {
  ENB_LOG_ENTER(kLog, "fromChannelId = %u, secModeCmd = %p", static_cast<unsigned>(fromChannelId),
                static_cast<const void*>(&secModeCmd));
  ENB_LOG(kLog, LoggingUtils::LEVEL_NOTICE, LoggingUtils::MARK_SND_MSG, "%s: ueIdx = %u", channelName(fromChannelId),
          secModeCmd.ueIdx);
  unsigned char header[kPdcpDataHeaderBytes];
  static thread_local GBL::Asn1Buff encoded;
  GBL::CmnResult result = GBL::RESULT_FAILURE;
  if (!securityAlgorithmsAllowed("securityModeCommand", secModeCmd.ueSecurityInfo) ||
      !packSecModeCommand(header, encoded, secModeCmd)) {
    ENB_LOG_ERROR(kLog, "packSecModeCommand failed");
  } else if (gKeysRefused[secModeCmd.ueIdx].load()) {
    ENB_LOG_ERROR(kLog, "the PDCP security of UE %u was refused: no security mode command", secModeCmd.ueIdx);
  } else if (const Verdict verdict = admitUeRequest(__func__, UeRequest::SecurityModeCommand, secModeCmd.ueIdx, 0);
             verdict != Verdict::CarriedOut) {
    // A repeat: the UE has it, sent again it would restart a procedure it is past.
    if (verdict == Verdict::Repeat) result = GBL::RESULT_SUCCESS;
  } else {
    result = sendPackedDlDcch(__func__, header, encoded);
    if (result == GBL::RESULT_SUCCESS) (void)markRrcSent(secModeCmd.ueIdx, RrcSent::SecurityModeCommand);
  }
  ENB_LOG_EXIT(kLog, "returnCode = %u", static_cast<unsigned>(result));
  return result;
}

namespace {

// The PDCP security reconfiguration record of `request`, with the default MME set's address,
// into `buff`: its length (71), or 0 when the MME set cannot be read or the request's
// algorithms are refused (nothing useful written).
std::uint16_t packPdcpReconfSecurityReq(unsigned char (&buff)[kPdcpReconfSecBytes],
                                        GBL::StackRrcUser_pdcpReconfSecReq const& request) {
  ENB_TRACE_SCOPE(kLog, "buff = %p, pdcpReconfReq = %p", static_cast<void*>(buff), static_cast<const void*>(&request));
  std::uint32_t mme = 0;
  std::uint16_t length = 0;
  if (readDefaultMmeIpv4(mme)) {
    unsigned char mmeAddress[4];
    octeon::storeBe32(mmeAddress, mme);
    length = packPdcpReconfSecurityFields(buff, request, mmeAddress);
  }
  trace.exit("length = %u", static_cast<unsigned>(length));
  return length;
}

}  // namespace

GBL::CmnResult StackRrcUserLocalProd::pdcpReconfSecReq(GBL::ChannelId_e fromChannelId,
                                                       GBL::StackRrcUser_pdcpReconfSecReq const& request) {
  ENB_LOG_ENTER(kLog, "fromChannelId = %u, pdcpReconfReq = %p", static_cast<unsigned>(fromChannelId),
                static_cast<const void*>(&request));
  ENB_LOG(kLog, LoggingUtils::LEVEL_NOTICE, LoggingUtils::MARK_HLD_MSG, "%s: ueIdx = %u", channelName(fromChannelId),
          request.ueIdx);
  if (admitUeRequest(__func__, UeRequest::PdcpSecurity, request.ueIdx, 0) == Verdict::Refused) {
    confirmSecurityRefused(request.ueIdx);
    ENB_LOG_EXIT(kLog, "returnCode = %u", 1u);
    return GBL::RESULT_FAILURE;
  }
  const SecurityChoice choice = securityChoiceOf(request.securityInfo);
  if (!notEarlierHoldersKeys(request.ueIdx, choice)) {
    confirmSecurityRefused(request.ueIdx);
    ENB_LOG_EXIT(kLog, "returnCode = %u", 1u);
    return GBL::RESULT_FAILURE;
  }
  if (!securityStepTaken(request.ueIdx, choice)) {
    ENB_LOG_EXIT(kLog, "returnCode = %u", 0u);
    return GBL::RESULT_SUCCESS;  // a refusal's line and confirm are its answer, as a repeat's
  }
  unsigned char record[kPdcpReconfSecBytes];
  GBL::CmnResult result = GBL::RESULT_FAILURE;
  const std::uint16_t length = packPdcpReconfSecurityReq(record, request);
  if (length == 0) {
    ENB_LOG_ERROR(kLog, "packPdcpReconfReqIntegrity failed");
  } else if (Cavium::ShmMgrInterface::get().getBase()->sendPdcpReconfReq(GBL::ChannelId_stacksRrc, length, record) !=
             GBL::RESULT_SUCCESS) {
    ENB_LOG_ERROR(kLog, ":ShmMgrInterface::get().sendPdcpReconfigReqInteg failed");
  } else {
    result = GBL::RESULT_SUCCESS;
  }
  if (result == GBL::RESULT_SUCCESS) {
    gKeysRefused[request.ueIdx].store(false);
    securityTaken(request.ueIdx, choice);
  } else {
    confirmKeysRefused(request.ueIdx);
  }
  OPENSSL_cleanse(record, sizeof record);
  ENB_LOG_EXIT(kLog, "returnCode = %u", static_cast<unsigned>(result));
  return result;
}

SecurityChoice securityChoiceOf(GBL::UeSecurityInfo const& security) {
  SecurityChoice choice;
  choice.cipher = security.encryptionAlgorithm;
  choice.integrity = security.integrityAlgorithm;
  choice.keyPrint = requestFingerprint(security.securityKey.key, sizeof security.securityKey.key);
  return choice;
}

void securityModeComplete(unsigned short ueId, asn1::rrc::read::SecurityModeComplete const& complete) {
  if (ueId <= 0xFF) {
    ueSetUpStep(static_cast<std::uint8_t>(ueId), SetUpStep::SecurityModeComplete);
    ueEvent(static_cast<std::uint8_t>(ueId), UeEvent::SecurityModeComplete);
  }
  reportAnswer<&StackConfigControl::StackConfigControlLowerBase::sendSecurityModeComplete>(
      __func__, "localUnpackSecModComplete", "securityModeComplete report failed", ueId, complete);
}

void securityModeFailure(unsigned short ueId, asn1::rrc::read::SecurityModeFailure const& failure) {
  reportAnswer<&StackConfigControl::StackConfigControlLowerBase::sendSecurityModeFailure>(
      __func__, "localUnpackSecModFailure", "securityModeFailure report failed", ueId, failure);
}

}  // namespace StackRrcUser
