#pragma once
// The record name of a block tracked by caller address (link-time wrappers and the preload
// object): the module of the call site and the site's offset in it, "<module>+0x<offset>",
// which addr2line turns into file and line afterwards (addr2line -e <module> 0x<offset>).
// The site is the call instruction (one byte before the return address, so that a call
// at the end of a line is not named by the next line). A site outside every module is
// named by its address, "caller 0x<address>". Written into the caller's buffer without
// allocating.

#include <dlfcn.h>
#include <link.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace heapwatch {

inline constexpr std::size_t kCallerNameSize = 256;

inline const char* callerName(char (&buf)[kCallerNameSize], const void* caller) {
  // The report keeps the end of a long name; the last 200 characters of a path are more
  // than it shows, and leave room for the offset.
  constexpr std::size_t kPathTail = 200;
  auto site = reinterpret_cast<std::uintptr_t>(caller) - 1;
  Dl_info info{};
  link_map* module = nullptr;
  if (dladdr1(reinterpret_cast<const void*>(site), &info, reinterpret_cast<void**>(&module), RTLD_DL_LINKMAP) == 0 ||
      module == nullptr || info.dli_fname == nullptr || info.dli_fname[0] == '\0') {
    std::snprintf(buf, sizeof buf, "caller %p", caller);
    return buf;
  }
  // The offset from the module's load bias: the address in the file, as addr2line reads it
  // (for a position-dependent program, whose bias is 0, the address itself).
  std::size_t length = std::strlen(info.dli_fname);
  const char* path = length > kPathTail ? info.dli_fname + length - kPathTail : info.dli_fname;
  std::snprintf(buf, sizeof buf, "%s+0x%llx", path, static_cast<unsigned long long>(site - module->l_addr));
  return buf;
}

}  // namespace heapwatch
