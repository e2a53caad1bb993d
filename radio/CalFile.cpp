/*
 * Converts calibration data between its binary form and a CalSet, and installs the result for the
 * process. decodeCalibration checks the trailing CRC, then Decoder walks three nested levels of
 * tagged items: sections, header fields or antenna blocks, and point fields. Order matters: the
 * header section supplies the version and counts, and the transmit section creates the records
 * that later sections fill. encodeCalibration writes the sections in that order. loadCalibration
 * publishes a decoded set, or falls back to a header taken from the boot environment.
 */
#include "radio/CalFile.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "radio/RecordStore.h"
#include "radio/RfLog.h"
#include "radio/RfSeams.h"

namespace radio {

// Becomes 1 only when a load decodes and its header holds both the model and the hardware version;
// a missing or refused file sets it to 0.
int Cal_file_loaded = 0;

namespace {

// Leaves room for the terminator in the 100-byte buffers that Get_RF_Information copies these
// strings into.
constexpr int kMaxText = 99;
// This limit and the next bound header values before they size any vector, so a bad header cannot
// request huge allocations.
constexpr int kMaxChips = 8;
constexpr int kMaxVswrPairs = 64;

enum Kind { kTx = 0, kRx = 1, kHeader = 2, kVswr = 3, kSnf = 4 };

// Big-endian two's complement of n bytes (n 0..4).
int signedValue(const std::uint8_t* p, int n) {
  // An item without content has no p[0] to take a sign from, so it reads as 0.
  if (n == 0) return 0;
  std::uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
  // Extends the sign of short numbers: FF 9C gives 0xFF9C, then 0xFFFFFF9C, which is -100. Four
  // bytes are left out because they already fill the word and a shift by 32 is undefined.
  if (n < 4 && (p[0] & 0x80) != 0) v |= ~0u << (8 * n);
  return static_cast<int>(v);
}

// One tag-length-value walk over a byte range; `lengthBytes` 1 or 2.
struct Item {
  // The content pointer refers into the buffer being walked and does not own it, so an Item must
  // not outlive that buffer.
  int tag;
  const std::uint8_t* content;
  int length;
};
// Calls visit for each item in order and returns false when an item is cut short or visit refuses
// it. An empty range succeeds without a visit. Sections and blocks use two length bytes, point
// fields one.
template <typename Visit>
bool walkItems(const std::uint8_t* data, int length, int lengthBytes, Visit visit) {
  int at = 0;
  while (at < length) {
    // Must come before the reads of the tag and length bytes, which would otherwise run past the
    // end.
    if (length - at < 1 + lengthBytes) return false;
    int tag = data[at];
    // With two length bytes, 01 2C means 300.
    int len = lengthBytes == 1 ? data[at + 1] : (data[at + 1] << 8) | data[at + 2];
    at += 1 + lengthBytes;
    // A length equal to the remainder is accepted, so the last item may end exactly at the end of
    // the range.
    if (len > length - at) return false;
    if (!visit(Item{tag, data + at, len})) return false;
    at += len;
  }
  return true;
}

// Fills the caller's CalSet, whose header must already be allocated. Use a new Decoder for each
// decode, because the count positions start at 0 and are not reset. When decoding fails and error
// is still empty, an item ran past its end.
class Decoder {
 public:
  explicit Decoder(CalSet& set) : set_(set) {}

  bool Level1_Decoder(const std::uint8_t* data, int length) {
    return walkItems(data, length, 2, [&](const Item& item) {
      // Looked up for each item, so a header section takes effect for the sections after it.
      // Before one arrives cal_version is 0 and the data sections are skipped.
      const cal_header& h = *set_.header;
      switch (item.tag) {
        case 3: return Level2_Decoder(item, kHeader);
        // The records are built before the points are read, and this is the only place that builds
        // them; the receive, VSWR and kSnf sections rely on it.
        case 1: return h.cal_version > 0 ? create_container() && Level2_Decoder(item, kTx) : true;
        case 2: return h.cal_version > 0 ? Level2_Decoder(item, kRx) : true;
        case 4: return h.cal_version >= 2 ? Level2_Decoder(item, kVswr) : true;
        case 5: return h.cal_version >= 3 ? Level2_Decoder(item, kSnf) : true;
        default: return true;
      }
    });
  }

