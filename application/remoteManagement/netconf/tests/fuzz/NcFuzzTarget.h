#pragma once
// The fuzz target of mgmtagent's outside input: one NETCONF session's bytes through the whole
// in-process path (the transport's de-framer and checks, the library's parse, our handlers on
// reactor 4, a private Redis and NATS), the agent set up once per process on a plain loopback
// port (the SSH layer is libssh's). Driven by the mutation driver (CTest) and by libFuzzer.
//
// Input: byte 0, bit 0: the client's hello announces base:1.1 (chunks), else base:1.0; bit 1:
// the rest is one message the target frames and follows with a framed <get>, else the rest is
// written as it is after the hello. The session's input then ends, and its end is awaited.
// A crash, a session that does not end within 60 s, a request the library left unanswered
// (the transport's wait line in the log) or a reply that is no well-formed XML in UTF-8 ends
// the process with the input printed.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/fuzz/Mutator.h"

namespace ncfuzz {

using Bytes = enbfuzz::Bytes;

// Starts Redis, NATS and the agent (once; later calls return the first result).
bool setUp();
// Stops the agent (its scheduler thread must end before the process does).
void tearDown();
void sessionInput(const std::uint8_t* data, std::size_t size);
// Messages of the tests, each in both framings.
std::vector<Bytes> seeds();
// Tokens of XML and NETCONF for the mutation driver (libFuzzer reads netconf.dict).
std::vector<Bytes> dictionary();

struct Counters {
  std::uint64_t sessions = 0;
  std::uint64_t replies = 0;         // rpc-replies read
  std::uint64_t transportErrors = 0;  // of them, the transport's own refusals (error-type rpc)
  std::uint64_t answeredData = 0;    // <data> replies (handlers that read the datastore)
};
Counters const& counters();

}  // namespace ncfuzz
