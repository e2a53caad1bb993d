#pragma once
// A UE with a downlink UDP stream handed over from one eNB to another, the simulated
// controllers playing the core network (CoreNetwork.h) and an SGW model the stream and the
// path switch. Both eNBs run their own cellcore, upcore and l2phy_sim (--core2); the story
// reaches each through its broker instance and its firmware's command line. Shared by the
// end-to-end test and the demo.
//
// The story: the UE attaches at the source (security, a QCI 9 bearer in RLC AM, its tunnel to
// the SGW); the SGW sends `sent` packets, core 2 takes their PDUs, the radio brings the first
// `onAir` to the UE and RLC confirms them; the UE reports the target cell stronger; the target
// is prepared (lower layers and PDCP of the UE handed in with KeNB*, S1-U tunnel and downlink
// forwarding by its relay); the target's HandoverCommand reaches the UE through the source and
// the UE leaves; the source's firmware prepares the leave (MAC handover preparation); the
// source's SN status goes to the target; forwarding is set up (directly to the target, whose
// forwarding tunnel is told its peer, or through the SGW, which relays) and switched on, the
// unconfirmed PDUs leave with their SNs and `late` more packets the SGW still sends the source
// are forwarded without; the UE takes the random access of the target and sends its
// reconfiguration complete; the target resumes; the SGW switches its path (`switched` packets
// to the target) and ends the old one with an end marker; the target's core 2 takes the
// forwarded PDUs and then the new ones; the source releases its forwarding, its tunnels and
// the UE's context (lower layers and PDCP, no message to the UE), and the target its forwarding
// tunnel, as the data session control does once the handover is over.
//
// With `handBack` the UE is handed straight back (a ping-pong) before the target's forwarding
// tunnel is released: the source is prepared for it again as UE `backUe` (KeNB* of its cell
// from the target's key), the target's firmware prepares the leave (MAC handover preparation),
// the target's SN status goes there, the target sets up its bearer's
// forwarding a second time (straight to the source, whose forwarding tunnel is told its peer,
// or through the SGW, which relays it) and switches it on; `late` more packets the SGW sends the
// target are forwarded without SN; the source resumes the UE (its random access there is not
// played) and its core 2 takes the target's stored PDUs and those, in order.
//
// Every step says what it saw or sent through the lines; a step whose observation does not
// come (within generous bounds) is reported missing and the story ends there. A handover
// set-up or relay request whose answer did not come is sent once more when the eNB's broker
// connection went down after it was sent (StoryEnb::brokerOutages), with a line that says so.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace gtpusim {
class GtpuPeer;
}

