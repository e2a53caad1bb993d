#include "radio/RecordStore.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "radio/I2cDevices.h"

namespace radio {
namespace {

std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
void putBe32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}

// Descriptor i of a header image.
struct Descriptor {
  int type;
  std::uint32_t dlength, offset, dataCRC;
};
Descriptor descriptor(const std::uint8_t* image, int i) {
  const std::uint8_t* d = image + 4 + 16 * i;
  return {d[0], be32(d + 4), be32(d + 8), be32(d + 12)};
}

// Writes `data` to `path` through a temporary file and a rename; false when it cannot.
bool writeFileAtomically(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::string temp = path + ".tmpXXXXXX";
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  int fd = mkstemp(name.data());
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(fd, data + done, size - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  bool ok = done == size && ::close(fd) == 0;
  if (ok && std::rename(name.data(), path.c_str()) == 0) return true;
  ::unlink(name.data());
  return false;
}

}  // namespace

std::uint32_t crc_32_calc(const std::uint8_t* data, long length, std::uint32_t initial) {
  std::uint32_t crc = initial;
  for (long i = 0; i < length; ++i) {
    crc ^= std::uint32_t{data[i]} << 24;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
  }
  return crc;
}

int header_read(int /*ignored*/, std::uint8_t* image) {
  std::memset(image, 0, kStoreHeaderSize);
  (void)rd_eeprom(0, image, kStoreHeaderSize);
  if (be32(image) != kStoreMagic) {
    std::puts("header EMPTY!!");
    return kHeaderEmpty;
  }
  if (crc_32_calc(image, 68, 0) != be32(image + 68)) {
    std::puts("header ERROR!!");
    return kHeaderDamaged;
  }
  std::puts("header CORRECT!!");
  return kHeaderValid;
}

int readStoreRecord(int type, std::vector<std::uint8_t>& data) {
  data.clear();
  std::uint8_t head[kStoreHeaderSize];
  int state = header_read(0, head);
  if (state == kHeaderDamaged) {
    std::puts("Read flash failed!!");
    return 0;
  }
  if (state == kHeaderEmpty) {
    std::puts("Nothing to read");
    return 0;
  }
  for (int i = 0; i < kStoreSlots; ++i) {
    Descriptor d = descriptor(head, i);
    if (d.type != type) continue;
    // The data must lie in the store and fit the 6144-byte read buffer.
    if (d.dlength < 1 || d.dlength > static_cast<std::uint32_t>(kStoreEnd) || d.offset < kStoreHeaderSize ||
        d.offset > static_cast<std::uint32_t>(kStoreEnd) - d.dlength) {
      std::puts("Read flash failed!!");
      return 0;
    }
    std::vector<std::uint8_t> buffer(kStoreEnd, 0);
    if (rd_eeprom(static_cast<int>(d.offset), buffer.data(), static_cast<int>(d.dlength)) != 0) return 0;
    if (crc_32_calc(buffer.data(), d.dlength, 0) != d.dataCRC) std::puts("WARING: the data doesn't match!!!");
    data.assign(buffer.begin(), buffer.begin() + d.dlength);
    return 1;
  }
  return 0;
}

int flash_wr_api(char op, int /*ignored*/, int type, const std::string& path) {
  if (op != 'r') return 0;
  // An empty file first, so a failed read leaves an empty file as the format expects.
  if (!writeFileAtomically(path, nullptr, 0)) {
    std::puts("file is not exist");
    return 0;
  }
  std::vector<std::uint8_t> data;
  if (readStoreRecord(type, data) != 1) return 0;
  return writeFileAtomically(path, data.data(), data.size()) ? 1 : 0;
}

std::vector<std::uint8_t> buildRecordStore(const std::vector<std::pair<int, std::vector<std::uint8_t>>>& records,
                                           std::size_t size) {
  if (records.size() > static_cast<std::size_t>(kStoreSlots) || size < static_cast<std::size_t>(kStoreEnd)) return {};
  std::vector<std::uint8_t> image(size, 0xFF);
  std::memset(image.data(), 0, kStoreHeaderSize);
  putBe32(image.data(), kStoreMagic);
  std::uint32_t offset = kStoreHeaderSize;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const auto& data = records[i].second;
    if (data.empty() || data.size() > static_cast<std::size_t>(kStoreMaxRecord) || offset + data.size() > kStoreEnd)
      return {};
    std::uint8_t* d = image.data() + 4 + 16 * i;
    d[0] = static_cast<std::uint8_t>(records[i].first);
    d[1] = 14;
    putBe32(d + 4, static_cast<std::uint32_t>(data.size()));
    putBe32(d + 8, offset);
    putBe32(d + 12, crc_32_calc(data.data(), static_cast<long>(data.size()), 0));
    std::memcpy(image.data() + offset, data.data(), data.size());
    offset += static_cast<std::uint32_t>(data.size());
  }
  putBe32(image.data() + 68, crc_32_calc(image.data(), 68, 0));
  return image;
}

}  // namespace radio