  std::string error;

 private:
  // Keeps the first reason given. Its false result stops the walk at each level in turn, so
  // callers can return it directly.
  bool fail(const char* why) {
    if (error.empty()) error = why;
    return false;
  }

  bool Level2_Decoder(const Item& outer, Kind kind) {
    return walkItems(outer.content, outer.length, 2, [&](const Item& item) {
      if (kind == kHeader) return headerField(item);
      int antenna = antennaOf(item.tag);
      if (antenna < 0) return true;
      if (!set_.bands || set_.bands->empty()) return fail("data item before the transmit item");
      // With ant_num 1, for example, a block tagged for antenna 1 is refused.
      if (antenna >= set_.header->ant_num) return fail("block for an antenna beyond ant_num");
      return Level3_Decoder(item, antenna, kind);
    });
  }

  // The enclosing section decides what kind of data a block holds; the tag only gives the antenna.
  // Other tags yield -1 and the block is skipped.
  static int antennaOf(int tag) {
    if (tag == 1 || tag == 3 || tag == 18 || tag == 23) return 0;
    if (tag == 2 || tag == 4 || tag == 19 || tag == 24) return 1;
    return -1;
  }

  // A number may be 0 to 4 bytes long, the range signedValue handles; zero bytes give 0.
  bool number(const Item& item, int& out) {
    if (item.length > 4) return fail("number longer than 4 bytes");
    out = signedValue(item.content, item.length);
    return true;
  }

  bool text(const Item& item, std::optional<std::string>& out) {
    const auto* begin = reinterpret_cast<const char*>(item.content);
    // Stops at a zero byte or at the item's end, so the terminator is optional: "V01" with or
    // without one gives three characters.
    std::size_t n = strnlen(begin, static_cast<std::size_t>(item.length));
    if (n > static_cast<std::size_t>(kMaxText)) return fail("text longer than 99 characters");
    out = std::string(begin, n);
    return true;
  }

  // Counts arrive as a flat list with the antenna changing fastest, and position remembers the
  // next slot across items. It moves on only after a count has been stored. The list is split by
  // ant_num, so that field has to come before the counts unless the default of 2 applies.
  bool countItem(const Item& item, CountTable& table, int& position) {
    int v;
    if (!number(item, v)) return false;
    int ants = set_.header->ant_num;
    if (ants < 1 || ants > kMaxCountAnts) return fail("count before a valid ant_num");
    // With ant_num 2, position 3 is band 1, antenna 1.
    int band = position / ants, ant = position % ants;
    if (band >= kMaxCountBands) return fail("count table full");
    // Counts later become vector sizes, where a negative value would turn into a huge one. Numbers
    // are signed, so a one-byte count of 0x80 or more also stops here.
    if (v < 0) return fail("negative point count");
    table[static_cast<std::size_t>(band)][static_cast<std::size_t>(ant)] = v;
    ++position;
    return true;
  }

  bool listItem(const Item& item, std::array<std::uint16_t, kMaxBandEntries>& list, int& position) {
    int v;
    if (!number(item, v)) return false;
    if (position >= kMaxBandEntries) return fail("more than 5 list entries");
    // The cast undoes the sign extension of two-byte values: 9C 40 is read as -25536 and stored as
    // 40000.
    list[static_cast<std::size_t>(position++)] = static_cast<std::uint16_t>(v);
    return true;
  }

