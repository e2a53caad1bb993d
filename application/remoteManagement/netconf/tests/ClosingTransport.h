// A plain transport on a free loopback port whose server closes every connection it is given,
// serving none: for the cases about the transport's own run (its listener, a second run, its
// stop), not about the sessions it serves.
#pragma once

#include <unistd.h>

#include "application/remoteManagement/netconf/module/NcTransport.h"
#include "LoopbackPort.h"

namespace nctest {

// The transport opened, not yet run; nullptr when it could not be opened.
inline NetConf::Transport* openClosingTransport() {
  NetConf::TransportSettings settings;
  settings.plain = true;
  settings.port = freeLoopbackPort();
  NetConf::TransportServer server;
  server.accept = [](int fd, const char*) -> nc_session* {
    ::close(fd);
    return nullptr;
  };
  server.admit = [](nc_session*) {};
  return NetConf::openTransport(settings, server);
}

}  // namespace nctest
