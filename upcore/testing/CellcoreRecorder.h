#pragma once
// Test helper: cellcore played by a recorder of every message upcore posts.

#include <cstdint>
#include <vector>

#include "upcore/pdcp/Ports.h"
#include "upcore/testing/RlcPduGen.h"

namespace upcoretest {

struct Posted {
  std::uint16_t sig;
  Bytes payload;
};

class CellcoreRecorder : public upcore::CellcorePort {
 public:
  int post(std::uint16_t sig, const std::uint8_t* p, std::size_t n) override {
    posted.push_back({sig, Bytes(p, p + n)});
    return 0;
  }
  // The messages posted as `sig`, in order.
  std::vector<Posted> of(std::uint16_t sig) const {
    std::vector<Posted> out;
    for (const auto& p : posted)
      if (p.sig == sig) out.push_back(p);
    return out;
  }
  std::vector<Posted> posted;
};

}  // namespace upcoretest
