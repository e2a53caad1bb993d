#pragma once
// The EEPROM record store of the radio board: a 72-byte header (magic, four record
// descriptors, header CRC) at address 0 and the records' data from address 72, every
// multi-byte field big-endian. Reading copies one record into a file; the writer builds
// store images (tests, simulated boards, the EEPROM tool).

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace radio {

inline constexpr std::uint32_t kStoreMagic = 0x05A3F7EC;
inline constexpr int kStoreHeaderSize = 72;
inline constexpr int kStoreSlots = 4;
inline constexpr int kStoreEnd = 6144;       // record data ends at or below this address
inline constexpr int kStoreMaxRecord = 6043;  // largest record the format allows
inline constexpr int kCalRecordType = 1;

// CRC-32, polynomial 0x04C11DB7, MSB first, no reflection, no final XOR, from `initial`.
// A length below 1 answers `initial`. This function can't fail.
std::uint32_t crc_32_calc(const std::uint8_t* data, long length, std::uint32_t initial);

enum HeaderState { kHeaderValid = 1, kHeaderEmpty = 2, kHeaderDamaged = 3 };

// Reads the 72 header bytes into `image` (zeroed first, so an unreadable EEPROM reads as
// empty) and prints "header CORRECT!!", "header EMPTY!!" or "header ERROR!!".
int header_read(int ignored, std::uint8_t* image);

// op 'r': copies the first record of `type` into `path` (created 0600, replaced through a
// temporary file). 1 when copied; 0 when the file cannot be made, the header is damaged or
// empty, or no record of the type exists (the file is then left empty); 0 also for a
// descriptor whose data lie outside the store. Other ops answer 0.
int flash_wr_api(char op, int ignored, int type, const std::string& path);

// The same read kept in memory: `data` receives the record (1), or stays empty (0).
int readStoreRecord(int type, std::vector<std::uint8_t>& data);

// A store image of `size` bytes (0xFF filled) holding the records in slot order, with
// correct CRCs; empty when they do not fit. Each record: {type, data}.
std::vector<std::uint8_t> buildRecordStore(const std::vector<std::pair<int, std::vector<std::uint8_t>>>& records,
                                           std::size_t size = 8192);

}  // namespace radio