  // Stores fields in whatever order they come; unknown tags are skipped without error. Sizes such
  // as chip_num are not checked here but in create_container, when the transmit section arrives.
  bool headerField(const Item& item) {
    cal_header& h = *set_.header;
    switch (item.tag) {
      case 5: return text(item, h.model_state);
      case 12: return text(item, h.hardware_ver);
      case 6: return number(item, h.pwmreg_low);
      case 7: return number(item, h.pwmreg_high);
      case 17: return number(item, h.dac_value);
      case 8: return number(item, h.cal_version);
      case 9: return number(item, h.max_power_entry);
      case 10: return listItem(item, h.max_power, h.max_power_seen);
      case 20: return listItem(item, h.max_band, h.max_band_seen);
      case 13: return number(item, h.chip_num);
      case 14: return number(item, h.ant_num);
      case 21: return number(item, h.vswr_pair);
      case 15: return countItem(item, h.tx_count, txPos_);
      case 16: return countItem(item, h.rx_count, rxPos_);
      case 22: return countItem(item, h.vswr_count, vswrPos_);
      case 25: return countItem(item, h.snf_count, snfPos_);
      default: return true;
    }
  }

  // Checks the header's sizes, then allocates every band and chip record in full, so that decoding
  // points only fills existing slots. The new vectors go into set_ at the end, so a failed check
  // leaves it without new records.
  bool create_container() {
    const cal_header& h = *set_.header;
    if (h.max_power_entry < 1 || h.max_power_entry > kMaxBandEntries) return fail("band count outside 1..5");
    if (h.ant_num < 1 || h.ant_num > kMaxCountAnts) return fail("ant_num outside 1..30");
    if (h.chip_num < 0 || h.chip_num > kMaxChips) return fail("chip_num outside 0..8");
    if (h.vswr_pair < 0 || h.vswr_pair > kMaxVswrPairs) return fail("vswr_pair outside 0..64");
    auto ants = static_cast<std::size_t>(h.ant_num);
    auto bands = std::make_shared<std::vector<cal_band_info>>(static_cast<std::size_t>(h.max_power_entry));
    for (std::size_t b = 0; b < bands->size(); ++b) {
      cal_band_info& r = (*bands)[b];
      r.band = bandKey(h, static_cast<int>(b));
      r.tx_entry.assign(h.tx_count[b].begin(), h.tx_count[b].begin() + static_cast<long>(ants));
      r.rx_entry.assign(h.rx_count[b].begin(), h.rx_count[b].begin() + static_cast<long>(ants));
      // Every antenna's row gets the largest count: counts 10 and 12 give two rows of 12 points.
      // tx_entry keeps the real counts, which limit how much of each row is used.
      r.tx_caldata = allocte_2D_Tx_Caldata(h.ant_num, max_element_num(r.tx_entry.data(), h.ant_num));
      r.rx_caldata = allocte_2D_Rx_Caldata(h.ant_num, max_element_num(r.rx_entry.data(), h.ant_num));
      if (h.cal_version >= 2) {
        r.vswr_entry.assign(h.vswr_count[b].begin(), h.vswr_count[b].begin() + static_cast<long>(ants));
        r.vswr_data.resize(ants);
        for (std::size_t a = 0; a < ants && r.vswr_entry[a] != 0; ++a) {
          auto points = static_cast<std::size_t>(r.vswr_entry[a]);
          r.vswr_data[a].Frequency.assign(points, 0);
          r.vswr_data[a].vswr_power.assign(points, std::vector<int>(static_cast<std::size_t>(h.vswr_pair), 0));
          // Copies the zeroed power table to give the ADC table the same shape of points by pairs.
          r.vswr_data[a].vswr_ADC = r.vswr_data[a].vswr_power;
        }
      }
      if (h.cal_version >= 3) {
        r.snf_entry.assign(h.snf_count[b].begin(), h.snf_count[b].begin() + static_cast<long>(ants));
        r.snf_caldata = allocte_2D_Rx_Caldata(h.ant_num, max_element_num(r.snf_entry.data(), h.ant_num));
      }
    }
    // A chip_num of 0 gives an empty vector, for which chipRecord returns null.
    auto chips = std::make_shared<std::vector<chip_gain_table>>(static_cast<std::size_t>(h.chip_num));
    for (std::size_t c = 0; c < chips->size(); ++c) {
      chip_gain_table& chip = (*chips)[c];
      chip.index = static_cast<int>(c);
      chip.tx_gain_table.resize(ants);
      chip.rx_gain_table.resize(ants);
      chip.snf_gain_table.resize(ants);
      chip.Tx_compensate.assign(ants, 0);
      chip.Rx_compensate.assign(ants, 0);
      chip.Snf_compensate.assign(ants, 0);
    }
    set_.bands = bands;
    set_.chips = chips;
    return true;
  }

