#pragma once
// upcore's GTP-U tunnels: the SGWs and their S1-U tunnels, the peer eNBs of handover data
// forwarding and their forwarding tunnels, the lookups the data path uses and the four
// tunnel requests of cellcore's packet-switched relay with their confirms.
//
// Addresses and TEIDs are kept as the numbers the big-endian fields carry (127.0.0.1 is
// 0x7f000001). The main task is the only writer; the uplink task reads under gTunnelLock,
// which every writer holds too.

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "upcore/main/StackSignals.h"

namespace upcore {

inline constexpr int kMaxSgw = 12, kTunnelsPerSgw = 576, kMaxPeerEnb = 8, kFwdPerEnb = 576;
inline constexpr std::uint16_t kGtpuPort = 2152;
// The confirm area holds 33 items; a request with more items is cut to these.
inline constexpr int kMaxCnfItems = 33;

struct SGwInfo {
  std::uint8_t used = 0;
  std::uint32_t u32SGwIpAddr = 0;
  std::int32_t s32TunnelCnt = 0;
  std::uint16_t u16EchoSeq = 0;
  std::int32_t s32EchoMissCnt = 0;
  std::int32_t s32EchoTimer = 0;
  sockaddr_in stPeerAddr{};
};

struct GtpInfo {
  std::uint8_t bUsedFlag = 0;
  std::uint16_t u16UeId = 0;
  std::uint8_t u8RabIndex = 0;
  std::uint8_t u8RbId = 0;
  std::uint32_t u32SGwIpAddr = 0;
  std::uint32_t u32SGwTeid = 0;
  std::uint32_t u32ENbAddr = 0;
  std::uint32_t u32ENbTeid = 0;
  std::uint32_t reserved = 0;
  std::uint8_t bInSeqDelivery = 0;
};

struct ENbInfo {
  std::uint8_t used = 0;
  std::uint8_t bDlAddrValid = 0;
  std::uint32_t u32DlPeerAddr = 0;
  std::int32_t s32DlTunnelCnt = 0;
  std::uint8_t bUlAddrValid = 0;
  std::uint32_t u32UlPeerAddr = 0;
  std::int32_t s32UlTunnelCnt = 0;
  sockaddr_in stPeerAddr{};
};

struct GtpFwdInfo {
  std::uint8_t bUsedFlag = 0;
  std::uint16_t u16UeId = 0;
  std::uint8_t u8RabIndex = 0;
  std::uint8_t u8RbId = 0;
  std::uint8_t bDlFwdInfo = 0;
  std::uint32_t u32DlPeerAddr = 0;
  std::uint32_t u32DlFwdTeid = 0;
  std::uint8_t bUlFwdInfo = 0;
  std::uint32_t u32UlPeerAddr = 0;
  std::uint32_t u32UlFwdTeid = 0;
};

extern SGwInfo gstSGwInfo[kMaxSgw];
extern GtpInfo gstGtpInfo[kMaxSgw][kTunnelsPerSgw];
extern ENbInfo gstENbInfo[kMaxPeerEnb];
extern GtpFwdInfo gstGtpFwdInfo[kMaxPeerEnb][kFwdPerEnb];
extern std::mutex gTunnelLock;

// Clears the four tables (gtp_main's first step).
void clearTunnelTables();
// The port new SGW entries use (mmegtpport, read at start; 2152 by default).
void setSgwPort(std::uint16_t port);
std::uint16_t gtp_getToSgw_port();
// This endpoint's GTP-U port (gtpport, read at start; 2152 by default). The eNBs of one
// network listen on one GTP-U port, so peer eNBs (forwarding, End Marker) and the Error
// Indication and Supported Extension Headers Notification are sent to it: 2152 in a network,
// a free port of the machine in tests and the demo.
void setGtpuUdpPort(std::uint16_t port);
std::uint16_t gtpuUdpPort();
sockaddr_in peerAddress(std::uint32_t address, std::uint16_t port);

// ---- lookups: index order, first match; -1 (0 for the check functions) when none ----
int gtp_find_sgw_index(std::uint32_t address);
int gtp_ip_check(std::uint32_t address, int& index);
int gtp_ip_check_new_ip_address();
int gtp_find_enb_index(std::uint32_t address);
int gtp_fwd_ip_check(std::uint32_t address, int& index);
int gtp_fwd_ip_check_new_ip_address();
int gtp_teid_check(int sgw, std::uint16_t ue, std::uint8_t rab);
int gtp_fwd_teid_check(int enb, std::uint16_t ue, std::uint8_t rab);
int gtp_search_empty_teid_index(int sgw);
int gtp_find_teid(int sgw, std::uint32_t enbTeid);
int gtp_find_teid_index_with_sgw_teid(int sgw, std::uint32_t sgwTeid);
int gtp_fwd_find_teid(int enb, std::uint16_t ue, std::uint8_t rab);
int gtp_fwd_find_target_teid(int enb, std::uint32_t teid, bool& dl, bool& ul);
int gtp_find_gtpinfo_with_ueid(std::uint16_t ue, std::uint8_t rbId, int& sgw, int& slot);
int gtp_find_gtpfwdinfo_with_ueid(std::uint16_t ue, std::uint8_t rbId, int& enb, int& slot);
// Whether peer entry `e` is in use with `address` as its DL or UL peer. Can't fail.
bool enbHasAddress(const ENbInfo& e, std::uint32_t address);
// Whether SGW entry `sgw` is in use and holds the S1-U tunnel of UE `ue` and RB id `rbId`: the
// peer that forwards this bearer's data indirectly during an S1 handover. Can't fail.
bool gtp_sgw_serves_bearer(int sgw, std::uint16_t ue, std::uint8_t rbId);

// ---- per-item operations (request UE, item bytes): 0 / -1 ----
int gtp_setup_request_by_teid(std::uint16_t ue, const std::uint8_t* item);
int gtp_fwd_setup_request_by_teid(std::uint16_t ue, const std::uint8_t* item);
int gtp_release_request_by_teid(std::uint16_t ue, const std::uint8_t* item);
int gtp_fwd_release_request_by_teid(std::uint16_t ue, const std::uint8_t* item);
int gtp_fwd_config_setup_request_by_teid(std::uint16_t ue, const std::uint8_t* item);
int gtp_fwd_config_release_request_by_teid(std::uint16_t ue, const std::uint8_t* item);

// ---- the four request handlers (payload of the ring message) ----
void gtp_setup_request_handler(const std::uint8_t* payload, std::size_t length);
void gtp_reconfig_request_handler(const std::uint8_t* payload, std::size_t length);
void gtp_release_request_handler(const std::uint8_t* payload, std::size_t length);
void gtp_datafwdconf_request_handler(const std::uint8_t* payload, std::size_t length);

// What PDCP's handover data path is told: the end of forwarding on a UE's bearer. Installed by
// the program; without one the call only prints its line.
using EndMarkerSink = void (*)(std::uint16_t ue, std::uint8_t rbId);
void setEndMarkerSink(EndMarkerSink sink);
void gtp_send_end_marker_ind_to_pdcp(std::uint16_t ue, std::uint8_t rbId);
// What PDCP's handover data path is told: a forwarding tunnel of a UE's bearer was set up (a
// source whose forwarding switch came first forwards what it kept for it then). Called after the
// request's item, outside the tunnel lock; installed by the program, none: nothing is told.
using ForwardingTunnelSink = void (*)(std::uint16_t ue, std::uint8_t rbId);
void setForwardingTunnelSink(ForwardingTunnelSink sink);

}  // namespace upcore
