#include "sim/l2phy/PhyController.h"

#include <chrono>
#include <cstring>

#include "application/stacks/cavium/cavium/stacklink/CavMemBlk.h"
#include "platform/octeon/BigEndian.h"
#include "platform/octeon/Cvmx.h"

namespace L2Phy {
namespace {

constexpr std::uint64_t kBlockBytes = 0x20000;
constexpr std::uint64_t kAreaBytes = 0x10000;
constexpr std::uint64_t kBit63 = 1ull << 63;
constexpr std::size_t kInner = 144;
constexpr std::uint64_t kBodyLength[4] = {0, 160, 1784, 12680};
const char* const kSectorBlocks[4] = {"sector1memory", "sector2memory", "sector3memory", "sector4memory"};
constexpr std::uint64_t kSectorMapEnd = 4340576 + 20 * 1024 + 16;  // last pool's end (A multiple of 16, with slack)

struct Block {
  std::uint64_t base = 0;
  std::uint64_t size = 0;
};

// A boot-memory named block, or else a block of the memory-block allocator's pools (where
// cellcore's stack start on platform type 4 puts the DSP images and the sector memories).
Block namedBlock(const char* name) {
  if (const auto* d = cvmx_bootmem_find_named_block(name)) return {octeon::loadBe64(d->bytes), octeon::loadBe64(d->bytes + 8)};
  // The pools exist once cellcore made them; attaching to made pools does not change them.
  if (cavShmFindNamedAlloc(CavMemBlkLayout::kBaseName) == nullptr || cavMemBlkInit(0x6400000, 0x40000000, 1) != 0 ||
      cavMemBlkFindTry(name) != 0) {
    return {};
  }
  const auto* entry = reinterpret_cast<const unsigned char*>(cavMemBlkFind(name));
  return entry == nullptr ? Block{} : Block{octeon::loadBe64(entry), octeon::loadBe64(entry + 8)};
}

bool inside(const Block& b, std::uint64_t address, std::uint64_t length) {
  const std::uint64_t a = address & ~kBit63;
  return (address & kBit63) != 0 && b.size != 0 && a >= b.base && length <= b.size && a - b.base <= b.size - length;
}

std::string checkDsp(const unsigned char* body) {
  const std::uint64_t images = octeon::loadBe64(body + 8);
  if (images > 3) return "more than 3 DSP images";
  const Block dsp = namedBlock("dsp-imem-dmem-shm");
  for (std::uint64_t i = 0; i < images; ++i) {
    const unsigned char* e = body + 16 + 48 * i;
    const std::uint64_t imemSize = octeon::loadBe64(e + 32), dmemSize = octeon::loadBe64(e + 40);
    if (imemSize % 8 != 0 || dmemSize % 8 != 0) return "DSP part size not whole words";
    if (!inside(dsp, octeon::loadBe64(e + 16), imemSize) || !inside(dsp, octeon::loadBe64(e + 24), dmemSize)) {
      return "DSP part outside dsp-imem-dmem-shm";
    }
  }
  return "valid";
}

std::string checkSectors(const unsigned char* body) {
  const std::uint64_t sectors = octeon::loadBe64(body);
  if (sectors > 4) return "more than 4 sectors";
  for (std::uint64_t k = 0; k < sectors; ++k) {
    const unsigned char* e = body + 8 + 528 * k;
    const Block memory = namedBlock(kSectorBlocks[k]);
    const std::uint64_t a = octeon::loadBe64(e + 32);
    if (octeon::loadBe64(e) != k) return "sector index out of order";
    if ((a & ~kBit63) != memory.base || !inside(memory, a, kSectorMapEnd)) return "sector map outside its memory";
    for (std::size_t f = 32; f < 496; f += 8) {
      const std::uint64_t v = octeon::loadBe64(e + f);
      if ((v & kBit63) != 0 && !inside(memory, v, 1)) return "sector address outside its memory";
    }
  }
  return "valid";
}

}  // namespace

PhyController::~PhyController() { stop(); }

std::string PhyController::check(const unsigned char* request) {
  if (octeon::loadBe64(request) != 1 || octeon::loadBe64(request + 8) != 1 || octeon::loadBe32(request + 16) != 1) {
    return "bad header";
  }
  if (octeon::loadBe64(request + 128) != 1) return "outer type not 1";
  const std::uint64_t length = octeon::loadBe64(request + 136);
  if (length > kAreaBytes - kInner) return "outer length beyond the area";
  std::uint64_t at = 0;
  std::uint64_t lastType = 0;
  while (at < length) {
    if (length - at < 16) return "inner TLV header cut";
    const unsigned char* tlv = request + kInner + at;
    const std::uint64_t type = octeon::loadBe64(tlv), body = octeon::loadBe64(tlv + 8);
    if (type <= lastType || type > 3) return "inner TLV type out of order";
    if (body != kBodyLength[type]) return "inner TLV length wrong";
    if (length - at - 16 < body) return "inner TLV beyond the outer length";
    const std::string verdict = type == 1 ? checkDsp(tlv + 16) : type == 3 ? checkSectors(tlv + 16) : "valid";
    if (verdict != "valid") return verdict;
    lastType = type;
    at += 16 + body;
  }
  return lastType == 0 ? "no DSP download TLV" : "valid";
}

std::string PhyController::lastVerdict() const {
  std::lock_guard<std::mutex> hold(lock_);
  return verdict_;
}

void PhyController::start(Mode mode, bool create) {
  mode_.store(mode);
  if (running_.exchange(true)) return;
  thread_ = std::thread([this, create] { run(create); });
}

void PhyController::stop() {
  running_.store(false);
  if (thread_.joinable()) thread_.join();
}

void PhyController::answer(unsigned char* response) const {
  const Mode mode = mode_.load();
  std::memset(response + 16, 0, 168);
  octeon::storeBe64(response + 128, 2);
  octeon::storeBe64(response + 136, 40);
  octeon::storeBe64(response + 144, mode == Mode::wrongType ? 3 : 1);
  octeon::storeBe64(response + 152, 24);
  octeon::storeBe32(response + 164, mode == Mode::badCrc ? 1 : 2);
  octeon::syncw();
  octeon::storeBe64(response + 8, 1);
  octeon::storeBe64(response, 1);
  octeon::syncw();
}

void PhyController::run(bool create) {
  unsigned char* area = nullptr;
  while (running_.load()) {
    if (area == nullptr) {
      const Block b = namedBlock("enbphycshm");
      if (b.size >= kBlockBytes) {
        area = static_cast<unsigned char*>(cvmx_phys_to_ptr(b.base | kBit63));
      } else if (create && b.size == 0) {
        area = static_cast<unsigned char*>(cvmx_bootmem_alloc_named(kBlockBytes, 8, "enbphycshm"));
      }
    }
    if (area != nullptr && octeon::loadBe64(area) == 1 && octeon::loadBe64(area + 8) == 1) {
      octeon::syncw();  // the words were written last: the rest is there
      const std::string verdict = check(area);
      lastLength_.store(kInner + octeon::loadBe64(area + 136));
      {
        std::lock_guard<std::mutex> hold(lock_);
        verdict_ = verdict;
      }
      octeon::storeBe64(area, 0);
      octeon::storeBe64(area + 8, 0);
      requests_.fetch_add(1);
      if (mode_.load() != Mode::never) answer(area + kAreaBytes);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace L2Phy
