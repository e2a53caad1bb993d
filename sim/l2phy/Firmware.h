#pragma once
// Layer-2/PHY firmware stand-in: the core-2 peer of cellcore's shared-memory link.
//
// It attaches to the arena, polls every sector's ring of "shmem_c0_c2", answers what the
// firmware answers (status 0x2001 -> 0x2002 {RF ready, modem ready}; cell setup 0x3000 ->
// 0x3001 and delete 0x3004 -> 0x3005, each a 5-byte result of zeros; UE setup, handover
// setup and reconfiguration 0x3006/0x3030/0x3008 -> 0x3007/0x3031/0x3009 {ueId u16, 0,
// C-RNTI u16 0}; UE release 0x300a -> 0x300b {ueId}; RLC/MAC re-establishment 0x300c ->
// 0x3058; sniffer 0x7020 -> 0x7021), takes the FAPI configuration 0x3078 (1 byte: 1 on) and
// then emits the FAPI events 0x7030/0x7031/0x7032 at the configured rate, each TTI's FAPI
// messages mirrored first into the blocks of FapiMirror.h (created at attach), and records
// every request. Every post into a ring of "shmem_c2_c0" raises bit 0x20 of core 0's mailbox
// through the CSR bus; no message is ever chunked.
//
// It also keeps the SON blocks (writes CQI entries under the report-flag hand-over, keeps
// the throughput counters, reads the sub-band mask only while its update flag is 1) and can
// stand in for upcore's sending side ("shmem_c1_c0", chunked, mailbox bit 0x10) so tests can
// drive both receive rings, and keeps the layer-2 statistics blocks (the core-2 side of the
// statistics handshake, optionally the core-1 side too).
//
// Blocks are boot-memory named blocks, or with Options::pools (platform type 4) the blocks of
// the memory-block allocator's pools, as cellcore's named-block service places them.
//
// Thread-safe: the test's commands and the polling thread share one lock per return ring.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <cstdint>
#include <memory>
#include <mutex>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "application/stacks/cavium/cavium/stacklink/ShmRing.h"
#include "sim/l2phy/RrcPcap.h"
#include "sim/l2phy/FapiMirror.h"
#include "sim/l2phy/SrbBridge.h"
#include "sim/l2phy/UplanePdcp.h"

namespace L2Phy {

struct Options {
  unsigned sectors = 1;        // rings per block
  bool createRings = false;    // create missing ring blocks instead of waiting for cellcore
  bool pools = false;          // platform type 4: blocks live in the memory-block allocator's pools
  unsigned pollMicros = 100;   // polling interval of the request rings
  bool uplane = false;         // also take cellcore's requests to upcore ("shmem_c0_c1"), as upcore would
  bool core2 = false;          // carry the UEs' SRBs over the real upcore's queues (SrbBridge.h)
  std::string pcapPath;        // non-empty: every RRC PDU received is written there (RrcPcap)
  std::string pdcpPcapPath;    // non-empty: every SRB PDCP PDU of the user-plane role (simpdcp::PdcpPcap)
};

// The `sector` of a request taken from the user-plane ring "shmem_c0_c1".
inline constexpr unsigned kUplaneSector = 99;

struct Received {
  std::uint16_t sigId;
  unsigned sector;
  std::vector<std::uint8_t> payload;
};

class Firmware {
 public:
  explicit Firmware(Options options);
  ~Firmware();
  Firmware(Firmware const&) = delete;
  Firmware& operator=(Firmware const&) = delete;

  // Finds "shmem_c0_c2" and "shmem_c2_c0" with valid headers for every sector, waiting up to
  // `timeoutMs` (or creates the missing ones, with their headers, when createRings; a block
  // cellcore made gets its header from cellcore). False on time-out.
  bool attach(int timeoutMs);
  // Starts / stops the polling thread (stop joins it).
  void start();
  void stop();

  void setStatus(std::uint8_t rfReady, std::uint8_t modemReady);
  // While false, requests stay in their rings (to fill them).
  void setConsuming(bool consuming);
  void setFapiRate(unsigned eventsPerSecond);
  // The FAPI TTIs written since the start.
  std::uint32_t fapiTtis() const { return fapiTti_.load(); }

  // Posts one message into the return ring of `sector` and raises the mailbox. A full ring is
  // waited on while cellcore drains it, as firmware holds what it has to send (up to
  // kRoomWaitMs). False when the ring stays full, is not attached, or the payload exceeds a
  // slot.
  bool send(unsigned sector, std::uint16_t sigId, const std::uint8_t* payload, std::size_t len);
  // Posts a slot whose length field says `lengthField` whatever the payload (a faulty peer).
  bool sendRaw(unsigned sector, std::uint16_t sigId, std::uint16_t lengthField, const std::uint8_t* payload,
               std::size_t len);
  // Posts `count` messages and raises the mailbox once. Returns how many were posted.
  unsigned fill(unsigned sector, std::uint16_t sigId, unsigned count);
  // Overwrites the indices of the return ring of `sector` (a faulty peer) and raises the mailbox.
  bool corruptReturnRing(unsigned sector, std::uint32_t inpo, std::uint32_t outp);

