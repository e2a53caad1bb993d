#pragma once
// Test helper: a broker sender that keeps what a module publishes instead of sending it, and
// the byte strings the tests compare its payloads with.
//
//   nbtest::RecordingSender sender;
//   GBL::ScopedOverride use{Networkbuffer::NetworkbufferInterface::get(),
//                           static_cast<Networkbuffer::NetworkbufferBase&>(sender)};
//   codeUnderTest();
//   EXPECT_EQ(sender.payloads[0], nbtest::bytes({0x08, 0x01}));

#include <initializer_list>
#include <string>
#include <vector>

#include "application/networkbuffer/Networkbuffer.h"

namespace nbtest {

// Keeps each published message's topic and wire bytes, in order; while `down` is set every
// publish fails and nothing is kept. Serialising is refused (no module under test needs it).
class RecordingSender : public Networkbuffer::NetworkbufferBase {
 public:
  GBL::CmnResult publish(const char* topic, google::protobuf::Message const& message) override {
    if (down) return GBL::RESULT_FAILURE;
    topics.push_back(topic);
    payloads.push_back(message.SerializeAsString());
    return GBL::RESULT_SUCCESS;
  }
  GBL::CmnResult serialize(google::protobuf::Message const&, unsigned char*&, unsigned long&) override {
    return GBL::RESULT_FAILURE;
  }
  std::vector<std::string> topics, payloads;
  bool down = false;
};

// {0x08, 0x01} -> "\x08\x01".
inline std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

}  // namespace nbtest
