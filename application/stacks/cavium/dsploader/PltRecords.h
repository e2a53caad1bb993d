#pragma once
// The record engine of the baseband driver test: each test-vector record type is a table of
// elements (keyword, byte offset, width) over the record's bytes as they are copied into
// "shm-plt-memory" (big-endian, reserved bytes included). Setting an element narrows the
// value to its width; an element number beyond the table prints "%d is Unknown Element\n".
// Also the shared line readers of the test-vector files.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

struct PltElement {
  const char* keyword;
  std::uint16_t offset;
  std::uint8_t width;  // bytes: 1, 2 or 4; 0 for a keyword that names no field
};

struct PltLayout {
  const PltElement* elements;
  int count;
  int size;  // bytes of one record
};

// The layout of a table of elements over records of `size` bytes.
template <std::size_t N>
constexpr PltLayout layoutOf(const PltElement (&elements)[N], int size) {
  return PltLayout{elements, static_cast<int>(N), size};
}

// Stores `value` narrowed into element `element` of `record`; false (with the message) for
// an element the record does not have or one that names no field.
bool pltSetElement(const PltLayout& layout, std::uint8_t* record, int element, std::uint32_t value);
std::uint32_t pltGetElement(const PltLayout& layout, const std::uint8_t* record, int element);
// The element of `keyword`, or -1.
int pltFindKeyword(const PltLayout& layout, const char* keyword);

// Where the element lines of a group of records go: a record takes one line per element of
// its layout (lines of unknown keywords count for nothing), then the next record begins.
struct PltRecordCursor {
  std::uint32_t index = 0;   // the record the lines fill
  std::uint32_t filled = 0;  // the element lines it has taken
  void restart() { index = filled = 0; }
  // Takes one line of the group: the element `keyword` names in the record at `index` (moved
  // on first when the record it was at is complete), or -1 for an unknown keyword.
  int take(const PltLayout& layout, const char* keyword);
};

// Reads a file of keyword lines (keyword, tab, decimal value) into `record`: each keyword of
// `layout` sets its element, other keywords are passed over, the first line without a
// value ends the file. False when the file cannot be opened (nothing is printed).
bool pltReadKeywordFile(const char* path, const PltLayout& layout, std::uint8_t* record);

// Reads a file of hexadecimal words, one a line, giving the first `capacity` of them to
// `take(index, word)` in order. False when the file cannot be opened.
template <class Take>
bool pltReadHexWords(const char* path, std::size_t capacity, Take take);

// A keyword line split at tabs and line ends: false when the line has no second token.
bool pltSplitLine(char* line, const char** first, const char** second, const char* separators = "\t\n");

// Reads one line of at most `size` - 1 characters like fgets; false at the end of the file.
bool pltReadLine(std::FILE* f, char* line, int size);

// Creates a directory (owner rwx, group rx); an existing one is kept.
void pltMakeDir(const char* path);
// Removes the folder `name` of the working directory with everything in it (no symbolic
// link is followed).
void pltRemoveTree(const char* name);

template <class Take>
bool pltReadHexWords(const char* path, std::size_t capacity, Take take) {
  std::FILE* f = std::fopen(path, "r");
  if (f == nullptr) return false;
  char line[200];
  for (std::size_t n = 0; n < capacity && pltReadLine(f, line, sizeof(line)); ++n) {
    take(n, static_cast<std::uint32_t>(std::strtoul(line, nullptr, 16)));
  }
  std::fclose(f);
  return true;
}
