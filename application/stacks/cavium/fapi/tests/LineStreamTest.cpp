// Whole-line writes of a frame (head and data) or a copy: every byte in place, the rest of
// the last line zero, nothing written past it.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "application/stacks/cavium/fapi/module/tdd/LineStream.h"

namespace {

using Cavium::kLineBytes;
using Cavium::lineStream;
using Cavium::lineStreamFence;
using Cavium::roundUpToLine;

TEST(LineStream, WritesHeadAndDataInWholeLinesAndZeroPadsTheLast) {
  struct Row {
    std::size_t headLen;
    std::size_t n;
  } rows[] = {{17, 0}, {17, 1}, {17, 47}, {17, 48}, {17, 100}, {17, 111}, {17, 112}, {17, 10000},
              {0, 1},  {0, 63}, {0, 64},  {0, 65},  {0, 128},  {0, 1000}};
  std::vector<unsigned char> head(17), src(10000);
  for (std::size_t i = 0; i < head.size(); ++i) head[i] = static_cast<unsigned char>(0xA0 + i);
  for (std::size_t i = 0; i < src.size(); ++i) src[i] = static_cast<unsigned char>(i * 7 + 1);
  for (const Row& r : rows) {
    SCOPED_TRACE("head " + std::to_string(r.headLen) + ", data " + std::to_string(r.n));
    const std::size_t total = r.headLen + r.n;
    ASSERT_EQ(roundUpToLine(total) % kLineBytes, 0u);
    alignas(64) static unsigned char out[11 * 1024];
    std::memset(out, 0xEE, sizeof out);
    lineStream(out, head.data(), r.headLen, src.data(), r.n);
    lineStreamFence();
    std::vector<unsigned char> expected(head.begin(), head.begin() + static_cast<long>(r.headLen));
    expected.insert(expected.end(), src.begin(), src.begin() + static_cast<long>(r.n));
    expected.resize(roundUpToLine(total), 0);
    EXPECT_EQ(std::vector<unsigned char>(out, out + expected.size()), expected);
    EXPECT_EQ(out[expected.size()], 0xEE);  // nothing past the last line
  }
}

}  // namespace