  // Finds the last header entry whose band key is `band`.
  int bandIndexOf(int band) const {
    int found = -1;
    for (int i = 0; i < set_.header->max_power_entry; ++i)
      if (bandKey(*set_.header, i) == band) found = i;
    return found;
  }

  // Decodes one antenna's block, keeping the current band and point between items. Tag 1 selects a
  // band and restarts its points, tag 2 opens the next point, and the other fields go into the
  // open point. VSWR blocks use the same counters but need no band item.
  bool Level3_Decoder(const Item& block, int a, Kind kind) {
    int bandIndex = -1, point = -1, powerPair = 0, adcPair = 0;
    auto ua = static_cast<std::size_t>(a);
    return walkItems(block.content, block.length, 1, [&](const Item& item) {
      int v;
      if (!number(item, v)) return false;
      if (kind == kVswr) return vswrField(item.tag, v, ua, point, powerPair, adcPair);
      if (item.tag >= 17) return true;
      if (item.tag == 1) {
        bandIndex = bandIndexOf(v);
        if (bandIndex < 0) return fail("band item matches no header entry");
        (*set_.bands)[static_cast<std::size_t>(bandIndex)].band = v;
        // The next tag 2 raises this to 0, the band's first point.
        point = -1;
        return true;
      }
      // Tags 7 to 15 belong to receive points and tags 4 to 6 to transmit points. Each is skipped
      // in the other kind of block, ahead of the order checks, so it cannot cause an error there.
      if (kind == kTx && item.tag >= 7 && item.tag <= 15) return true;
      if (kind != kTx && item.tag >= 4 && item.tag <= 6) return true;
      if (bandIndex < 0) return fail("field before the band item");
      cal_band_info& band = (*set_.bands)[static_cast<std::size_t>(bandIndex)];
      if (item.tag == 2) ++point;
      if (point < 0) return fail("field before the first point");
      if (kind == kTx) return txField(band, ua, point, item.tag, v);
      auto& rows = kind == kRx ? band.rx_caldata : band.snf_caldata;
      auto& counts = kind == kRx ? band.rx_entry : band.snf_entry;
      // The limit is this antenna's own count, which may be smaller than the row's capacity.
      if (ua >= counts.size() || point >= counts[ua]) return fail("more points than counted");
      rxField(rows[ua][static_cast<std::size_t>(point)], item.tag, v);
      return true;
    });
  }

  bool txField(cal_band_info& band, std::size_t a, int point, int tag, int v) {
    if (point >= band.tx_entry[a]) return fail("more points than counted");
    tx_cal_point& p = band.tx_caldata[a][static_cast<std::size_t>(point)];
    switch (tag) {
      case 2: p.Temp = v; break;
      case 3: p.Freq = v; break;
      case 4: p.Power = v; break;
      case 5: p.Reg = v; break;
      case 6: p.Slope = v; break;
      case 16: p.Bandwidth = v; break;
      default: break;
    }
    return true;
  }

  static void rxField(rx_cal_point& p, int tag, int v) {
    // The position in this table is the tag minus 2: tag 7 is position 5, GainCal, and tag 16 is
    // position 14, Bandwidth. The null entries are tags 4 to 6, which receive points do not have.
    int* fields[] = {&p.Temp, &p.Freq, nullptr, nullptr, nullptr, &p.GainCal, &p.LNA_3, &p.LNA_14,
                     &p.LNA_17, &p.LNA_21, &p.Mix_0, &p.Mix_3, &p.Mix_9, &p.Mix_21, &p.Bandwidth};
    if (tag >= 2 && tag <= 16 && fields[tag - 2] != nullptr) *fields[tag - 2] = v;
  }

