#pragma once
// Records of the RRC user module that the SON operations of the link fill or read. The
// caller owns them and passes them by reference.

#include <cstdint>

namespace GBL {

struct StackRrcUser_cqiReport {
  std::uint16_t crnti;
  std::uint8_t widebandCqi;
  std::uint8_t codeBlockId;
  std::uint8_t cqiList[16];
  std::uint32_t cqiListSize;  // values used in cqiList
  std::uint8_t ri;
  std::uint8_t transmissionMode;
  std::uint8_t edgeU;
};

struct StackRrcUser_cqiReportValues {
  std::uint8_t numUes;  // valid elements of report
  StackRrcUser_cqiReport report[64];
};

struct StackRrcUser_throughputValues {
  std::uint32_t ueThroughput[64];
};

struct StackRrcUser_subBandMask {
  std::uint32_t numBands;    // mask entries to apply (at most 13)
  std::uint8_t mask[13];     // non-zero: sub-band k must not be used
  std::uint8_t numSubBands;  // 13 (20 MHz) or 9 (15 MHz)
};

}  // namespace GBL
