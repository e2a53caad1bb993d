/*
 * Puts the simulated devices in place of the hardware for the stack's platform calls. Construction
 * installs the DSP engine and a CSR bus that splits accesses by address; destruction removes both.
 * powerUp() is a separate, later step because it needs boot memory.
 */
#include "sim/devices/BasebandBoard.h"

#include "application/stacks/cavium/dsploader/DspLoading.h"
#include "platform/octeon/Bbp.h"
#include "platform/octeon/CsrBus.h"
#include "platform/octeon/Cvmx.h"

namespace Sim {
namespace {

// The named block `name` of at least `bytes` bytes: found, or reserved now.
bool reserve(const char* name, std::size_t bytes, std::string& error) {
  // An existing block is accepted if large enough, so repeating powerUp() is harmless; one that is
  // too small is reported, not replaced.
  const cvmx_bootmem_named_block_desc_t* desc = cvmx_bootmem_find_named_block(name);
  if (desc != nullptr && octeon::namedBlockSize(desc->bytes) >= bytes) return true;
  if (desc == nullptr && cvmx_bootmem_alloc_named(bytes, 128, name) != nullptr) return true;
  error = std::string("board: no boot memory block ") + name + " of " + std::to_string(bytes) + " bytes";
  return false;
}

// The baseband's RF interface block: the RF SPI controller, the RF interface engine, PWM.
constexpr std::uint64_t kRfBlockFirst = 0x80010F0000860000ull;
// Inclusive at both ends.
constexpr std::uint64_t kRfBlockLast = 0x80010F000086FFFFull;
bool rfBlock(std::uint64_t address) { return address >= kRfBlockFirst && address <= kRfBlockLast; }

}  // namespace

std::uint64_t BasebandBoard::RoutingBus::read(std::uint64_t address) {
  return rfBlock(address) ? rfic_.read(address) : rest_.read(address);
}

void BasebandBoard::RoutingBus::write(std::uint64_t address, std::uint64_t value) {
  if (rfBlock(address)) {
    rfic_.write(address, value);
  } else {
    rest_.write(address, value);
  }
}

BasebandBoard::BasebandBoard() {
  octeon::setBbpEngine(&dsp_);
  octeon::setCsrBus(&csrs_);
}

BasebandBoard::~BasebandBoard() {
  // The destructor body runs before the members are destroyed, so the platform lets go of the
  // models while they still exist.
  octeon::setCsrBus(nullptr);
  octeon::setBbpEngine(nullptr);
}

bool BasebandBoard::powerUp(std::string& error) {
  cvmx_user_app_init();
  if (dsp_.attachExchangeBlock() == nullptr) {
    error = "board: no exchange block cpu-dsp-if";
    return false;
  }
  dsp_.setReady(true);
  // The table sizes are in 4-byte words. The first failure stops the chain and keeps its own error
  // text.
  return reserve("cazac", DspLoader::kCazacWords * 4, error) && reserve("pf4cazac", DspLoader::kPf4CazacWords * 4, error);
}

}  // namespace Sim