  // Stores VSWR data in the first band record, whatever the number of bands. Tag 17 opens a point
  // with its frequency; tags 18 and 19 then fill that point's power and ADC rows.
  bool vswrField(int tag, int v, std::size_t a, int& point, int& powerPair, int& adcPair) {
    cal_band_info& first = (*set_.bands)[0];
    if (tag != 17 && tag != 18 && tag != 19) return true;
    if (a >= first.vswr_data.size()) return fail("VSWR data without VSWR points");
    vswr_cal& cal = first.vswr_data[a];
    if (tag == 17) {
      ++point;
      // Each row has its own counter, so power and ADC items may be grouped or interleaved.
      powerPair = adcPair = 0;
      if (point >= static_cast<int>(cal.Frequency.size())) return fail("more VSWR points than counted");
      cal.Frequency[static_cast<std::size_t>(point)] = v;
      return true;
    }
    if (point < 0) return fail("VSWR pair before its point");
    int& pair = tag == 18 ? powerPair : adcPair;
    auto& rows = tag == 18 ? cal.vswr_power : cal.vswr_ADC;
    if (pair >= set_.header->vswr_pair) return fail("more VSWR pairs than vswr_pair");
    // pair refers to the counter of the chosen row, so the increment carries over to the next item
    // of that tag.
    rows[static_cast<std::size_t>(point)][static_cast<std::size_t>(pair++)] = v;
    return true;
  }

  CalSet& set_;
  int txPos_ = 0, rxPos_ = 0, vswrPos_ = 0, snfPos_ = 0;
};

// Encoder helpers.
void putNumber(std::vector<std::uint8_t>& out, int value, int width) {
  // Writes the low `width` bytes, highest first; -100 in two bytes is FF 9C, which signedValue
  // turns back into -100. Higher bytes are dropped, so the value has to fit the width.
  for (int i = width - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> (8 * i)));
}
// The size field has two bytes, so content must stay below 65536 bytes.
void putItem2(std::vector<std::uint8_t>& out, int tag, const std::vector<std::uint8_t>& content) {
  out.push_back(static_cast<std::uint8_t>(tag));
  putNumber(out, static_cast<int>(content.size()), 2);
  out.insert(out.end(), content.begin(), content.end());
}
void putNumberItem2(std::vector<std::uint8_t>& out, int tag, int value, int width) {
  std::vector<std::uint8_t> content;
  putNumber(content, value, width);
  putItem2(out, tag, content);
}
// The point field form, with a one-byte length: tag 2, value 25, width 2 gives 02 02 00 19.
void putItem3(std::vector<std::uint8_t>& out, int tag, int value, int width) {
  out.push_back(static_cast<std::uint8_t>(tag));
  out.push_back(static_cast<std::uint8_t>(width));
  putNumber(out, value, width);
}
// An absent string writes no item, so it is absent again after decoding. The added zero byte is
// removed by Decoder::text.
void putText(std::vector<std::uint8_t>& out, int tag, const std::optional<std::string>& text) {
  if (!text) return;
  std::vector<std::uint8_t> content(text->begin(), text->end());
  content.push_back(0);
  putItem2(out, tag, content);
}

// An explicit count wins over the row length, because decoded rows can be padded to the longest
// antenna and the padding must not be written. Records built without counts use the full row.
template <typename Points>
int pointsOf(const Points& rows, const std::vector<int>& counts, std::size_t a) {
  if (a < counts.size()) return counts[a];
  return a < rows.size() ? static_cast<int>(rows[a].size()) : 0;
}

void putTxPoints(std::vector<std::uint8_t>& block, const cal_band_info& band, std::size_t a) {
  int n = pointsOf(band.tx_caldata, band.tx_entry, a);
  // Without points the band item is left out too, so the band adds nothing to the block.
  if (n == 0) return;
  putItem3(block, 1, band.band, 1);
  for (int i = 0; i < n; ++i) {
    const tx_cal_point& p = band.tx_caldata[a][static_cast<std::size_t>(i)];
    // The temperature has to be the first field of each point, because the decoder opens a new
    // point on tag 2.
    putItem3(block, 2, p.Temp, 2);
    putItem3(block, 3, p.Freq, 4);
    putItem3(block, 4, p.Power, 2);
    putItem3(block, 5, p.Reg, 2);
    putItem3(block, 6, p.Slope, 2);
    putItem3(block, 16, p.Bandwidth, 1);
  }
}

// Serves both the rx_caldata and snf_caldata tables, which share one point layout; the caller
// passes the matching rows and counts.
void putRxPoints(std::vector<std::uint8_t>& block, int bandNumber, const std::vector<std::vector<rx_cal_point>>& rows,
                 const std::vector<int>& counts, std::size_t a) {
  int n = pointsOf(rows, counts, a);
  if (n == 0) return;
  putItem3(block, 1, bandNumber, 1);
  for (int i = 0; i < n; ++i) {
    const rx_cal_point& p = rows[a][static_cast<std::size_t>(i)];
    putItem3(block, 2, p.Temp, 2);
    putItem3(block, 3, p.Freq, 4);
    const int values[] = {p.GainCal, p.LNA_3, p.LNA_14, p.LNA_17, p.LNA_21, p.Mix_0, p.Mix_3, p.Mix_9, p.Mix_21};
    // The order of values must match the tags: k = 0 writes GainCal as tag 7 and k = 8 writes
    // Mix_21 as tag 15.
    for (int k = 0; k < 9; ++k) putItem3(block, 7 + k, values[k], 2);
    putItem3(block, 16, p.Bandwidth, 1);
  }
}

}  // namespace

