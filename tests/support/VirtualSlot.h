#pragma once
// The virtual-table slot of a virtual operation, for tests that pin a class's slot order.
//
//   EXPECT_EQ(enbtest::virtualSlotOf(&GBL::State::enterState), 0u);
//
// The Itanium C++ ABI (GCC and Clang on Linux) encodes a pointer to a virtual member
// function as one more than the slot's byte offset in the virtual table; a non-virtual one
// is an even address, given here as SIZE_MAX.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace enbtest {

template <class Member>
std::size_t virtualSlotOf(Member member) {
  static_assert(sizeof(Member) == 2 * sizeof(std::uintptr_t), "an Itanium pointer to member function");
  std::uintptr_t words[2] = {};
  std::memcpy(words, &member, sizeof words);
  return words[0] % 2 == 1 ? (words[0] - 1) / sizeof(void*) : SIZE_MAX;
}

}  // namespace enbtest
