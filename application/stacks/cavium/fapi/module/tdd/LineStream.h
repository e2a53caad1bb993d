#pragma once
// Writing bytes that another core will read, in whole cache lines around this core's cache.
//
// The capture fills a block on the ring reader thread and the logging thread reads it on
// another core (the kernel copies it into datagrams). Ordinary stores into lines that the
// other core read last must first fetch each line back; at 1500-byte PDUs that was most of
// the capture's time. Streaming stores of whole lines fetch nothing. Each item starts on a
// line boundary and its last line is padded with zeros, so that no line is written in part.
//
// The writes become visible to another core only after lineStreamFence(), which must run
// before the release store that hands the lines over. On machines without streaming stores
// both are plain copies (and the fence a no-op).

#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Cavium {

inline constexpr std::size_t kLineBytes = 64;

constexpr std::size_t roundUpToLine(std::size_t n) { return (n + kLineBytes - 1) & ~(kLineBytes - 1); }

namespace detail {

inline void storeLine(unsigned char* dst, const unsigned char* src) {
#if defined(__SSE2__)
  for (std::size_t i = 0; i < kLineBytes; i += 16) {
    _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i), _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)));
  }
#else
  std::memcpy(dst, src, kLineBytes);
#endif
}

}  // namespace detail

// Writes `headLen` bytes (less than a line) from `head`, then `n` bytes from `src`, to `dst`
// (line-aligned), zeroing the rest of the last line: roundUpToLine(headLen + n) bytes.
inline void lineStream(unsigned char* dst, const unsigned char* head, std::size_t headLen, const unsigned char* src,
                       std::size_t n) {
  alignas(16) unsigned char line[kLineBytes];
  if (headLen != 0) {  // the first line: the head, then the first bytes of `src`
    const std::size_t take = n < kLineBytes - headLen ? n : kLineBytes - headLen;
    std::memcpy(line, head, headLen);
    if (take != 0) std::memcpy(line + headLen, src, take);
    std::memset(line + headLen + take, 0, kLineBytes - headLen - take);
    detail::storeLine(dst, line);
    dst += kLineBytes, src += take, n -= take;
  }
  for (; n >= kLineBytes; n -= kLineBytes, dst += kLineBytes, src += kLineBytes) detail::storeLine(dst, src);
  if (n != 0) {  // the last bytes, zero-padded
    std::memcpy(line, src, n);
    std::memset(line + n, 0, kLineBytes - n);
    detail::storeLine(dst, line);
  }
}

// Makes the lines written by lineStream visible to other cores before later stores.
inline void lineStreamFence() {
#if defined(__SSE2__)
  _mm_sfence();
#endif
}

}  // namespace Cavium