// Returns 1 on success and -1 on failure, with the reason in why when the caller passed one. It
// publishes nothing.
int decodeCalibration(const std::vector<std::uint8_t>& bytes, CalSet& out, std::string* why) {
  auto fail = [&](const char* text) {
    if (why != nullptr) *why = text;
    return -1;
  };
  if (bytes.size() < 4) return fail("shorter than its CRC");
  auto body = static_cast<long>(bytes.size() - 4);
  const std::uint8_t* crc = bytes.data() + body;
  // The last four bytes hold the CRC, highest byte first, over everything before them.
  std::uint32_t stored = (std::uint32_t{crc[0]} << 24) | (std::uint32_t{crc[1]} << 16) | (std::uint32_t{crc[2]} << 8) | crc[3];
  if (crc_32_calc(bytes.data(), body, 1) != stored) return fail("CRC mismatch");
  CalSet set;
  set.header = std::make_shared<cal_header>();
  Decoder decoder(set);
  if (!decoder.Level1_Decoder(bytes.data(), static_cast<int>(body))) {
    return fail(decoder.error.empty() ? "item runs past its end" : decoder.error.c_str());
  }
  // Assigned only after the whole body has decoded, so a refused file leaves out unchanged.
  out = set;
  return 1;
}

// Builds the complete file image, CRC included. The band count comes from bands.size(), not from
// h.max_power_entry, and h.max_power is indexed by band, so bands may hold at most 5 records.
std::vector<std::uint8_t> encodeCalibration(const cal_header& h, const std::vector<cal_band_info>& bands) {
  std::vector<std::uint8_t> header;
  putText(header, 5, h.model_state);
  putText(header, 12, h.hardware_ver);
  putNumberItem2(header, 6, h.pwmreg_low, 4);
  putNumberItem2(header, 7, h.pwmreg_high, 4);
  putNumberItem2(header, 17, h.dac_value, 4);
  putNumberItem2(header, 8, h.cal_version, 1);
  putNumberItem2(header, 9, static_cast<int>(bands.size()), 1);
  for (std::size_t b = 0; b < bands.size(); ++b) putNumberItem2(header, 10, h.max_power[b], 2);
  putNumberItem2(header, 13, h.chip_num, 1);
  // Has to precede the count items, which the decoder splits into bands by ant_num.
  putNumberItem2(header, 14, h.ant_num, 1);
  auto ants = static_cast<std::size_t>(h.ant_num);
  // Bands outside and antennas inside gives the flat order that countItem expects. Counts are
  // written for all antennas, even those whose points are not.
  for (const auto& band : bands)
    for (std::size_t a = 0; a < ants; ++a) putNumberItem2(header, 15, pointsOf(band.tx_caldata, band.tx_entry, a), 1);
  for (const auto& band : bands)
    for (std::size_t a = 0; a < ants; ++a) putNumberItem2(header, 16, pointsOf(band.rx_caldata, band.rx_entry, a), 1);
  if (h.cal_version >= 2) {
    for (std::size_t b = 0; b < bands.size(); ++b) putNumberItem2(header, 20, h.max_band[b], 2);
    putNumberItem2(header, 21, h.vswr_pair, 1);
    for (const auto& band : bands)
      for (std::size_t a = 0; a < ants; ++a)
        putNumberItem2(header, 22, a < band.vswr_data.size() ? static_cast<int>(band.vswr_data[a].Frequency.size()) : 0, 1);
  }
  if (h.cal_version >= 3) {
    for (const auto& band : bands)
      for (std::size_t a = 0; a < ants; ++a) putNumberItem2(header, 25, pointsOf(band.snf_caldata, band.snf_entry, a), 1);
  }
  std::vector<std::uint8_t> out;
  putItem2(out, 3, header);
  const std::size_t fileAnts = ants < static_cast<std::size_t>(kMaxFileAnts) ? ants : kMaxFileAnts;
  // Writes one section: a block per antenna, each holding that antenna's points for all bands in
  // turn. An antenna without points still gets a block, of length 0.
  auto dataItem = [&](int level1Tag, const int antennaTags[2], auto fillBlock) {
    std::vector<std::uint8_t> item;
    for (std::size_t a = 0; a < fileAnts; ++a) {
      std::vector<std::uint8_t> block;
      for (const auto& band : bands) fillBlock(block, band, a);
      item.push_back(static_cast<std::uint8_t>(antennaTags[a]));
      putNumber(item, static_cast<int>(block.size()), 2);
      item.insert(item.end(), block.begin(), block.end());
    }
    putItem2(out, level1Tag, item);
  };
  const int txTags[2] = {1, 2}, rxTags[2] = {3, 4}, vswrTags[2] = {18, 19}, snfTags[2] = {23, 24};
  // Goes ahead of the other data sections because the decoder creates its records on this one.
  dataItem(1, txTags, [](auto& block, const cal_band_info& band, std::size_t a) { putTxPoints(block, band, a); });
  dataItem(2, rxTags, [](auto& block, const cal_band_info& band, std::size_t a) {
    putRxPoints(block, band.band, band.rx_caldata, band.rx_entry, a);
  });
  if (h.cal_version >= 2) {
    // VSWR points live in the first band record.
    std::vector<std::uint8_t> item;
    for (std::size_t a = 0; a < fileAnts; ++a) {
      std::vector<std::uint8_t> block;
      if (!bands.empty() && a < bands[0].vswr_data.size()) {
        const vswr_cal& cal = bands[0].vswr_data[a];
        for (std::size_t p = 0; p < cal.Frequency.size(); ++p) {
          putItem3(block, 17, cal.Frequency[p], 4);
          for (int v : cal.vswr_power[p]) putItem3(block, 18, v, 4);
          for (int v : cal.vswr_ADC[p]) putItem3(block, 19, v, 4);
        }
      }
      item.push_back(static_cast<std::uint8_t>(vswrTags[a]));
      putNumber(item, static_cast<int>(block.size()), 2);
      item.insert(item.end(), block.begin(), block.end());
    }
    putItem2(out, 4, item);
  }
  if (h.cal_version >= 3) {
    dataItem(5, snfTags, [](auto& block, const cal_band_info& band, std::size_t a) {
      putRxPoints(block, band.band, band.snf_caldata, band.snf_entry, a);
    });
  }
  // The CRC is computed before putNumber appends to out, so it covers the sections but not itself.
  putNumber(out, static_cast<int>(crc_32_calc(out.data(), static_cast<long>(out.size()), 1)), 4);
  return out;
}

