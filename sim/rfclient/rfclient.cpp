// rfclient: sends one request to radioctl's control socket and prints the reply, as the
// radio start script does.
//
//   rfclient <command> [value] [path]      e.g. rfclient 1 0 /tmpfs/TVX_RF_CONFIG.txt
//
// The socket is "/tmp/RF_msg_center" under ENB_ROOT. Exit status 0 when a connection was
// made (the reply may be empty), 1 otherwise.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/rootpath/RootPath.h"
#include "platform/usage/Usage.h"
#include "radio/RfMsgCenter.h"

ENB_PROGRAM_USAGE(
    "usage: rfclient <command> [value] [path]      e.g. rfclient 1 0 /tmpfs/TVX_RF_CONFIG.txt\n"
    "Sends one request to radioctl's control socket $ENB_ROOT/tmp/RF_msg_center and prints the\n"
    "reply. Exit status 0 when a connection was made (the reply may be empty), 1 otherwise.\n")

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: rfclient <command> [value] [path]\n");
    return 1;
  }
  auto request = rfmsg::rfEncodeRequest(std::atoi(argv[1]), argc > 2 ? std::atoi(argv[2]) : 0, argc > 3 ? argv[3] : "");
  std::string path = GBL::rootPath(rfmsg::kRfSocketPath);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof(address.sun_path)) return 1;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    std::perror("rfclient: connect");
    return 1;
  }
  if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
    std::perror("rfclient: send");
    close(fd);
    return 1;
  }
  char buffer[rfmsg::kRfReplyMax + 1];
  ssize_t n;
  while ((n = recv(fd, buffer, sizeof(buffer), 0)) > 0) std::fwrite(buffer, 1, static_cast<std::size_t>(n), stdout);
  close(fd);
  return 0;
}
