#pragma once
// Shared inside the RRC user module: the converters of datastore values to stack values
// (one table), the system-information fillers, the big-endian field writer.

#include <cstddef>
#include <cstdint>

#include "application/datastoreApplication/DsCellConfigTypes.h"
#include "application/datastoreApplication/DsSystemInfoTypes.h"
#include "platform/asn1/Value.h"

namespace StackRrcUser {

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

// Converters of datastore enumeration values to the stack's numbers, each with one default
// for a value it does not know (logged "Invalid %s value %d, using %u").
#define RRCUSER_CONVERTERS(X)                                          \
  X(convertAlpha, 1, 0, 0, 1, 2, 3, 4, 5, 6, 7)                        \
  X(convertBandwidth, 1, 50, 6, 15, 25, 50, 75, 100)                   \
  X(convertDefaultPagCycle, 1, 0, 0, 1, 2, 3)                          \
  X(convertDeltaFPUCCHFormat1, 1, 0, 0, 1, 2)                          \
  X(convertDeltaFPUCCHFormat1b, 1, 0, 0, 1, 2)                         \
  X(convertDeltaFPUCCHFormat2, 1, 0, 0, 1, 2, 3)                       \
  X(convertDeltaFPUCCHFormat2a, 1, 0, 0, 1, 2)                         \
  X(convertDeltaFPUCCHFormat2b, 1, 0, 0, 1, 2)                         \
  X(convertDeltaPUCCH_Shift, 1, 1, 1, 2, 3)                            \
  X(convertMacCellConfigWindSize, 1, 1, 1, 2, 5, 10, 15, 20, 40)       \
  X(convertMacContentionResolutionTimer, 1, 8, 8, 16, 24, 32, 40, 48, 56, 64) \
  X(convertModificationPeriodCoeff, 1, 0, 0, 1, 2, 3)                  \
  X(convertNb, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7)                           \
  X(convertNumAntennaPorts, 1, 2, 1, 2)                                \
  X(convertNumberOfRAPreambles, 1, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15) \
  X(convertPhichDuration, 0, 0, 0, 1)                                  \
  X(convertPhichResource, 0, 0, 0, 1, 2, 3)                            \
  X(convertRaRspWindowSize, 1, 4, 2, 3, 4, 5, 6, 7, 8, 10)             \
  X(convertSiPeriodicity, 0, 8, 8, 16, 32, 64, 128, 256, 512)          \
  X(convertSpecialSubframePatterns, 0, 0, 5, 7)                        \
  X(convertSrsBandwidthConfig, 1, 0, 0, 1, 2, 3, 4, 5, 6, 7)           \
  X(convertSrsSubFrameConfig, 1, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15) \
  X(convertSubframeAssignment, 0, 0, 0, 2)                             \
  X(convertMaxCfi, 0, 0, 0, 1, 2, 3)

#define RRCUSER_DECLARE_CONVERTER(name, ...) std::uint32_t name(std::int32_t value);
RRCUSER_CONVERTERS(RRCUSER_DECLARE_CONVERTER)
#undef RRCUSER_DECLARE_CONVERTER

// The default cell's records; false (logged) when any cannot be read.
bool readCellSources(CellSources& out);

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
