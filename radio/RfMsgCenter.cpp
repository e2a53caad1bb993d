#include "radio/RfMsgCenter.h"

#include <cstring>

namespace rfmsg {

RfRequestBytes rfEncodeRequest(std::int32_t command, std::int32_t value, const std::string& path) {
  RfRequestBytes bytes{};
  rfPutBe32(bytes.data() + kRfCommandOffset, command);
  rfPutBe32(bytes.data() + kRfValueOffset, value);
  std::size_t n = path.size() < kRfPathSize - 1 ? path.size() : kRfPathSize - 1;
  std::memcpy(bytes.data() + kRfPathOffset, path.data(), n);
  return bytes;
}

}  // namespace rfmsg