  // upcore stand-in: posts `len` bytes as chunks of 2048 ended by a shorter (maybe empty)
  // one into "shmem_c1_c0" (found or created) and raises mailbox bit 0x10, waiting on a full
  // ring as `send` does. False when the ring cannot hold every chunk.
  bool sendUplane(std::uint16_t sigId, const std::uint8_t* payload, std::size_t len);
  // upcore stand-in: one raw slot with a lying length field.
  bool sendUplaneRaw(std::uint16_t sigId, std::uint16_t lengthField);

  // SON: writes CQI entry `entry` and then sets its flag; false while cellcore has not taken
  // the previous report (flag still 1) or the block is missing.
  bool writeCqi(unsigned entry, std::uint16_t crnti, std::uint8_t rankIndication, std::uint8_t wideband,
                std::uint16_t announcedCount, const std::vector<std::uint8_t>& subbands);
  bool setThroughput(unsigned ue, std::uint32_t value);
  // Reads the sub-band mask; false while its update flag is not 1 or the block is missing.
  bool readMask(std::uint32_t& bitmap, std::uint32_t& count, std::uint8_t& lastPosition);

  // Layer-2 statistics blocks ("ENB_STATS_SHM", "ENB_PERF_STATS_SHM"; found, or created with
  // their full sizes): while kept, the polling thread answers the core-2 state word (1 -> 2,
  // 4 -> the UE values written, then 5; 8 -> 0) and, with answerCore1, stands in for upcore
  // on the core-1 word (1 -> 2, 8 -> 0). Each answer comes `delayMs` after the request was
  // first seen. False when a block can be neither found nor created.
  bool keepStats(bool on, bool answerCore1);
  void setStatsDelay(unsigned delayMs);
  // Moves the answers onto a clock of their own that only this call advances (from the first
  // call on): the words are serviced, the clock moves by `micros`, the words are serviced
  // again. A test that advances it from the collector's sleeps puts every answer at an exact
  // poll of the collector, whatever the load of the machine.
  void advanceStatsClock(unsigned micros);
  // The figures of UE slot `slot` (0..63) written at the next second collection step; a
  // C-RNTI of 0 empties the slot. False for a slot outside the table.
  bool setUeStats(unsigned slot, std::uint16_t crnti, std::uint32_t dlThroughput, std::uint32_t ulThroughput,
                  float dlBler, float ulBler);
  // Completed collections (answers 5) and resets (answers 0 to 8) of the core-2 word.
  std::uint64_t statsCollections() const { return statsCollections_.load(); }
  std::uint64_t statsResets() const { return statsResets_.load(); }
  // Called on the polling thread with every request taken (either ring), after it was
  // recorded and answered: the UE model takes the downlink RRC messages from here.
  // A PDCP data request (0x3014) reaches it as the user-plane role's PDCP PDU, framed as the
  // request ({UE index, SRB, length, PDCP PDU}; UplanePdcp.h).
  using Listener = std::function<void(std::uint16_t sigId, const unsigned char* payload, std::uint16_t len)>;
  void setListener(Listener listener);
  // The user-plane role's uplink: the UE's PDCP PDU on `srb`, unprotected and posted as a PDCP
  // data indication (0x4000 {UE index, SRB, length, RRC PDU}). False when its MAC-I does not
  // verify (dropped, as upcore drops it) or the ring is full.
  // With Options::core2 the PDU goes up as an RLC PDU in upcore's uplink queue instead
  // (SrbBridge.h); false when upcore's blocks are not there.
  bool uplinkPdcp(std::uint16_t ueIdx, std::uint8_t srb, const std::vector<std::uint8_t>& pdu);
  // With Options::core2: the SRB PDUs taken from upcore's downlink queues so far.
  std::vector<SrbBridge::DownlinkPdu> downlinkSrbRecord() const { return srbBridge_.downlinkRecord(); }
  // With Options::core2: the data bearers' PDUs taken from upcore's downlink queues so far.
  std::vector<SrbBridge::DownlinkPdu> downlinkDataRecord() const { return srbBridge_.dataRecord(); }
  // With Options::core2: a UE's PDCP PDU on its data bearer of `qci` into upcore's uplink queue.
  bool uplinkData(std::uint16_t ueIdx, std::uint8_t qci, const std::vector<std::uint8_t>& pdu) {
    return options_.core2 && srbBridge_.uplinkData(ueIdx, qci, pdu);
  }
  // With Options::core2: true once upcore's queue blocks are found.
  // RLC's delivery confirm of a data bearer up to `sn`, once upcore took it (SrbBridge.h).
  bool confirmData(std::uint16_t ueIdx, std::uint8_t qci, std::uint16_t sn) {
    return options_.core2 && srbBridge_.confirmData(ueIdx, qci, sn, std::chrono::seconds(10));
  }
  bool core2Ready() { return options_.core2 && srbBridge_.ready(); }

