#pragma once
// The protobuf sender: turns a generated protobuf message into bytes for the broker.
//
//   auto* sender = Networkbuffer::NetworkbufferInterface::get().getBase();
//   sender->publish("DSC_RRC_CONNECTION_REQUEST", request);   // on "<topic>.<instance>"
//   unsigned char* bytes; unsigned long length;
//   if (sender->serialize(message, bytes, length) == 0) { ...; poolFree(bytes); }
//
// Neither operation sends or hands out an incomplete message (a required field missing at
// any depth): a peer could not parse it, so it is refused here with an error line naming
// the type and the missing fields. No state, no lock; any thread.

#include "framework/common/GblBase.h"

namespace google::protobuf {
class Message;
}

namespace Networkbuffer {

class NetworkbufferBase : public GBL::Base {
 public:
  // Serialises `message` and publishes it through the broker link's raw publish with a
  // null suffix (subject "<topic>.<instance>", see ProxyRPC.h).
  // The broker link's result: RESULT_FAILURE also for an empty encoding, while the broker
  // is disconnected, or for an incomplete message.
  virtual GBL::CmnResult publish(const char* topic, google::protobuf::Message const& message) = 0;
  // Encodes `message` into a memory-service block of exactly its encoded size. On success
  // `buffer` is the block (the caller releases it with poolFree) and `length` its size.
  // RESULT_FAILURE with `buffer` null for an incomplete message or an empty encoding
  // (`length` 0), no memory or a failed encoding (`length` the encoded size).
  virtual GBL::CmnResult serialize(google::protobuf::Message const& message, unsigned char*& buffer,
                                   unsigned long& length) = 0;
};

class NetworkbufferProd : public NetworkbufferBase {
 public:
  GBL::CmnResult publish(const char* topic, google::protobuf::Message const& message) override;
  GBL::CmnResult serialize(google::protobuf::Message const& message, unsigned char*& buffer,
                           unsigned long& length) override;
};

class NetworkbufferInterface final
    : public GBL::Facade<NetworkbufferInterface, NetworkbufferBase, NetworkbufferProd> {
 public:
  using Facade::Facade;
};

}  // namespace Networkbuffer