namespace {

// The header of a load without calibration, from the boot environment.
std::shared_ptr<cal_header> bootEnvironmentHeader() {
  // Always sets both strings, using fixed names when the environment lacks them, so
  // Get_RF_Information has a model and a version to look up. cal_version stays 0 in this header.
  auto header = std::make_shared<cal_header>();
  auto model = runFirstLine("/bin/fprintenv", {"model_name_rf", "-r"}, 99);
  if (model) {
    header->model_state = *model;
    Print_RF_LOG(kLogDebug, "[READ_BIN_FILE] Use uboot parameter be the Model_Name.\n");
  } else {
    header->model_state = "KOVRAL-101_RF_SB3_ADI";
    Print_RF_LOG(kLogError, "[READ_BIN_FILE] Loss the Uboot Model_Name.\n");
  }
  auto version = runFirstLine("/bin/fprintenv", {"model_ver_rf", "-r"}, 9);
  if (version) {
    header->hardware_ver = *version;
    Print_RF_LOG(kLogDebug, "[READ_BIN_FILE] Use uboot parameter be the Model_Ver.\n");
  } else {
    header->hardware_ver = "V00";
    Print_RF_LOG(kLogError, "[READ_BIN_FILE] Loss the Uboot Model_Ver.\n");
  }
  header->dac_value = 35000;
  return header;
}

}  // namespace

