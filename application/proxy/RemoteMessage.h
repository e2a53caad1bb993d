#pragma once
// GBL::RemoteMessage: the common form of every message that a module sends to another
// process, or receives from one, over the message broker.
//
// A remote message lives in memory-service storage: a subclass's static create (or parse)
// operation allocates the block and constructs the object in it, and the object is released
// only with GBL::RemoteMessage::destroyMessage(). Handing a message to the broker link's
// remote-message publish gives it away: the publish destroys it, whatever the outcome.

#include "framework/common/GblBase.h"

namespace GBL {

class RemoteMessage {
 public:
  virtual ~RemoteMessage() = default;

  // The topic of the message: a constant NUL-terminated text of the subclass (for example
  // "Topic_LIFECYCLEMANAGEMENT").
  virtual const char* getTopicName() const = 0;

  // Encodes the message. RESULT_SUCCESS sets `buffer` to a memory-service block of exactly
  // `length` bytes, which the caller releases with poolFree. On failure returns non-zero
  // with `buffer` null (and `length` 0 for a message type without an encoding).
  virtual CmnResult serialize(unsigned char*& buffer, unsigned long& length) = 0;

  // Runs the message's destructor and returns its block to the memory service. Null is
  // ignored.
  static void destroyMessage(RemoteMessage* message);

 protected:
  RemoteMessage() = default;
  RemoteMessage(RemoteMessage const&) = delete;
  RemoteMessage& operator=(RemoteMessage const&) = delete;
};

}  // namespace GBL
