// libFuzzer's entry for mgmtagent's session input (NcFuzzTarget.h). With NETCONF_FUZZ_SEED_DIR
// set, the seeds are written into that folder first (name it as the corpus too).
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "NcFuzzTarget.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* folder = std::getenv("NETCONF_FUZZ_SEED_DIR");
  if (folder == nullptr) return 0;
  (void)mkdir(folder, 0700);
  int n = 0;
  for (ncfuzz::Bytes const& seed : ncfuzz::seeds()) {
    std::string path = std::string(folder) + "/seed-" + std::to_string(++n);
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
      (void)std::fwrite(seed.data(), 1, seed.size(), f);
      std::fclose(f);
    }
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!ncfuzz::setUp()) {
    std::fprintf(stderr, "mgmtagent fuzz: the agent did not start\n");
    std::abort();
  }
  ncfuzz::sessionInput(data, size);
  return 0;
}
