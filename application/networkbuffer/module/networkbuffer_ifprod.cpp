// The protobuf sender.

#include <google/protobuf/message.h>

#include <string>

#include "application/networkbuffer/Networkbuffer.h"
#include "application/proxy/ProxyRPC.h"
#include "framework/common/LoggingUtils.h"
#include "framework/system/memory/SysMemory.h"

namespace Networkbuffer {

namespace {

// True for a message with every required field; otherwise false after the error line,
// written as a line of `operation` (publish or serialize).
bool isComplete(google::protobuf::Message const& message, const char* operation) {
  if (message.IsInitialized()) return true;
  ENB_LOG_AS(operation, LoggingUtils::LOG_APPL_PROXY, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE,
             "Refusing incomplete %s, missing: %s", message.GetTypeName().c_str(),
             message.InitializationErrorString().c_str());
  return false;
}

}  // namespace

GBL::CmnResult NetworkbufferProd::publish(const char* topic, google::protobuf::Message const& message) {
  ProxyRPC::ProxyRPCBase* broker = ProxyRPC::ProxyRPCInterface::get().getBase();
  // Completeness is tested before encoding because protobuf's serialisers expect the required
  // fields to be set. Passing __func__ makes the error line read as one of publish.
  if (broker == nullptr || !isComplete(message, __func__)) return GBL::RESULT_FAILURE;
  std::string bytes;
  if (!message.SerializeToString(&bytes)) return GBL::RESULT_FAILURE;
  // The size is passed along since encoded bytes may contain zeros. An empty encoding is handed
  // over as well, and the broker link decides its result.
  return broker->publish(topic, nullptr, bytes.data(), bytes.size());
}

GBL::CmnResult NetworkbufferProd::serialize(google::protobuf::Message const& message, unsigned char*& buffer,
                                            unsigned long& length) {
  // Cleared first, so that the failure returns below leave buffer null.
  buffer = nullptr;
  length = 0;
  if (!isComplete(message, __func__)) return GBL::RESULT_FAILURE;
  length = message.ByteSizeLong();
  // SerializeToArray takes the size as an int, so an encoding above 2147483647 bytes cannot be
  // passed to it; 0 is refused before a block is requested.
  if (length == 0 || length > static_cast<unsigned long>(INT32_MAX)) return GBL::RESULT_FAILURE;
  auto* memory = SysMemory::MemoryInterface::get().getBase();
  auto* block = static_cast<unsigned char*>(memory->poolAlloc(length));
  if (block == nullptr) return GBL::RESULT_FAILURE;
  if (!message.SerializeToArray(block, static_cast<int>(length))) {
    // buffer is still null here, so the caller has nothing to release and the block must go back
    // now.
    memory->poolFree(block);
    return GBL::RESULT_FAILURE;
  }
  buffer = block;
  return GBL::RESULT_SUCCESS;
}

}  // namespace Networkbuffer
