#pragma once
// Shared inside the RRC user module: the cell value converters and encoders
// (RrcUserCellConverters.h), the system-information fillers, the big-endian field writer.

#include <cstddef>
#include <cstdint>

#include "application/datastoreApplication/DsCellConfigTypes.h"
#include "application/datastoreApplication/DsSystemInfoTypes.h"
#include "application/stacks/cavium/rrcuser/module/RrcUserCellConverters.h"
#include "framework/common/LoggingUtils.h"
#include "platform/asn1/Value.h"

namespace StackRrcUser {

// The debug entry and exit lines of a stack signal's handler, under the handler's name
// (`function`): "fromChannelId = 10, len = ..., data = ..." on construction, "void" when the
// handler returns (the scoped trace of the logging service). Can't fail.
class SignalHandlerLines {
 public:
  SignalHandlerLines(const char* function, std::uint16_t len, const unsigned char* data);

 private:
  LoggingUtils::ScopedTrace trace_;
};

// The datastore records one cell setup request is built from.
struct CellSources {
  GBL::_DsOrvantaEnb_CellParameters_CellParameters cell;
  GBL::_DsOrvantaEnb_MIB_MibConfig mib;
  GBL::_DsOrvantaEnb_Sib1_Sib1Config sib1;
  GBL::_DsOrvantaEnb_Sib2_Sib2Config sib2;
  GBL::_DsOrvantaEnb_Sib3_Sib3Config sib3;
  GBL::_DsOrvantaEnb_Sib5_Sib5Config sib5;
  unsigned int cellId;
};


// Who reads the sources: each has its own list of records and failure lines.
enum class CellSourceUse {
  CellSetup,  // MIB, SIB1, SIB2, cell parameters
  SysInfo,    // MIB, SIB1, SIB2, SIB3, SIB5, cell parameters
};
// The default cell's records of `use`'s list, in order; false (logged) at the first that
// cannot be read, the later ones not read.
bool readCellSources(CellSources& out, CellSourceUse use);

// Fillers of the broadcast messages (TS 36.331 values) from the records. False when a value
// cannot be represented (logged); the message must then not be sent.
bool encodeUtilsPackMib(asn1::Value& mib, const GBL::_DsOrvantaEnb_MIB_MibConfig& record);
bool encodeUtilsPackSib1(asn1::Value& sib1, const CellSources& src);
bool encodeUtilsPackSib2(asn1::Value& sib2, const CellSources& src);
bool encodeUtilsPackSib3(asn1::Value& sib3, const CellSources& src);
bool encodeUtilsPackSib5(asn1::Value& sib5, const CellSources& src);

// Writes `value` into `bytes` (1, 2 or 4) big-endian bytes at `at`.
void putBe(unsigned char* at, unsigned bytes, std::uint32_t value);

}  // namespace StackRrcUser