namespace SimCtrl {

// The outages of an eNB's broker connection so far: how often it went down, how often it came back.
struct BrokerOutages {
  unsigned down = 0, back = 0;
};

// One eNB as the story reaches it.
struct StoryEnb {
  std::string instance;                                     // its broker instance token
  std::uint32_t gtpAddress = 0;                             // upcore's GTP-U address
  std::function<std::string(std::string const&)> firmware;  // one l2phy_sim command, its answer line
  std::uint16_t pci = 0;                                    // its cell, as its datastore holds it
  std::uint32_t downlinkEarfcn = 0;
  // How often its broker connection went down and came back so far, as its log tells (empty:
  // not known). A request sent to it, or its answer, can be lost in such an outage (the broker
  // delivers at most once): the story sends a request whose answer did not come once more when
  // the connection was down at some moment from its sending to the end of the wait, which the
  // eNB answers as it answered the first if that came.
  std::function<BrokerOutages()> brokerOutages;
  // Called just before the handover set-up requests go to this eNB (a test's fault; empty: none).
  std::function<void()> beforeHandIn;
  // Called just before the resume goes to this eNB, the target (a test's fault; empty: none).
  std::function<void()> beforeResume;
};

struct HandoverPlan {
  bool direct = true;  // forwarding straight to the target; else through the SGW
  unsigned sourceUe = 7, targetUe = 3;
  std::uint16_t sourceCrnti = 17931, targetCrnti = 17990;
  // The SGW's TEIDs of the UE's bearer at the source and at the target: each UE its own when
  // UEs handed over before stay at an eNB (an eNB takes one tunnel a remote TEID).
  std::uint32_t sgwTeidSource = 0x5001, sgwTeidTarget = 0x5002;
  std::string kenb = std::string(32, '\x42');
  unsigned sent = 20, onAir = 12, late = 5, switched = 10;
  bool handBack = false;  // the UE handed straight back to the source (a ping-pong)
  // The path switch's End Marker is lost before the source (as when the source's user plane
  // went away after the forwarding switch): the target gets none, and its held downlink goes
  // out once its wait for the End Marker ends.
  bool endMarkerLost = false;
  unsigned backUe = 8;
  std::uint16_t backCrnti = 17932;
  // With handBack: eNB 2's data session control releases the forwarding tunnel of the first
  // handover (naming it) once its bearer forwards to eNB 1 on the second, before the late
  // packets: as when the first handover's end and the hand-back cross. The end of the story
  // then releases the tunnel eNB 2 forwards on.
  bool firstForwardingReleasedLate = false;
  // The resume is published as a handover side that does not wait for the broker sends it: not
  // flushed, and not sent again (it has no answer). With the target's broker held right before
  // it, it is lost, and the target resumes the UE that came on its own a bound after its arrival.
  bool resumeUnconfirmed = false;
  // Every tunnel set-up, handover tunnel set-up and forwarding set-up of the story, and the
  // target's SN status, delivered twice, as a broker proxy that repeats them. The story takes
  // one answer for each, its own (its kind and UE): an answer of another request, such as the
  // relay's second answer to a tunnel set-up delivered twice, is told and not taken for it.
  bool relaySetUpsRepeated = false;
  // The source's forwarding switch reaches its upcore before the bearer's forwarding tunnel is
  // set up (the two come from two controllers; a repeated request's second answer taken for the
  // tunnel's let the switch go first): the SDUs the source stored are forwarded once the tunnel
  // is there.
  bool switchBeforeForwardingTunnel = false;
};

struct StoryLines {
  std::function<void(const char* who, std::string const& what, std::string const& where)> seen;
  std::function<void(const char* who, std::string const& what, std::string const& where)> sent;
  std::function<void(std::string const& what)> missing;
};

struct HandoverOutcome {
  // The data PDUs the UE received: at the source (the first `onAir` core 2 took there) and at
  // the target (what core 2 took there), and the user-plane keys (K_UPenc, 128-EEA2) they are
  // ciphered with: from the KeNB, and from KeNB* of the target cell.
  std::vector<std::vector<std::uint8_t>> atSource, atTarget;
  std::vector<std::uint8_t> sourceUpKey, targetUpKey;
  std::uint32_t sourceTeid = 0, targetTeid = 0;  // the eNB TEIDs of the UE's S1-U tunnel at the source and at the target
  unsigned forwarded = 0;  // PDUs the source forwarded (with and without SN)
  unsigned relayed = 0;    // forwarded G-PDUs the SGW relayed (forwarding through it)
  std::vector<std::uint8_t> reconfiguration;  // the target's reconfiguration the UE took
  // With handBack: the PDUs the source's core 2 took for the UE handed back, and their key
  // (KeNB* of the source cell from the target's); what the target forwarded back, and what of
  // it the SGW relayed (forwarding through it).
  std::vector<std::vector<std::uint8_t>> backAtSource;
  std::vector<std::uint8_t> backUpKey;
  unsigned forwardedBack = 0, relayedBack = 0;
};

// The whole story; true when every step was seen.
bool runHandoverStory(StoryEnb const& source, StoryEnb const& target, std::string const& controllerUrl,
                      gtpusim::GtpuPeer& sgw, HandoverPlan const& plan, StoryLines const& lines, HandoverOutcome& out);

// The stream's packet `n` as the SGW sends it: IPv4/UDP to the UE, the number in the first
// four payload bytes.
std::vector<std::uint8_t> streamPacket(unsigned n);

// One downlink PDU of the 12-bit AM bearer as the UE reads it: its SN and, deciphered with
// `upKey` (128-EEA2, the bearer's radio bearer), the number of the stream packet it carries
// (-1 for another PDU).
struct UePdu {
  unsigned sn = 0;
  long packet = -1;
};
UePdu readAtUe(std::vector<std::uint8_t> const& pdu, std::vector<std::uint8_t> const& upKey);

}  // namespace SimCtrl
