#pragma once
// What the two-eNB handover scenarios share: how the story reaches an eNB of e2etest::Enb, the
// story's lines kept (a missing step fails the test), and the check of a UE's stream.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sim/controllers/HandoverStory.h"
#include "TwoEnbs.h"

namespace e2etest {

// The lines cellcore writes when its broker connection goes down and when it is back.
inline constexpr const char* kBrokerOutageLine = "DISCONNECTED FROM MESSAGE BROKER";
inline constexpr const char* kBrokerBackLine = "Successfully RECONNECTED TO MESSAGE BROKER";

inline unsigned occurrences(std::string const& text, std::string const& what) {
  unsigned n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// The last `most` lines of a cellcore log at warning level or above (what a stopped story's
// cause is looked for in first: a debug log's end is mostly the statistics rounds).
inline std::string warningsOf(std::string const& log, std::size_t most = 60) {
  std::vector<std::string> kept;
  std::size_t start = 0;
  while (start < log.size()) {
    std::size_t end = log.find('\n', start);
    if (end == std::string::npos) end = log.size();
    const std::string line = log.substr(start, end - start);
    for (const char* level : {"user.warn", "user.err", "user.crit", "user.alert", "user.emerg"}) {
      if (line.rfind(level, 0) == 0) {
        kept.push_back(line);
        break;
      }
    }
    start = end + 1;
  }
  std::string out;
  for (std::size_t i = kept.size() > most ? kept.size() - most : 0; i < kept.size(); ++i) out += kept[i] + "\n";
  return out;
}

// How the story reaches `enb`: its instance, upcore's address, its firmware's command line (the
// firmware of the moment: one started again is reached as well), its cell as its datastore
// holds it, and its broker outages as its cellcore's log tells them.
inline SimCtrl::StoryEnb storyEnb(Enb& enb) {
  SimCtrl::StoryEnb s;
  s.instance = enb.instance;
  s.gtpAddress = enb.gtpAddress;
  s.firmware = [&enb](std::string const& line) { return enb.sim ? enb.sim->command(line) : std::string("err no firmware"); };
  s.brokerOutages = [&enb] {
    const std::string log = enb.logText();
    return SimCtrl::BrokerOutages{occurrences(log, kBrokerOutageLine), occurrences(log, kBrokerBackLine)};
  };
  const auto phy = datastoreObject(enb.instance, "/enb/cu-cell-list/cell[local-cell-id='1']/phy");
  const auto rf = datastoreObject(enb.instance, "/enb/cu-cell-list/cell[local-cell-id='1']/rf");
  s.pci = static_cast<std::uint16_t>(std::stoul(phy.count("physical-cell-id") ? phy.at("physical-cell-id") : "0"));
  s.downlinkEarfcn = static_cast<std::uint32_t>(std::stoul(rf.count("downlink-earfcn") ? rf.at("downlink-earfcn") : "0"));
  return s;
}

// The story's lines, kept; a missing step fails the test.
struct StoryLinesKept {
  std::vector<std::string> seen, sent;
  SimCtrl::StoryLines hooks() {
    SimCtrl::StoryLines l;
    l.seen = [this](const char*, std::string const& what, std::string const& where) { seen.push_back(what + " [" + where + "]"); };
    l.sent = [this](const char*, std::string const& what, std::string const& where) { sent.push_back(what + " [" + where + "]"); };
    l.missing = [](std::string const& what) { ADD_FAILURE() << "missing: " << what; };
    return l;
  }
};

// Each of `pdus`, read with `key`, carries stream packet `first + i` with PDCP SN `first + i`:
// the stream from packet `first` on, each packet once, in order.
inline void expectStreamFrom(const std::vector<std::vector<std::uint8_t>>& pdus, const std::vector<std::uint8_t>& key,
                             unsigned first) {
  for (unsigned i = 0; i < pdus.size(); ++i) {
    const SimCtrl::UePdu p = SimCtrl::readAtUe(pdus[i], key);
    EXPECT_EQ(p.packet, static_cast<long>(first + i)) << "packet at position " << i;
    EXPECT_EQ(p.sn, first + i) << "PDCP SN at position " << i;
  }
}

}  // namespace e2etest
