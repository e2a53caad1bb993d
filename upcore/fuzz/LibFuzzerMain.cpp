// libFuzzer entry of one upcore fuzz target (UPCORE_FUZZ_TARGET, set by the build): built only
// where the compiler supports -fsanitize=fuzzer (clang). See README.
#include <cstddef>
#include <cstdint>

#include "upcore/fuzz/FuzzTargets.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) { return upcorefuzz::setUp() ? 0 : 1; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  UPCORE_FUZZ_TARGET(data, size);
  return 0;
}