// Returns 1 only when the data decoded and both identity strings are there. `present` separates a
// file that could not be opened from one whose contents are refused; the first prints to standard
// output, the second logs the reason.
int loadCalibration(const std::vector<std::uint8_t>& bytes, bool present) {
  Print_RF_LOG(kLogInfo, "[READ_BIN_FILE] Decode the Calibration file start !!\n");
  CalSet set;
  int r = -1;
  if (!present) {
    std::puts("Calibraiotn data read failed.");
    std::puts("Use default setting.");
  } else {
    std::string why;
    r = decodeCalibration(bytes, set, &why);
    if (r != 1) Print_RF_LOG(kLogError, "[READ_BIN_FILE] refused: %s\n", why.c_str());
  }
  if (r == 1) {
    // Published ahead of the string checks, so the new records are in use even when a missing
    // string makes the result -1.
    publishCalRoots(set);
    if (!set.header->model_state) {
      Print_RF_LOG(kLogError, "[READ_BIN_FILE] cal_header_data->model_state is NULL\n");
      return -1;
    }
    if (!set.header->hardware_ver) {
      Print_RF_LOG(kLogError, "[READ_BIN_FILE] cal_header_data->hardware_ver is NULL\n");
      return -1;
    }
    Print_RF_LOG(kLogDebug, "[READ_BIN_FILE] Decode the Calibration file success !!\n");
    Cal_file_loaded = 1;
    return 1;
  }
  Print_RF_LOG(kLogDebug, "[READ_BIN_FILE] Decode the Calibration file Failure !!\n");
  Cal_file_loaded = 0;
  // Only the header is replaced; bands and chips from an earlier load stay in the roots.
  CalSet previous = calRoots();
  previous.header = bootEnvironmentHeader();
  publishCalRoots(previous);
  return -1;
}

// Returns the number of bytes read, or -1 when the file cannot be opened. An empty file gives 0,
// so it counts as present and is then refused as shorter than its CRC.
int read_binary_file(std::vector<std::uint8_t>& buffer) {
  std::ifstream file(kCalFileName, std::ios::binary);
  if (!file) return -1;
  buffer.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return static_cast<int>(buffer.size());
}

// Decodes into the caller's set only: the shared roots and Cal_file_loaded are not touched, unlike
// in READ_BIN_FILE.
int Get_bin_caldata(CalSet& out) {
  std::vector<std::uint8_t> bytes;
  if (read_binary_file(bytes) < 0) {
    std::puts("Calibraiotn data read failed.");
    std::puts("Use default setting.");
    return -1;
  }
  return decodeCalibration(bytes, out);
}

int READ_BIN_FILE() {
  std::vector<std::uint8_t> bytes;
  bool present = read_binary_file(bytes) >= 0;
  return loadCalibration(bytes, present);
}

}  // namespace radio
