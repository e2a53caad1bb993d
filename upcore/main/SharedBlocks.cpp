#include "upcore/main/SharedBlocks.h"

#include <cstring>

#include "platform/octeon/Cvmx.h"
#include "upcore/main/Log.h"

namespace upcore {

unsigned char* findBlock(const char* name) {
  const auto* desc = cvmx_bootmem_find_named_block(name);
  if (desc == nullptr) return nullptr;
  return static_cast<unsigned char*>(cvmx_phys_to_ptr(octeon::namedBlockBase(desc->bytes)));
}

unsigned char* findOrCreateBlock(const char* name, std::uint64_t size, bool zeroFill, const char* traceFile,
                                 const char* function, int line, bool* created) {
  if (created != nullptr) *created = false;
  if (unsigned char* found = findBlock(name)) return found;
  print(" Bootmem Allocation File Name: %s  Function Name : %s and Line No %d \n", traceFile, function, line);
  auto* block = static_cast<unsigned char*>(cvmx_bootmem_alloc_named(size, 8, name));
  if (block == nullptr) return findBlock(name);  // another process may have made it meanwhile
  if (zeroFill) std::memset(block, 0, size);
  if (created != nullptr) *created = true;
  return block;
}

}  // namespace upcore
