// Pool take and return (ns/op): one thread, and one taker with one returner.

#include <benchmark/benchmark.h>

#include "platform/octeon/Cvmx.h"
#include "platform/octeon/testing/ScopedArena.h"
#include "upcore/main/BufPool.h"

namespace {

void TakeAndReturn(benchmark::State& state) {
  octeon::testing::ScopedArena arena(1ull << 30);
  auto* d = static_cast<unsigned char*>(cvmx_bootmem_alloc_named(upcore::pool::kDescriptorBytes, 8, "B"));
  upcore::create_fixed_size_buf_pool(d, "B", 2100, 1024);
  for (auto _ : state) {
    unsigned char* b = upcore::alloc_fixed_size_buf(d);
    benchmark::DoNotOptimize(b);
    upcore::free_fixed_size_buf(d, b);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(TakeAndReturn);

}  // namespace
