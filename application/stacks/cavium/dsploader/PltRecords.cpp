#include "application/stacks/cavium/dsploader/PltRecords.h"

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "application/stacks/cavium/dsploader/DspSeams.h"
#include "platform/octeon/BigEndian.h"

bool pltSetElement(const PltLayout& layout, std::uint8_t* record, int element, std::uint32_t value) {
  if (element < 0 || element >= layout.count || layout.elements[element].width == 0) {
    std::fprintf(DspLoader::conOut(), "%d is Unknown Element\n", element);
    return false;
  }
  const PltElement& e = layout.elements[element];
  std::uint8_t* at = record + e.offset;
  switch (e.width) {
    case 1:
      *at = static_cast<std::uint8_t>(value);
      break;
    case 2:
      octeon::storeBe16(at, static_cast<std::uint16_t>(value));
      break;
    default:
      octeon::storeBe32(at, value);
      break;
  }
  return true;
}

std::uint32_t pltGetElement(const PltLayout& layout, const std::uint8_t* record, int element) {
  if (element < 0 || element >= layout.count) return 0;
  const PltElement& e = layout.elements[element];
  const std::uint8_t* at = record + e.offset;
  switch (e.width) {
    case 0:
      return 0;
    case 1:
      return *at;
    case 2:
      return octeon::loadBe16(at);
    default:
      return octeon::loadBe32(at);
  }
}

int pltFindKeyword(const PltLayout& layout, const char* keyword) {
  for (int i = 0; i < layout.count; ++i) {
    if (std::strcmp(layout.elements[i].keyword, keyword) == 0) return i;
  }
  return -1;
}

int PltRecordCursor::take(const PltLayout& layout, const char* keyword) {
  if (filled == static_cast<std::uint32_t>(layout.count)) {
    ++index;
    filled = 0;
  }
  int element = pltFindKeyword(layout, keyword);
  if (element >= 0) ++filled;
  return element;
}

bool pltReadKeywordFile(const char* path, const PltLayout& layout, std::uint8_t* record) {
  std::FILE* f = std::fopen(path, "r");
  if (f == nullptr) return false;
  char line[200];
  while (pltReadLine(f, line, sizeof(line))) {
    const char* keyword = nullptr;
    const char* value = nullptr;
    if (!pltSplitLine(line, &keyword, &value)) break;
    int element = pltFindKeyword(layout, keyword);
    if (element >= 0) pltSetElement(layout, record, element, static_cast<std::uint32_t>(std::strtoul(value, nullptr, 10)));
  }
  std::fclose(f);
  return true;
}

bool pltSplitLine(char* line, const char** first, const char** second, const char* separators) {
  char* save = nullptr;
  *first = strtok_r(line, separators, &save);
  *second = *first != nullptr ? strtok_r(nullptr, separators, &save) : nullptr;
  return *first != nullptr && *second != nullptr;
}

bool pltReadLine(std::FILE* f, char* line, int size) { return std::fgets(line, size, f) != nullptr; }

void pltMakeDir(const char* path) { (void)mkdir(path, S_IRWXU | S_IRGRP | S_IXGRP); }

namespace {
int removeEntry(const char* path, const struct stat*, int, struct FTW*) { return remove(path) == 0 ? 0 : 0; }
}  // namespace

void pltRemoveTree(const char* name) {
  if (name == nullptr || name[0] == '\0' || name[0] == '/' || std::strstr(name, "..") != nullptr) return;
  struct stat st{};
  if (lstat(name, &st) != 0) return;
  if (!S_ISDIR(st.st_mode)) {
    unlink(name);
    return;
  }
  nftw(name, removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}
