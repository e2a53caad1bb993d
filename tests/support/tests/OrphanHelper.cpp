// Starts a Redis and a NATS server and a peer process, prints "<pid> <port> <folder>" for each
// server and then the peer's pid, and waits to be killed. The test kills it with SIGKILL (no
// destructors run) and checks that all three die with it.

#include <unistd.h>

#include <cstdio>

#include "tests/support/PeerProcess.h"
#include "tests/support/TestSupport.h"

int main() {
  enbtest::RedisServer redis;
  enbtest::NatsServer nats;
  if (!redis.start() || !nats.start()) {
    std::fprintf(stderr, "%s%s\n", redis.lastError().c_str(), nats.lastError().c_str());
    return 1;
  }
  enbtest::PeerProcess peer("/bin/sleep", {"600"});
  std::printf("%d %d %s\n%d %d %s\n%d\n", static_cast<int>(redis.pid()), redis.port(), redis.folder().c_str(),
              static_cast<int>(nats.pid()), nats.port(), nats.folder().c_str(), static_cast<int>(peer.pid()));
  std::fflush(stdout);
  while (true) ::pause();
}
