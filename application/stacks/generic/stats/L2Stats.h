#pragma once
// Layer-2 statistics on the broker: one UE's figures, the remote message that carries the
// UE list of the cell on "Topic_L2_STATS" (schema l2stats.proto, package L2StatsPB), and the
// publisher through which the statistics module sends it once a second.
//
//   L2Stats::L2StatsPublisherInterface::get().getBase()->publishL2UeStats(ues);  // 65 records
//
// A UE list is exactly kUeListSize records: the UEs in use first, then one record whose
// ueIdx is kEndOfList; nothing after the end mark counts. A list of 65 used records has no
// end mark. Lines of the message go to STCK_CMN, of the publisher to STCK_RRC.

#include <cstdint>

#include "application/proxy/RemoteMessage.h"
#include "framework/common/GblBase.h"

namespace L2Stats {

inline constexpr unsigned kUeListSize = 65;
inline constexpr std::uint8_t kEndOfList = 255;
inline constexpr unsigned kOriginatorSize = 37;  // a 36-character text and its NUL

// One UE (in memory only).
struct _L2SingleUeStats {
  std::uint8_t ueIdx;          // slot in the firmware's tables, 0..63; kEndOfList ends a list
  std::uint16_t crnti;
  std::uint32_t dlThroughput;  // as the firmware gives it
  std::uint32_t ulThroughput;
  std::uint32_t dlBler;        // block error ratio in millionths
  std::uint32_t ulBler;
};
using UeList = _L2SingleUeStats[kUeListSize];

class RemoteL2StatsMessage : public GBL::RemoteMessage {
 public:
  // A message owning a copy of all 65 records, with `originator` (NUL-terminated within its
  // 37 characters) as its originator. Null only when the object cannot be allocated ("Can't
  // create Message"); a message whose copy failed has no content (message type 0) and fails
  // serialize. Release with GBL::RemoteMessage::destroyMessage.
  static RemoteL2StatsMessage* createMessage(char const (&originator)[kOriginatorSize], UeList const& l2UeStats);
  RemoteL2StatsMessage(char const (&originator)[kOriginatorSize], UeList const& l2UeStats);
  ~RemoteL2StatsMessage() override;

  static char const* getL2StatsTopic() { return "Topic_L2_STATS"; }
  char const* getTopicName() const override { return getL2StatsTopic(); }
  // Message type 1: serializeUeStats; any other: buffer null, length 0, result 1.
  GBL::CmnResult serialize(unsigned char*& buffer, unsigned long& length) override;
  // The L2StatsMessage of the records before the first end mark (at most 65), numUes their
  // count, the report always present. 0 with a memory-service buffer, 1 without one.
  GBL::CmnResult serializeUeStats(unsigned char*& buffer, unsigned long& length) const;
  // The receiving side: a message from received bytes, or null (unparsable, another type, no
  // report). At most 65 elements are taken (min of numUes and the elements present); an
  // end mark follows them when there is room.
  static RemoteL2StatsMessage* deserialize(char const* data, unsigned long length);

  // The owned list, or null (warning) for a message without content.
  _L2SingleUeStats const* getL2UeStats() const;
  char const* getOriginator() const { return originator_; }
  std::uint32_t getMessageType() const { return messageType_; }

 private:
  std::uint32_t messageType_ = 0;
  char originator_[kOriginatorSize] = {};
  _L2SingleUeStats* m_l2UeStats = nullptr;  // memory-service block of 65 records, owned
};

class L2StatsPublisherBase : public GBL::Base {
 public:
  // Publishes the list on "Topic_L2_STATS.<instance>" with this instance's identifier as
  // originator. 0 when published or when all 65 records are end marks (nothing to send);
  // 1 when the instance identifier, the message or the broker failed. The list stays the
  // caller's.
  virtual GBL::CmnResult publishL2UeStats(UeList const& l2UeStats) = 0;
};
class L2StatsPublisherProd : public L2StatsPublisherBase {
 public:
  GBL::CmnResult publishL2UeStats(UeList const& l2UeStats) override;
};
class L2StatsPublisherInterface final
    : public GBL::Facade<L2StatsPublisherInterface, L2StatsPublisherBase, L2StatsPublisherProd> {
 public:
  using Facade::Facade;
};

}  // namespace L2Stats
