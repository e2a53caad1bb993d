#pragma once
// One shape for the generic RRC module's broker messages: a kind number, a memory-service
// copy of one plain record, a fixed topic, serialize() that encodes the kind it knows, and
// accessors that refuse a message of another kind or without its copy. A concrete message
// derives from RemoteRecordMessage<Self, Record, Kind> and supplies
//   static const char* topic();
//   GBL::CmnResult encode(Record const&, unsigned char*& buffer, unsigned long& length) const;
// Messages are made with make(...) in memory-service storage and freed with
// GBL::RemoteMessage::destroyMessage().

#include <cstddef>
#include <cstdint>
#include <new>

#include "application/proxy/RemoteMessage.h"

namespace StackRrcUser {

// Untemplated halves (logged under STCK_CMN).
// Each line is a line of the operation it serves: `function` (the factory or the constructor),
// or the accessor that was asked.
void* remoteMessageAllocate(const char* function, std::size_t size);  // null: error "Can't create Message"
void* remoteRecordCopy(const char* function, void const* record, std::size_t size);  // null: alert, the same
void remoteRecordFree(void* copy);
void remoteWrongKind(const char* accessor, std::uint32_t messageId);  // warn "%s called on wrong messageType(%d)"

template <class Self, class Record, std::uint32_t Kind>
class RemoteRecordMessage : public GBL::RemoteMessage {
 public:
  ~RemoteRecordMessage() override {
    remoteRecordFree(record_);
    record_ = nullptr;
  }
  const char* getTopicName() const override { return Self::topic(); }

  // The known kind encodes its record; any other kind gives buffer null, length 0, 1.
  // A message without its copy gives 1 (after the accessor's warning), out-arguments untouched.
  GBL::CmnResult serialize(unsigned char*& buffer, unsigned long& length) override {
    if (messageId_ != Kind) {
      buffer = nullptr;
      length = 0;
      return GBL::RESULT_FAILURE;
    }
    Record const* record = recordFor(Self::kAccessor);
    return record != nullptr ? static_cast<Self const*>(this)->encode(*record, buffer, length) : GBL::RESULT_FAILURE;
  }

  std::uint32_t messageId() const { return messageId_; }

 protected:
  RemoteRecordMessage() = default;

  // The copy when the message is of Kind and holds one; else null after the warning.
  Record const* recordFor(const char* accessor) const {
    if (messageId_ == Kind && record_ != nullptr) return record_;
    remoteWrongKind(accessor, messageId_);
    return nullptr;
  }
  // The copy, null when there is none (for traces).
  Record const* heldCopy() const { return record_; }
  // `constructor`: the constructor that keeps the copy, whose line its refusal is.
  void keepCopyOf(const char* constructor, Record const& record) {
    record_ = static_cast<Record*>(remoteRecordCopy(constructor, &record, sizeof(Record)));
  }

  // A new message in memory-service storage, or null (a line of `factory`).
  template <class... Args>
  static Self* make(const char* factory, Args const&... args) {
    void* block = remoteMessageAllocate(factory, sizeof(Self));
    return block != nullptr ? new (block) Self(args...) : nullptr;
  }

 private:
  std::uint32_t messageId_ = Kind;
  Record* record_ = nullptr;  // memory-service copy, owned
};

}  // namespace StackRrcUser
