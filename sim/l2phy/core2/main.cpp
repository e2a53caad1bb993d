// l2phy_core2: core 2 as a separate process. It maps the arena named by OCTEON_ARENA, finds
// upcore's blocks by name and follows the addresses stored in them.
//
//   l2phy_core2 drain <ue> <queue offset in the UE area> <plane 1|2> <sn bits> <rb> <pcap>
//     consumes one downlink SDU queue (buffers back through RLC_SDU_POOL_FREE) and writes
//     every PDU not marked for discard as a "pdcp-lte" frame (direction downlink) into <pcap>.
// Exit status 0, 1 on a usage error, 2 when the arena or the blocks are missing.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/octeon/Arena.h"
#include "sim/l2phy/core2/Core2.h"
#include "sim/l2phy/core2/LteFrames.h"

int main(int argc, char** argv) {
  if (argc != 8 || std::string(argv[1]) != "drain") {
    std::fprintf(stderr, "usage: l2phy_core2 drain <ue> <offset> <plane> <snbits> <rb> <pcap>\n");
    return 1;
  }
  if (octeon::attachArena() != 0) return 2;
  l2phy::Core2 core2;
  if (!core2.attach()) {
    std::fprintf(stderr, "l2phy_core2: upcore's blocks are missing\n");
    return 2;
  }
  auto ue = static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10));
  auto offset = static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10));
  l2phy::PdcpFrameInfo info;
  info.signalling = std::string(argv[4]) == "1";
  info.snBits = static_cast<std::uint8_t>(std::strtoul(argv[5], nullptr, 10));
  info.channelId = static_cast<std::uint8_t>(std::strtoul(argv[6], nullptr, 10));
  info.ueId = static_cast<std::uint16_t>(ue);
  info.direction = 1;
  std::vector<l2phy::Frame> packets;
  for (const auto& pdu : core2.drainDl(core2.dlQueue(ue, offset))) packets.push_back(l2phy::ipUdp(l2phy::pdcpLteFrame(info, pdu.bytes)));
  if (!l2phy::writePcap(argv[7], packets)) return 2;
  std::printf("%zu\n", packets.size());
  return 0;
}
