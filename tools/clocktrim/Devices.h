#pragma once
// The servo's real neighbours: the CSR access tool run without a shell, and the radio
// control socket.

#include <string>
#include <vector>

#include "tools/clocktrim/Servo.h"

namespace clocktrim {

// Runs `program` (an absolute path) with `args`, without a shell; its standard output in
// `output`. True when it ran and ended with status 0.
bool runProgram(const std::string& program, const std::vector<std::string>& args, std::string* output);

// The CSR tool at GBL::rootPath("/usr/bin/oct-linux-csr").
class CsrTool : public RegisterTool {
 public:
  bool read(const std::string& reg, std::string& text) override;
  bool write(const std::string& reg, const std::string& value) override;
  std::string problem() const override { return problem_; }

 private:
  // Runs the tool; problem_ says when it is missing or cannot be run.
  bool run(const std::vector<std::string>& args, std::string* output);
  std::string problem_;
};

// One connection per request to GBL::rootPath("/tmp/RF_msg_center"). While the service is
// absent it waits `retrySeconds` through `sleep` and tries again. Sending and the reply
// (read until the service closes, at most 1,023 bytes) have a time-out of `timeoutMs`.
class RadioSocket : public RadioService {
 public:
  RadioSocket(std::function<void(unsigned)> sleep, std::function<void(const std::string&)> say,
              unsigned retrySeconds = 10, int timeoutMs = 10000);
  bool set_OFFSET(std::int32_t value, std::string& reply) override;

 private:
  std::function<void(unsigned)> sleep_;
  std::function<void(const std::string&)> say_;
  unsigned retrySeconds_;
  int timeoutMs_;
};

// The radio control service's DAC offset request (command 7) with `value`.
std::string dacOffsetRequest(std::int32_t value);

}  // namespace clocktrim
