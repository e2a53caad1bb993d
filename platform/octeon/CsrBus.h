#pragma once
// Control and status register access. Programs reach CSRs only through the bus set here;
// the default bus turns writes to the core mailbox-set registers into mailbox raises and
// keeps every other register in a plain register file. Tests install a bus that routes to
// device models.

#include <cstdint>
#include <map>
#include <mutex>

namespace octeon {

class CsrBus {
 public:
  virtual ~CsrBus() = default;
  virtual std::uint64_t read(std::uint64_t address) = 0;
  virtual void write(std::uint64_t address, std::uint64_t value) = 0;
};

// The default bus described above. Thread-safe.
class ArenaCsrBus : public CsrBus {
 public:
  std::uint64_t read(std::uint64_t address) override;
  void write(std::uint64_t address, std::uint64_t value) override;

 private:
  std::mutex mutex_;
  std::map<std::uint64_t, std::uint64_t> registers_;
};

// Installs `bus` (null: the default bus). The caller keeps ownership and keeps the bus alive
// while installed.
void setCsrBus(CsrBus* bus);
CsrBus& csrBus();

}  // namespace octeon