  std::size_t receivedCount(std::uint16_t sigId) const;
  std::vector<Received> received() const;
  // Waits until `count` requests `sigId` have arrived; false on time-out.
  bool waitReceived(std::uint16_t sigId, std::size_t count, int timeoutMs) const;

 private:
  // How long a send waits for a slot of a full ring: far longer than any drain takes, even
  // on a loaded machine; a peer that stopped reading is reported as a failed send.
  static constexpr int kRoomWaitMs = 10000;
  unsigned char* requestRing(unsigned sector) const;
  unsigned char* returnRing(unsigned sector) const;
  bool postLocked(unsigned sector, std::uint16_t sigId, const std::uint8_t* p, std::size_t len);
  // Waits while `ring` has no free slot, raising `mailbox` so its reader drains it; false
  // after kRoomWaitMs or when the simulator stops.
  bool waitForRoom(const unsigned char* ring, std::uint32_t mailbox) const;
  void answer(unsigned sector, std::uint16_t sigId, const unsigned char* payload, std::uint16_t len);
  void pollOnce();
  // The user-plane role (FirmwareUplane.cpp): takes cellcore's requests to upcore from
  // "shmem_c0_c1" and answers the PDCP ones as upcore does.
  void pollUplane();
  // With options_.core2: the SRB PDUs upcore queued downlink, to the UE model.
  void pollCore2();
  void answerUplane(std::uint16_t sigId, const unsigned char* payload, std::uint16_t len);
  void take(unsigned sector, std::uint16_t sigId, const unsigned char* payload, std::uint16_t len);
  void emitFapi();
  void serviceStats();
  void serviceStatsLocked();
  void writeUeStats();
  void attachFapiMirror();
  void run();
  unsigned char* sonBlock(const char* name);
  unsigned char* uplaneRing();

  struct Block {
    unsigned char* address = nullptr;
    std::uint64_t size = 0;
    bool madeHere = false;  // this process made it (and so writes its ring header)
  };
  // The block `name` when it exists and holds at least `size` bytes, else null. Created
  // (with `createSize` bytes, or `size` when 0) when `create` and missing. Boot-memory named
  // blocks, or the allocator's blocks when options_.pools. A block found is kept by name.
  // `madeHere` (when not null) tells whether this process made the block.
  unsigned char* findBlock(const char* name, std::size_t size, bool create, std::size_t createSize = 0,
                           bool* madeHere = nullptr);
  RrcPcap pcap_;
  Block findBootBlock(const char* name, bool create, std::size_t createSize);
  Block findPoolBlock(const char* name, bool create, std::size_t createSize);
  // Attaches this process to the allocator's tables; false while cellcore has not made them
  // (they are made here only with createRings).
  bool poolsAttached();

  Options options_;
  unsigned char* request_ = nullptr;  // "shmem_c0_c2"
  unsigned char* return_ = nullptr;   // "shmem_c2_c0"
  unsigned char* uplane_ = nullptr;   // "shmem_c1_c0"
  unsigned char* uplaneRequest_ = nullptr;  // "shmem_c0_c1"
  UplanePdcp uplanePdcp_;
  SrbBridge srbBridge_;  // used with options_.core2
  Listener listener_;
  std::mutex listenerMutex_;
  std::vector<std::unique_ptr<std::mutex>> returnLocks_;
  std::mutex uplaneLock_;
  std::atomic<std::uint8_t> rfReady_{1}, modemReady_{1};
  std::atomic<bool> consuming_{true};
  std::atomic<bool> fapiOn_{false};
  std::atomic<unsigned> fapiRate_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
  mutable std::mutex receivedMutex_;
  mutable std::condition_variable receivedChanged_;
  std::vector<Received> received_;
  std::uint64_t nextFapiNs_ = 0;
  std::atomic<bool> fapiRestart_{false};  // a rate was set: the next TTI is due now
  std::unique_ptr<FapiMirror> fapiMirror_;  // null when its blocks could not be made
  std::atomic<std::uint32_t> fapiTti_{0};  // TTIs written (read by the "ttis" command)
  std::mutex blocksMutex_;
  std::map<std::string, Block> blocks_;
  bool poolsAttached_ = false;

  struct UeFigures {
    std::uint16_t crnti = 0;
    std::uint32_t dlThroughput = 0, ulThroughput = 0;
    float dlBler = 0, ulBler = 0;
  };
  // What a state word held when last serviced, and since when.
  struct Pending {
    std::uint32_t value = 0;
    std::uint64_t seenNs = 0;
  };
  std::mutex statsMutex_;
  unsigned char* stats_ = nullptr;  // "ENB_STATS_SHM" while kept
  bool answerCore1_ = false;
  unsigned statsDelayMs_ = 0;
  // The answers' own clock once advanceStatsClock was called.
  bool statsClockManual_ = false;
  std::uint64_t statsClockNs_ = 0;
  UeFigures ues_[64];
  Pending core1_, core2_;
  std::atomic<std::uint64_t> statsCollections_{0}, statsResets_{0};
};

}  // namespace L2Phy
