// Throughput of the crypto unit per core on PDCP-sized packets (64, 512 and 1500 bytes),
// beside OpenSSL's own AES-128-CTR on the same buffers (the baselines of 128-EEA1 and 128-EEA2). Each benchmark reports Gbit/s of
// message processed by one thread.
//
//   build-*/platform/crypto/tests/crypto_bench --benchmark_min_time=0.2

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <vector>

#include "platform/crypto/Crypto3gpp.h"
#include "platform/crypto/Snow3g.h"
#include "tests/support/BenchCompare.h"

namespace {

struct Buffers {
  explicit Buffers(std::size_t n) : in(n), out(n) {
    for (std::size_t i = 0; i < n; ++i) in[i] = static_cast<std::uint8_t>(i * 7 + 1);
    for (std::size_t i = 0; i < 16; ++i) {
      key[i] = static_cast<std::uint8_t>(0x10 + i);
      otherKey[i] = static_cast<std::uint8_t>(0x80 + i);
    }
  }
  std::vector<std::uint8_t> in, out;
  std::uint8_t key[16];
  std::uint8_t otherKey[16];  // varied per call by the key-change benchmark
};

void report(benchmark::State& state, std::size_t bytes) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.counters["Gbit/s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * bytes * 8) / 1e9, benchmark::Counter::kIsRate);
}

// 128-EEA1 (project) beside BM_EEA1_baseline: the whole per-packet job (generator set up from
// the key, COUNT and BEARER, then the keystream XORed in), against the same job done by
// OpenSSL's AES-128-CTR.
void BM_EEA1_project(benchmark::State& state) {
  Buffers b(static_cast<std::size_t>(state.range(0)));
  std::uint32_t count = 0;
  for (auto _ : state) {
    f8(count++, 3, 1, b.key, static_cast<std::uint32_t>(8 * b.in.size()), b.in.data(), b.out.data());
    benchmark::DoNotOptimize(b.out.data());
  }
  report(state, b.in.size());
}

void BM_EIA1(benchmark::State& state) {
  Buffers b(static_cast<std::size_t>(state.range(0)));
  std::uint32_t count = 0, mac = 0;
  for (auto _ : state) {
    f9(count++, 3u << 27, 1, b.key, static_cast<std::uint32_t>(8 * b.in.size()), b.in.data(), &mac);
    benchmark::DoNotOptimize(mac);
  }
  report(state, b.in.size());
}

// A SNOW 3G case run on another engine than the default (the tables: what runs where the AES
// round does not; the AES round without GFNI: what runs where the AES round does but GFNI or
// AVX-512 does not), the default engine restored afterwards. Skipped where the processor lacks it.
template <Crypto3gpp::Snow3g::Engine Engine, void (*Case)(benchmark::State&)>
void onEngine(benchmark::State& state) {
  auto const before = Crypto3gpp::Snow3g::engine();
  if (!Crypto3gpp::Snow3g::useEngine(Engine)) {
    state.SkipWithError("engine not available on this processor");
    return;
  }
  Case(state);
  Crypto3gpp::Snow3g::useEngine(before);
}

using Crypto3gpp::Snow3g;
void BM_EEA1_TablesEngine(benchmark::State& state) { onEngine<Snow3g::Engine::Tables, BM_EEA1_project>(state); }
void BM_EIA1_TablesEngine(benchmark::State& state) { onEngine<Snow3g::Engine::Tables, BM_EIA1>(state); }
void BM_EEA1_AesRoundEngine(benchmark::State& state) { onEngine<Snow3g::Engine::AesRound, BM_EEA1_project>(state); }
void BM_EIA1_AesRoundEngine(benchmark::State& state) { onEngine<Snow3g::Engine::AesRound, BM_EIA1>(state); }

// 128-EEA2 (project) beside OpenSSL's AES-128-CTR streaming over the same buffers (baseline:
// key schedule and context kept, no counter block set per packet, the cheapest use of it).
void BM_EEA2_project(benchmark::State& state) {
  Buffers b(static_cast<std::size_t>(state.range(0)));
  std::uint32_t count = 0;
  for (auto _ : state) {
    f8_eea2(count++, 3, 1, b.key, static_cast<std::uint32_t>(8 * b.in.size()), b.in.data(), b.out.data());
    benchmark::DoNotOptimize(b.out.data());
  }
  report(state, b.in.size());
}

// 64 UEs interleaved, one packet each in turn: more keys than the per-thread AES key cache
// holds, so every call sets up a key schedule (the worst case).
void BM_EEA2_KeyChangeEveryPacket(benchmark::State& state) {
  Buffers b(static_cast<std::size_t>(state.range(0)));
  std::uint32_t count = 0;
  for (auto _ : state) {
    b.otherKey[0] = static_cast<std::uint8_t>(count % 64);
    f8_eea2(count, 3, 1, b.otherKey, static_cast<std::uint32_t>(8 * b.in.size()), b.in.data(),
            b.out.data());
    ++count;
    benchmark::DoNotOptimize(b.out.data());
  }
  report(state, b.in.size());
}

void BM_EIA2(benchmark::State& state) {
  Buffers b(static_cast<std::size_t>(state.range(0)));
  std::uint32_t count = 0, mac = 0;
  for (auto _ : state) {
    f9_eia2(count++, 3, 1, b.key, static_cast<std::uint32_t>(8 * b.in.size()), b.in.data(), &mac);
    benchmark::DoNotOptimize(mac);
  }
  report(state, b.in.size());
}

void BM_EEA2_baseline(benchmark::State& state) {
  Buffers b(static_cast<std::size_t>(state.range(0)));
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  std::uint8_t iv[16] = {};
  EVP_EncryptInit_ex(ctx, EVP_aes_128_ctr(), nullptr, b.key, iv);
  int len = 0;
  for (auto _ : state) {
    EVP_EncryptUpdate(ctx, b.out.data(), &len, b.in.data(), static_cast<int>(b.in.size()));
    benchmark::DoNotOptimize(b.out.data());
  }
  EVP_CIPHER_CTX_free(ctx);
  report(state, b.in.size());
}

// The baseline of 128-EEA1: OpenSSL's AES-128-CTR with the key schedule kept and a fresh
// counter block per packet (what a PDCP ciphering with it directly would do; the AES
// instructions do its work).
void BM_EEA1_baseline(benchmark::State& state) {
  Buffers b(static_cast<std::size_t>(state.range(0)));
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  std::uint8_t iv[16] = {};
  EVP_EncryptInit_ex(ctx, EVP_aes_128_ctr(), nullptr, b.key, iv);
  std::uint32_t count = 0;
  int len = 0;
  for (auto _ : state) {
    iv[0] = static_cast<std::uint8_t>(count >> 24);
    iv[3] = static_cast<std::uint8_t>(count++);
    EVP_EncryptInit_ex(ctx, nullptr, nullptr, nullptr, iv);
    EVP_EncryptUpdate(ctx, b.out.data(), &len, b.in.data(), static_cast<int>(b.in.size()));
    benchmark::DoNotOptimize(b.out.data());
  }
  EVP_CIPHER_CTX_free(ctx);
  report(state, b.in.size());
}

#define PDCP_SIZES Arg(64)->Arg(512)->Arg(1500)
BENCHMARK(BM_EEA1_project)->PDCP_SIZES;
BENCHMARK(BM_EEA1_baseline)->PDCP_SIZES;
BENCHMARK(BM_EIA1)->PDCP_SIZES;
BENCHMARK(BM_EEA1_TablesEngine)->PDCP_SIZES;
BENCHMARK(BM_EIA1_TablesEngine)->PDCP_SIZES;
BENCHMARK(BM_EEA1_AesRoundEngine)->PDCP_SIZES;
BENCHMARK(BM_EIA1_AesRoundEngine)->PDCP_SIZES;
BENCHMARK(BM_EEA2_project)->PDCP_SIZES;
BENCHMARK(BM_EEA2_baseline)->PDCP_SIZES;
BENCHMARK(BM_EEA2_KeyChangeEveryPacket)->PDCP_SIZES;
BENCHMARK(BM_EIA2)->PDCP_SIZES;

}  // namespace

ENB_BENCHMARK_MAIN_WITH_COMPARISON()
