// The PHY controller of platform type 4 in one process: the DSP image set read into its
// block (golden layout, refusals), the three TLVs against golden offsets (DSP download, RF
// interface, sector configuration at 16n and 16n + 8), the request as the PHY controller
// reads it (presence words last, bounded wait) and the four kinds of response. The
// datastore, the named blocks and the link are stand-ins; the two-process road with the
// simulated PHY controller is in sim/l2phy/tests.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "application/datastoreApplication/ddGenOrvantaEnbCellConfig.h"
#include "application/datastoreApplication/ddGenOrvantaEnbRemoteManagementConfig.h"
#include "application/datastoreApplication/ddGenOrvantaEnbS1Config.h"
#include "application/stacks/cavium/cavium/phyc/PhyCUtils.h"
#include "application/stacks/cavium/cavium/phyc/RadioConfig.h"
#include "application/stacks/cavium/cavium/phyc/module/PhyCInternal.h"
#include "application/stacks/cavium/cavium/stacklink/ShMemUtils.h"
#include "application/stacks/cavium/cavium/stacklink/ShmMgr.h"
#include "platform/octeon/BigEndian.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"
#include "application/stacks/cavium/cavium/phyc/tests/PhyCFakes.h"

namespace {

using namespace Cavium;
using namespace phyctest;
using octeon::loadBe32;
using octeon::loadBe64;
// Addresses handed to the PHY controller have this bit set, so expected values are built from the
// host pointer with the bit ORed in.
constexpr std::uint64_t kBit63 = 1ull << 63;

// Fixture for the image, TLV and exchange tests. Member order matters: members are destroyed in
// reverse, so the override declared after blocks_ is undone before the blocks it points to are
// gone. rf_, state_, cells_ and link_ are references into standIns_, which therefore has to be
// declared before them.
class PhyC : public ::testing::Test {
 protected:
  // The PHY controller state is global to the process, so it is forgotten before a test sets
  // anything up. The shortened timing keeps tests that run into a wait limit brief: 20 polls of
  // 1000 us for the exchange and 2 attempts 1000 us apart for a sector memory.
  void SetUp() override {
    phyCForget();
    PhyCTiming quick;
    quick.pollMicroseconds = 1000;
    quick.maxPolls = 20;
    quick.sectorRetryMicroseconds = 1000;
    quick.sectorAttempts = 2;
    setPhyCTiming(quick);
    rf_.rf.downlinkBandwidth = static_cast<GBL::DsOrvantaLteTypes_channel_bandwidth_rb_e>(4);  // 50 RB
    rf_.rf.rmacType = GBL::DsOrvantaEnbInternal_rmac_type_lane_cpri;
    rf_.rf.dlAdvValue = 0xA1;
    rf_.rf.ulRetardValue = 0xB2;
    rf_.rf.rmacLaneRate = 0xC3;
    rf_.rf.rmacMappingMode = 0xD4;
    // The disabled entry sits in the middle, so the position among enabled sectors and the
    // position in the list differ: list entry 2 is the second enabled sector. The first two
    // numbers are the downlink and uplink front-end ids, 8 and 9 for that entry.
    auto& list = rf_.rf.sectorSpecificValuesList;
    list.count = 3;
    list.entries[0] = sector(true, 0, 1, 2);
    list.entries[1] = sector(false, 4, 5, 2);
    list.entries[2] = sector(true, 8, 9, 2);
  }
  // Runs while blocks_ still exists, so the global state is reset before the memory it points to
  // is released. The default timing is put back because it too outlives the fixture.
  void TearDown() override {
    phyCForget();
    setPhyCTiming(PhyCTiming{});
  }
  // Sector memories at 16n + offset.
  void sectorMemories(unsigned offset) {
    // These blocks serve as addresses. The offsets expected from the sector TLV go up to 4340576,
    // far beyond the 4096 bytes made here, so filling the TLV must compute those addresses without
    // reading or writing through them.
    for (unsigned k = 0; k < kMaxSectors; ++k) {
      phyCState().sectorMemory[k].store(blocks_.make("sector" + std::to_string(k + 1) + "memory", 4096, offset));
    }
  }
  // The host path of the image set, needed where a test acts on a file directly. procDspReading is
  // given "/dsp" instead and finds the same files below the temporary root.
  std::string dspDir() const { return root_.path() + "/dsp"; }
  void writeFile(const std::string& name, const std::string& text) { root_.writeFile("/dsp/" + name, text); }
  // A DSP set of two images: image 0 imem 3 words, dmem 2 words; image 1 imem 1 word, dmem 4.
  void twoImages() {
    // Values are read as hexadecimal with or without a prefix: 0xa becomes 10, ff becomes 255 and
    // 0x100 becomes 256. The blank line, the unknown key and the line of plain words must be
    // passed over without failing the reading or shifting the values to the wrong image.
    writeFile("dsp_load_config.txt",
              "num_dsp_images 2\n\ndsp_download_type 0xa\ndsp_image_id 5\nmdab_mask ff\nunknown_key 3\nrelease notes\n"
              "dsp_image_id 6\nmdab_mask 0x100\n");
    // The words come with and without the 0x prefix, and the blank line in the next file must not
    // count as a word: "a", blank, "b" has to give 2 words, 16 bytes.
    writeFile("DSP_IMAGES/DSP0/imem.dat", "1111111111111111\n2222222222222222\n0x3333333333333333\n");
    writeFile("DSP_IMAGES/DSP0/dmem.dat", "a\n\nb\n");
    writeFile("DSP_IMAGES/DSP1/imem.dat", "c\n");
    writeFile("DSP_IMAGES/DSP1/dmem.dat", "1\n2\n3\n4\n");
  }
  PhyCUtilsBase& phyc() { return *PhyCUtilsInterface::get().getBase(); }

  enbtest::TempRoot root_;
  HeapBlocks blocks_;
  // Puts blocks_ in place of the named-block interface for the lifetime of the fixture, so a block
  // made by a test is the one the code under test finds by name.
  GBL::ScopedOverride useBlocks_{ShMemUtilsInterface::get(), blocks_};
  ExchangeStandIns standIns_;
  RfConfig& rf_ = standIns_.rf;
  EnbState& state_ = standIns_.state;
  CellIds& cells_ = standIns_.cells;
  StatusLink& link_ = standIns_.link;
  enbtest::LogCapture log_;
};

// ---- DSP images ----

TEST_F(PhyC, DspImagesAreLaidOutWordByWordWithFillWordsAndRecorded) {
  twoImages();
  ASSERT_EQ(phyc().procDspReading("/dsp"), GBL::RESULT_SUCCESS) << log_.text();
  const PhyCDspDownload& dsp = phyCDspRecord();
  EXPECT_EQ(dsp.numDspImages, 2u);
  EXPECT_EQ(dsp.loadType, 10u);
  EXPECT_EQ(dsp.dspImage[0].imageType, 5u);
  EXPECT_EQ(dsp.dspImage[0].mdabMask, 255u);
  EXPECT_EQ(dsp.dspImage[1].mdabMask, 256u);
  EXPECT_TRUE(log_.contains("|updateDspStruct|.mdabMask: 255, readValue: 255")) << log_.text();
  EXPECT_EQ(dsp.dspImage[0].imemSizeBytes, 24u);  // 3 words, then a fill word
  EXPECT_EQ(dsp.dspImage[0].dmemSizeBytes, 16u);  // 2 words, none
  EXPECT_EQ(dsp.dspImage[1].imemSizeBytes, 8u);
  EXPECT_EQ(dsp.dspImage[1].dmemSizeBytes, 32u);
  auto* block = static_cast<unsigned char*>(memBlockAddress(blocks_.findMemBlock(kDspBlockName)));
  const std::uint64_t base = reinterpret_cast<std::uint64_t>(block) | kBit63;
  // A part with an odd number of 8-byte words is followed by one zero word, so the next part
  // starts on a multiple of 16. Here 24 bytes plus 8 of fill lead to 32, 16 more to 48, 8 plus 8
  // to 64, and the last part ends at 96. The recorded sizes leave the fill out.
  EXPECT_EQ(dsp.dspImage[0].imemAddr, base);
  EXPECT_EQ(dsp.dspImage[0].dmemAddr, base + 32);
  EXPECT_EQ(dsp.dspImage[1].imemAddr, base + 48);
  EXPECT_EQ(dsp.dspImage[1].dmemAddr, base + 64);
  EXPECT_EQ(loadBe64(block), 0x1111111111111111u);
  EXPECT_EQ(loadBe64(block + 16), 0x3333333333333333u);
  EXPECT_EQ(loadBe64(block + 24), 0u);
  // Second word of image 0's dmem, at 32 + 8. The next check reads the fourth word of image 1's
  // dmem, at 64 + 24, so both ends of the layout are covered.
  EXPECT_EQ(loadBe64(block + 40), 0xBu);
  EXPECT_EQ(loadBe64(block + 88), 4u);

  // The DSP download TLV: header, count and type, two entries, the third all zero.
  ASSERT_EQ(phyCDspDownloadTlvFill(), kDspTlvBytes);
  const unsigned char* tlv = phyCRequestBuffer() + kInnerTlvsOffset;
  EXPECT_EQ(loadBe64(tlv), 1u);
  // The length leaves out the 16 bytes of type and length: 16 bytes of count and type fields plus
  // 3 entries of 48 make 160. Space for three entries is sent even when fewer images were read.
  EXPECT_EQ(loadBe64(tlv + 8), 160u);
  EXPECT_EQ(loadBe32(tlv + 16), 0u);
  EXPECT_EQ(loadBe32(tlv + 20), 10u);
  EXPECT_EQ(loadBe64(tlv + 24), 2u);
  for (unsigned i = 0; i < 2; ++i) {
    const unsigned char* e = tlv + 32 + 48 * i;
    EXPECT_EQ(loadBe32(e), 0u);
    EXPECT_EQ(loadBe32(e + 4), dsp.dspImage[i].imageType);
    EXPECT_EQ(loadBe64(e + 8), dsp.dspImage[i].mdabMask);
    EXPECT_EQ(loadBe64(e + 16), dsp.dspImage[i].imemAddr);
    EXPECT_EQ(loadBe64(e + 24), dsp.dspImage[i].dmemAddr);
    EXPECT_EQ(loadBe64(e + 32), dsp.dspImage[i].imemSizeBytes);
    EXPECT_EQ(loadBe64(e + 40), dsp.dspImage[i].dmemSizeBytes);
  }
  EXPECT_EQ(std::vector<unsigned char>(tlv + 128, tlv + 176), std::vector<unsigned char>(48, 0));
}

// The first part runs small broken sets that must end in a logged refusal; the later parts cover a
// block that is too small and a file lost between two readings. The count is read as hexadecimal
// like the other values, so "10" means 16 images and is refused.
TEST_F(PhyC, DspReadingRefusesWhatTheRecordOrTheBlockCannotHold) {
  struct Case {
    const char* name;
    std::string config;
    std::string imem;
    const char* line;
  } const cases[] = {
      {"no configuration", "", "1\n", "unable to open config file"},
      {"no image", "dsp_download_type 1\n", "1\n", "0 DSP images"},
      {"four images", "num_dsp_images 4\n", "1\n", "4 DSP images"},
      {"sixteen (hex 10) images", "num_dsp_images 10\n", "1\n", "16 DSP images"},
      {"a fourth image description", "num_dsp_images 1\nmdab_mask 1\nmdab_mask 2\nmdab_mask 3\nmdab_mask 4\n", "1\n",
       "more than 3 DSP images"},
      {"a key without value", "num_dsp_images\n", "1\n", "no hexadecimal value"},
      {"a decimal-looking word that is not hex", "num_dsp_images 1\n", "12g4\n", "no hexadecimal word"},
      {"a missing data file", "num_dsp_images 1\n", "", "unable to open data file"},
  };
  // Record and state survive a call, so they are forgotten before a case, and a new root keeps
  // files of the previous case from filling in for ones this case lacks.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    phyCForget();
    enbtest::TempRoot root;
    if (!c.config.empty()) root.writeFile("/dsp/dsp_load_config.txt", c.config);
    if (!c.imem.empty()) root.writeFile("/dsp/DSP_IMAGES/DSP0/imem.dat", c.imem);
    root.writeFile("/dsp/DSP_IMAGES/DSP0/dmem.dat", "1\n");
    log_.clear();
    log_.enable(LoggingUtils::LOG_STCK_CMN, LoggingUtils::LEVEL_DEBUG);
    EXPECT_EQ(phyc().procDspReading("/dsp"), GBL::RESULT_FAILURE);
    EXPECT_TRUE(log_.contains(c.line)) << log_.text();
    const auto traces = log_.traces("STCK_CMN ");
    ASSERT_FALSE(traces.empty());
    // The exit trace must be the last one, which shows that a refusal still leaves through the
    // traced end of the function. RESULT_FAILURE appears there as 1.
    EXPECT_EQ(traces.back(), "EXIT procDspReading result = 1");
  }
  // Words beyond the block (one from an earlier run that is too small).
  phyCForget();
  // The two images need 96 bytes with their fill words, while this block has room for two words.
  // The reading has to go by the size of the block it finds, not by the size it would have asked
  // for itself.
  blocks_.make(kDspBlockName, 16, 0);
  twoImages();
  log_.clear();
  EXPECT_EQ(phyc().procDspReading("/dsp"), GBL::RESULT_FAILURE);
  EXPECT_TRUE(log_.contains("do not fit")) << log_.text();

  // An image file that cannot be opened: that part's address is recorded again, its size is
  // the one of the earlier reading.
  phyCForget();
  blocks_.make(kDspBlockName, kDspBlockBytes, 0);
  twoImages();
  ASSERT_EQ(phyc().procDspReading("/dsp"), GBL::RESULT_SUCCESS) << log_.text();
  // Taken by value, because the second reading writes into the same global record and a reference
  // would compare the record with itself.
  const PhyCDspImage before = phyCDspRecord().dspImage[1];
  ASSERT_EQ(before.dmemSizeBytes, 32u);
  ASSERT_EQ(std::remove((dspDir() + "/DSP_IMAGES/DSP1/dmem.dat").c_str()), 0);
  log_.clear();
  EXPECT_EQ(phyc().procDspReading("/dsp"), GBL::RESULT_FAILURE);
  EXPECT_TRUE(log_.contains("unable to open data file")) << log_.text();
  EXPECT_EQ(phyCDspRecord().dspImage[1].dmemAddr, before.dmemAddr);
  EXPECT_EQ(phyCDspRecord().dspImage[1].dmemSizeBytes, 32u);
  EXPECT_EQ(phyCDspRecord().dspImage[1].imemSizeBytes, before.imemSizeBytes);
}

// ---- RF interface ----

TEST_F(PhyC, RfInterfaceTlvHasTheSystemPartAndOneMapPerEnabledSector) {
  std::vector<unsigned char> buffer(kRfifTlvBytes, 0);
  ASSERT_EQ(rfifTypeTlvFill(buffer.data(), 7), kRfifTlvBytes);
  EXPECT_EQ(rf_.lastCell, 7u);
  const unsigned char* t = buffer.data();
  EXPECT_EQ(loadBe64(t), 2u);
  // 1800 bytes less the 16 of type and length. The TLV is a 200-byte head followed by 4 maps of
  // 400 bytes.
  EXPECT_EQ(loadBe64(t + 8), 1784u);
  EXPECT_EQ(loadBe32(t + 16), 0u);  // lane-cpri
  EXPECT_EQ(t[20], 2);              // two enabled of three
  EXPECT_EQ(t[21], 1);
  EXPECT_EQ(t[22], 1);
  EXPECT_EQ(loadBe64(t + 24), 0xB2u);
  EXPECT_EQ(loadBe64(t + 32), 0xA1u);
  EXPECT_EQ(loadBe64(t + 40), (0x11ull << 32) | 0x23u);  // sector 0: dl 0x11, ul 0x22 + 1
  EXPECT_EQ(loadBe64(t + 48), (0x15ull << 32) | 0x27u);  // sector 1 counts although disabled
  EXPECT_EQ(loadBe64(t + 56), (0x19ull << 32) | 0x2Bu);
  EXPECT_EQ(loadBe64(t + 64), 0xC3u);
  EXPECT_EQ(loadBe64(t + 72), 0xD4u);
  // secMapCfg[1] describes list entry 2.
  const unsigned char* map1 = t + 200 + 400;
  EXPECT_EQ(map1[0], 2);
  EXPECT_EQ(map1[7], 3);  // 50 RB
  EXPECT_EQ(loadBe64(map1 + 8), 1u);
  // A map has a 16-byte head and then entries of 48 bytes, one for an antenna, so this is antenna
  // 1. Its front-end ids are the sector's ids plus the antenna number.
  const unsigned char* ant1 = map1 + 16 + 48;
  EXPECT_EQ(ant1[1], 9);   // dlfe 8 + step 1
  EXPECT_EQ(ant1[2], 0x41);  // the antenna's lane (lane-cpri)
  EXPECT_EQ(ant1[3], 10);  // ulfe 9 + step 1
  EXPECT_EQ(ant1[8], 2);   // list position
  EXPECT_EQ(loadBe64(ant1 + 32), 0x101u);
  EXPECT_EQ(loadBe64(ant1 + 40), 0x201u);
  // The trace prints time slots in hexadecimal without a prefix: 0x101 in the TLV appears as 101.
  EXPECT_TRUE(log_.contains("|rfifTypeTlvFill| pPhyRfifSecInfo->secMapCfg[1].antMap[1].dlTimeSlot: 101")) << log_.text();
  EXPECT_TRUE(log_.contains("|rfifTypeTlvFill| pPhyRfifSecInfo->secMapCfg[1].antMap[1].ulTimeSlot: 201")) << log_.text();
  EXPECT_EQ(std::vector<unsigned char>(t + 200 + 800, t + 1800), std::vector<unsigned char>(800, 0));
}

TEST_F(PhyC, RfInterfaceTlvVariations) {
  std::vector<unsigned char> buffer(kRfifTlvBytes, 0);
  // lane-204B: lanes are the sector's list position; a front-end id of 255 wraps; unknown bandwidth 255.
  rf_.rf.rmacType = GBL::DsOrvantaEnbInternal_rmac_type_lane_204B;
  // The front-end id takes one byte in the antenna entry, so antenna 1 gets 255 + 1 = 256, stored
  // as 0. This is accepted and not reported as an error.
  rf_.rf.sectorSpecificValuesList.entries[0].dlfeSectorId = 255;
  rf_.rf.downlinkBandwidth = static_cast<GBL::DsOrvantaLteTypes_channel_bandwidth_rb_e>(0);
  ASSERT_EQ(rfifTypeTlvFill(buffer.data(), 7), kRfifTlvBytes);
  EXPECT_EQ(buffer[200 + 7], 255);
  EXPECT_EQ(buffer[200 + 16 + 2], 0);       // list position 0
  EXPECT_EQ(buffer[200 + 400 + 16 + 2], 2);  // list position 2
  EXPECT_EQ(buffer[200 + 16 + 48 + 1], 0);  // 255 + 1
  // Two sectors: the alert, no offsets, the maps still written.
  std::fill(buffer.begin(), buffer.end(), 0);
  // Entries 0 and 1 remain and entry 1 is disabled, so one map is expected. The three offset words
  // are filled as a group: with fewer than three sectors they stay zero, yet the TLV keeps its
  // full length and the call succeeds.
  rf_.rf.sectorSpecificValuesList.count = 2;
  log_.clear();
  ASSERT_EQ(rfifTypeTlvFill(buffer.data(), 7), kRfifTlvBytes);
  EXPECT_TRUE(log_.contains("Alert: sector count lower than 3"));
  EXPECT_EQ(loadBe64(buffer.data() + 40), 0u);
  EXPECT_EQ(buffer[200], 2);
  // eNB state unreadable: header and system part, no maps.
  std::fill(buffer.begin(), buffer.end(), 0);
  // The eNB state matters for the maps alone. The system part is already in the buffer when
  // reading the state fails, so the enabled-sector count of 1 is there and the return value is
  // still the full length.
  state_.fail = true;
  ASSERT_EQ(rfifTypeTlvFill(buffer.data(), 7), kRfifTlvBytes);
  EXPECT_TRUE(log_.contains("|rfifTypeTlvFill|Error: couldn't get eNB state from database")) << log_.text();
  EXPECT_EQ(buffer[20], 1);
  EXPECT_EQ(std::vector<unsigned char>(buffer.begin() + 200, buffer.end()), std::vector<unsigned char>(1600, 0));
  // RF configuration unreadable: nothing.
  rf_.fail = true;
  // The state still fails here as well. A result of 0 instead of the full length shows that the RF
  // configuration is needed before anything else.
  EXPECT_EQ(rfifTypeTlvFill(buffer.data(), 7), 0u);
  EXPECT_TRUE(log_.contains("|rfifTypeTlvFill|Error: couldn't get PhyC RF config from database")) << log_.text();
}

// ---- sector configuration ----

TEST_F(PhyC, SectorTlvMapsEachSectorMemoryAtItsGoldenOffsets) {
  // One address field of a sector entry: its offset e in the entry, its distance from the sector
  // memory A, and the correction when A is not a multiple of 16. A nonzero shift marks an address
  // rounded to 16 bytes, down for -8 and up for +8. With A = 16n + 8, offset 144 - 8 gives 16(n +
  // 9), and 1612368 + 8 gives 16(n + 100774). Fields with shift 0 follow A unrounded.
  struct Golden {
    std::size_t e;
    std::uint64_t add;       // from A, for A a multiple of 16
    int shiftAt16nPlus8;     // -8, 0 or +8 when A = 16n + 8
  } const golden[] = {
      {32, 0, 0},        {40, 0, 0},        {48, 144, -8},      {56, 464, -8},      {64, 608, -8},
      {72, 1612044, 0},  {80, 1612368, 8},  {88, 1612832, 8},   {96, 752, -8},      {120, 36400, -8},
      {144, 1562288, -8}, {168, 1606704, -8}, {192, 1612976, 8}, {200, 1781376, 8}, {224, 1613120, 8},
      {248, 1633728, 8}, {272, 1654336, 8}, {296, 1674944, 8},  {320, 1716032, 8},  {344, 1762240, 8},
      {368, 1779648, 8}, {376, 3336672, 8}, {400, 3295584, 8},  {424, 3828320, 8},  {448, 4319968, 8},
      {472, 4340576, 8},
  };
  // Both alignments are needed: with A a multiple of 16 the rounding changes nothing, so a missing
  // or wrong rounding would show up in the second pass alone.
  for (unsigned offset : {0u, 8u}) {
    SCOPED_TRACE(offset);
    sectorMemories(offset);
    std::vector<unsigned char> buffer(kSectorTlvBytes, 0);
    ASSERT_EQ(phySectConfigTlvFill(buffer.data(), 7), kSectorTlvBytes);
    const unsigned char* t = buffer.data();
    EXPECT_EQ(loadBe64(t), 3u);
    EXPECT_EQ(loadBe64(t + 8), 12680u);
    // The disabled sector counts here, unlike in the RF interface TLV, where it gets no map.
    // Entries therefore follow list positions 0, 1 and 2.
    EXPECT_EQ(loadBe64(t + 16), 3u);
    for (unsigned k = 0; k < 3; ++k) {
      const unsigned char* e = t + 24 + 528 * k;
      const std::uint64_t a = reinterpret_cast<std::uint64_t>(phyCSectorMemory(k)) | kBit63;
      EXPECT_EQ(loadBe64(e), k);
      EXPECT_EQ(loadBe32(e + 8), 3u);
      EXPECT_EQ(loadBe32(e + 20), 1u);
      // One byte for a list position, highest position first: nothing for position 3, then the
      // downlink ids 8, 4 and 0. The next four bytes hold the uplink ids in the same order.
      EXPECT_EQ(std::vector<unsigned char>(e + 24, e + 28), (std::vector<unsigned char>{0, 8, 4, 0}));
      EXPECT_EQ(std::vector<unsigned char>(e + 28, e + 32), (std::vector<unsigned char>{0, 9, 5, 1}));
      for (const Golden& g : golden) {
        const std::int64_t shift = offset == 0 ? 0 : g.shiftAt16nPlus8;
        // A shift of -8 becomes a huge unsigned number, and adding it wraps modulo 2^64, which
        // subtracts 8 as intended.
        EXPECT_EQ(loadBe64(e + g.e), a + g.add + static_cast<std::uint64_t>(shift)) << g.e;
      }
      EXPECT_EQ(loadBe64(e + 104), 20u);
      EXPECT_EQ(loadBe64(e + 112), 1776u);
      EXPECT_EQ(loadBe64(e + 488), 1024u);
    }
    // The TLV has its fixed size whatever the number of sectors: 24 bytes of head and room for 24
    // entries of 528 make 12696. Unused entries must stay zero.
    EXPECT_EQ(std::vector<unsigned char>(t + 24 + 3 * 528, t + kSectorTlvBytes),
              std::vector<unsigned char>(kSectorTlvBytes - 24 - 3 * 528, 0));
  }
}

TEST_F(PhyC, SectorTlvFailsWithoutConfigurationStateOrSectorMemory) {
  std::vector<unsigned char> buffer(kSectorTlvBytes, 0);
  rf_.rf.sectorSpecificValuesList.count = 0;
  EXPECT_EQ(phySectConfigTlvFill(buffer.data(), 7), kSectorTlvBytes);  // no sector, no wait
  EXPECT_EQ(loadBe64(buffer.data() + 16), 0u);
  rf_.rf.sectorSpecificValuesList.count = 1;
  // With a sector in the list its memory is required. The wait for it gives up after the
  // configured attempts and returns 0, so a sector memory that is not set up cannot block the
  // caller forever.
  EXPECT_EQ(phySectConfigTlvFill(buffer.data(), 7), 0u);  // sector memory never set up: bounded
  EXPECT_TRUE(log_.contains("sector 0 memory not set up"));
  // The memories are set up before the read failures are tried, so that a return of 0 is due to
  // the failing read and not to the missing memory.
  sectorMemories(0);
  state_.fail = true;
  EXPECT_EQ(phySectConfigTlvFill(buffer.data(), 7), 0u);
  EXPECT_TRUE(log_.contains("|phySectConfigTlvFill|Error: couldn't get eNB state from database")) << log_.text();
  state_.fail = false;
  rf_.fail = true;
  EXPECT_EQ(phySectConfigTlvFill(buffer.data(), 7), 0u);
  EXPECT_TRUE(log_.contains("|phySectConfigTlvFill|Error: couldn't get PhyC RF config from database")) << log_.text();
}

// ---- the exchange ----

TEST_F(PhyC, TheRequestIs14816BytesWithItsPresenceWordsAndWaitsBoundedForTheArea) {
  twoImages();
  ASSERT_EQ(phyc().procDspReading("/dsp"), GBL::RESULT_SUCCESS);
  sectorMemories(0);
  EXPECT_EQ(phyc().sendPhyInitReq(), GBL::RESULT_FAILURE);  // no request area yet
  EXPECT_TRUE(log_.contains("no PHY controller request area"));
  unsigned char* block = blocks_.make(kPhyCBlockName, kPhyCBlockBytes, 0);
  // A pattern that differs from the zeros of the request, so the check behind the last request
  // byte can tell whether the copy went too far.
  std::memset(block, 0xEE, kPhyCBlockBytes);
  phyCState().requestArea.store(block);
  phyCState().responseArea.store(block + kPhyCAreaBytes);
  log_.enable(LoggingUtils::LOG_FRM_CMN, LoggingUtils::LEVEL_DEBUG);
  ASSERT_EQ(phyc().sendPhyInitReq(), GBL::RESULT_SUCCESS);
  // The buffer is cleared and the request copied with the common memory fill and copy.
  const auto common = log_.traces("FRM_CMN  ");
  EXPECT_NE(std::find(common.begin(), common.end(), "ENTER cmnMemSet mem = P, value = 0, size = 16384"), common.end());
  // 14800 is the request of 14816 bytes without its first 16. Those hold the two presence words,
  // which are stored apart from the copy so that the reader does not see them set before the rest
  // is in place.
  EXPECT_NE(std::find(common.begin(), common.end(), "ENTER cmnMemCopy dstptr = P, srcptr = P, size = 14800"),
            common.end());
  EXPECT_EQ(rf_.lastCell, 7u);
  EXPECT_EQ(loadBe64(block), 1u);
  EXPECT_EQ(loadBe64(block + 8), 1u);
  EXPECT_EQ(loadBe32(block + 16), 1u);
  EXPECT_EQ(loadBe32(block + 20), 0u);
  EXPECT_EQ(loadBe64(block + 128), 1u);
  // Length of the three inner TLVs: 176 + 1800 + 12696 = 14672. They follow one another without a
  // gap, which puts their types at 144, 320 and 2120.
  EXPECT_EQ(loadBe64(block + 136), 14672u);
  EXPECT_EQ(loadBe64(block + 144), 1u);
  EXPECT_EQ(loadBe64(block + 320), 2u);
  EXPECT_EQ(loadBe64(block + 2120), 3u);
  EXPECT_EQ(block[14815], 0);     // the last byte of the request
  EXPECT_EQ(block[14816], 0xEE);  // the rest of the area keeps what it held
  // Without a cell nothing is written.
  cells_.none = true;
  // The request sent before left 0 in this byte, the top byte of a big-endian 1. A different value
  // is needed to notice that a further request was written.
  block[0] = 0x55;
  EXPECT_EQ(phyc().sendPhyInitReq(), GBL::RESULT_FAILURE);
  EXPECT_EQ(block[0], 0x55);
}

TEST_F(PhyC, ResponsesAreHandledOnceAndOnlyAGoodCrcAsksForTheStatus) {
  unsigned char* block = blocks_.make(kPhyCBlockName, kPhyCBlockBytes, 0);
  unsigned char* rsp = block + kPhyCAreaBytes;
  phyCState().responseArea.store(rsp);
  // Writes the five fields that decide the outcome: both presence words, the outer message type,
  // the type of the first inner TLV and the CRC result. Setting them all each time keeps a case
  // from depending on what the previous one left or consumed.
  auto respond = [&](std::uint64_t w0, std::uint64_t w8, std::uint64_t outer, std::uint64_t inner, std::uint32_t crc) {
    octeon::storeBe64(rsp, w0);
    octeon::storeBe64(rsp + 8, w8);
    octeon::storeBe64(rsp + 128, outer);
    octeon::storeBe64(rsp + 144, inner);
    octeon::storeBe32(rsp + 164, crc);
  };
  // A message is there when both presence words are set. One whose outer type is not 2 is logged
  // and left in place, still with success. A response is consumed whether it turns out good or
  // bad, so a bad one is not handled again at the next poll. CRC result 2 is the good one and
  // leads to one status request.
  struct Case {
    const char* name;
    std::uint64_t w0, w8, outer, inner;
    std::uint32_t crc;
    GBL::CmnResult result;
    std::size_t statusRequests;
    bool consumed;
    const char* line;
  } const cases[] = {
      {"no message", 1, 0, 2, 1, 2, GBL::RESULT_SUCCESS, 0, false, nullptr},
      {"not a response", 1, 1, 1, 1, 2, GBL::RESULT_SUCCESS, 0, false, "|rxHandler|PHYC_C0: Got message (0x7901)"},
      {"good", 1, 1, 2, 1, 2, GBL::RESULT_SUCCESS, 1, true, "|handlePhyInitRsp|Got PHY-INIT response"},
      {"bad CRC", 1, 1, 2, 1, 1, GBL::RESULT_FAILURE, 0, true,
       "|handlePhyInitRsp|PHY-INT response CRC failed, crcRslt: 1"},
      {"wrong first TLV", 1, 1, 2, 3, 2, GBL::RESULT_FAILURE, 0, true, "|handlePhyInitRsp|Got PHY-INIT response"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    link_.statusFrom.clear();
    log_.clear();
    respond(c.w0, c.w8, c.outer, c.inner, c.crc);
    EXPECT_EQ(phyc().handlePhyInitRsp(), c.result);
    EXPECT_EQ(link_.statusFrom.size(), c.statusRequests);
    if (c.statusRequests) {
      EXPECT_EQ(link_.statusFrom[0], GBL::ChannelId_stackManager);
    }
    EXPECT_EQ(loadBe64(rsp) == 0 && loadBe64(rsp + 8) == 0, c.consumed);
    if (c.line == nullptr) {
      // A poll that finds no message must stay silent and still report success.
      EXPECT_EQ(log_.text(), "");
    } else {
      EXPECT_TRUE(log_.contains(c.line)) << log_.text();
    }
  }
  // The loop's last case consumed its message, so a good one is written again. It must still end
  // in failure when the status request cannot be sent.
  respond(1, 1, 2, 1, 2);
  link_.fail = true;
  EXPECT_EQ(phyc().handlePhyInitRsp(), GBL::RESULT_FAILURE);
  EXPECT_TRUE(log_.contains("|handlePhyInitRsp|sendStatusReq failed")) << log_.text();
}

TEST_F(PhyC, SectorMemoryIsZeroedFoundOrMadeAndRefusedOutsideFourSectors) {
  // Sector IDs run from 0 to 3, so 4 is the first one refused, with a null pointer and an error
  // line.
  EXPECT_EQ(allocateSectorMemory(4), nullptr);
  EXPECT_TRUE(log_.contains("Error: allocation failed for sector ID : 4"));
}

// ---- radio configuration ----

class Radio : public ::testing::Test {
 public:
  // Sets a complete FDD configuration in which -1 marks an optional value as not set. It is also
  // called directly to start a case afresh. The members are public because the case functions
  // reach them through a Radio reference, which protected access would not allow.
  void SetUp() override {
    auto& r = record_.radio;
    std::strcpy(r.registersInitFilePath, "/etc/rf/init.txt");
    r.duplexMode = static_cast<GBL::DsOrvantaLteTypes_duplex_mode_e>(0);
    r.downlinkEarfcn = 1300;
    r.atten1 = 10;
    r.atten2 = 11;
    r.gain1 = 60;
    r.gain2 = 61;
    r.pwmRegHigh = -1;
    r.pwmRegLow = -1;
    r.dacOffset = -1;
  }
  // The values end in a newline, as the tool prints them. The option list must carry them without
  // it.
  void allOffsets() { env_.values = {{"tx1_i_offset", "12\n"}, {"tx1_q_offset", "-3\n"}, {"tx2_i_offset", "0\n"}, {"tx2_q_offset", "7\n"}}; }

  RadioRecord record_;
  GBL::ScopedOverride useRecord_{DatastoreGen::DDOrvantaEnbCellConfigInterface::get(), record_};
  CellIds cells_;
  GBL::ScopedOverride useCells_{DatastoreGen::DDOrvantaEnbS1ConfigInterface::get(), cells_};
  RecordingDriver driver_;
  GBL::ScopedOverride useDriver_{RadioDriverInterface::get(), driver_};
  FakeBootEnvironment env_;
  GBL::ScopedOverride useEnv_{BootEnvironmentInterface::get(), env_};
  enbtest::LogCapture log_;
};

TEST_F(Radio, TheOptionListFollowsTheConfiguration) {
  using Words = std::vector<std::string>;
  // The part common to all cases, 19 words. EARFCN 1300 lies 100 channels of 0.1 MHz above the
  // start of band 3, giving 1805 + 10 = 1815.0 MHz down and 1710 + 10 = 1720.0 MHz up.
  const Words base = {"", "if", "/etc/rf/init.txt", "d", "1815.0", "u", "1720.0", "a", "1", "10", "a", "2", "11",
                      "g", "1", "60", "g", "2", "61"};
  // change edits the fixture before the call and tail is what must follow the common words. An
  // optional group is given whole or not at all: PWM needs both values, and one missing or
  // unreadable offset drops all four. Hexadecimal offsets need the 0x prefix and at least one
  // digit, and are passed on as written.
  struct Case {
    const char* name;
    void (*change)(Radio&);
    Words tail;
  } const cases[] = {
      {"FDD 1300, nothing optional", [](Radio&) {}, {"q"}},
      {"PWM high only", [](Radio& t) { t.record_.radio.pwmRegHigh = 100; }, {"q"}},
      {"PWM both", [](Radio& t) { t.record_.radio.pwmRegHigh = 100; t.record_.radio.pwmRegLow = 50; },
       {"pwmhightime", "100", "pwmlowtime", "50", "pwmenable", "q"}},
      {"all four offsets", [](Radio& t) { t.allOffsets(); }, {"iqoffset", "12", "-3", "0", "7", "q"}},
      {"tx2_q_offset missing", [](Radio& t) { t.allOffsets(); t.env_.values.erase("tx2_q_offset"); }, {"q"}},
      {"offsets as the EEPROM export writes them",
       [](Radio& t) { t.allOffsets(); t.env_.values["tx1_q_offset"] = "0x1f\n"; t.env_.values["tx2_i_offset"] = "0XA0\n"; },
       {"iqoffset", "12", "0x1f", "0XA0", "7", "q"}},
      {"an offset that is no number", [](Radio& t) { t.allOffsets(); t.env_.values["tx1_q_offset"] = "1f\n"; }, {"q"}},
      {"a prefix without digits", [](Radio& t) { t.allOffsets(); t.env_.values["tx1_q_offset"] = "0x\n"; }, {"q"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Undoes the change of the previous case. SetUp does not touch the boot environment values, so
    // they are cleared separately.
    SetUp();
    env_.values.clear();
    c.change(*this);
    ASSERT_EQ(configureRadio(), GBL::RESULT_SUCCESS) << log_.text();
    Words expected = base;
    expected.insert(expected.end(), c.tail.begin(), c.tail.end());
    EXPECT_EQ(driver_.options, expected);
  }
  // Both optional groups: 30 entries, "iqoffset" at 24, "q" at 29.
  record_.radio.pwmRegHigh = 1;
  record_.radio.pwmRegLow = 2;
  allOffsets();
  ASSERT_EQ(configureRadio(), GBL::RESULT_SUCCESS);
  // 19 common words and 5 for PWM put "iqoffset" at 24; its four values take 25 to 28 and "q" ends
  // the list at 29.
  ASSERT_EQ(driver_.options.size(), 30u);
  EXPECT_EQ(driver_.options[24], "iqoffset");
  EXPECT_EQ(driver_.options[29], "q");
  EXPECT_TRUE(driver_.dac.empty());
}

TEST_F(Radio, TddPathLengthsAndTheDac) {
  record_.radio.duplexMode = static_cast<GBL::DsOrvantaLteTypes_duplex_mode_e>(1);
  record_.radio.downlinkEarfcn = 38000;
  record_.radio.dacOffset = 2047;
  ASSERT_EQ(configureRadio(), GBL::RESULT_SUCCESS);
  // In TDD both directions share one frequency: channel 38000 is 250 steps of 0.1 MHz above the
  // start of band 38, 2570 + 25 = 2595.0 MHz.
  EXPECT_EQ(driver_.options[4], "2595.0");
  EXPECT_EQ(driver_.options[6], "2595.0");
  EXPECT_EQ(driver_.dac, (std::vector<std::pair<int, int>>{{2, 2047}}));
  EXPECT_TRUE(log_.contains("|configureRadio|DAC offset successfully configured (2047)")) << log_.text();
  // 49 characters is the longest path accepted. One more must be refused before the driver is
  // called, which the emptied option list shows afterwards.
  const std::string path49(49, 'p');
  std::strcpy(record_.radio.registersInitFilePath, path49.c_str());
  ASSERT_EQ(configureRadio(), GBL::RESULT_SUCCESS);
  EXPECT_EQ(driver_.options[2], path49);
  std::strcpy(record_.radio.registersInitFilePath, (path49 + "p").c_str());
  driver_.options.clear();
  EXPECT_EQ(configureRadio(), GBL::RESULT_FAILURE);
  EXPECT_TRUE(log_.contains("|configureRadio|Could not write file name")) << log_.text();
  EXPECT_TRUE(driver_.options.empty());
  // A valid path again, so that the next failure comes from the driver's result and not from the
  // file name.
  std::strcpy(record_.radio.registersInitFilePath, "/x");
  driver_.driverResult = 2;
  EXPECT_EQ(configureRadio(), GBL::RESULT_FAILURE);
  EXPECT_TRUE(log_.contains("|configureRadio|Call to ::rfic_drv_io() failed")) << log_.text();
  cells_.none = true;
  EXPECT_EQ(configureRadio(), GBL::RESULT_FAILURE);
  EXPECT_TRUE(log_.contains("|configureRadio|Failed to get default cellId")) << log_.text();
}

// An uplink channel beyond 16 bits is in no band of the table, not the channel of its low
// 16 bits: FDD 67111 (+ 18000 = 85111) would have tuned the radio to band 3's 1842.5 MHz.
TEST_F(Radio, AnUplinkChannelBeyondSixteenBitsIsNotTuned) {
  // The second row is the smallest uplink channel that no longer fits 16 bits: 47536 + 18000 =
  // 65536. In TDD nothing is added to the channel, and the low 16 bits of 103536 are 38000, a
  // valid band 38 channel that must not be used in its place.
  const struct {
    bool tdd;
    std::uint32_t downlink;
    const char* line;
  } cases[] = {
      {false, 67111, "|configureRadio|Failed to convert EARFCNUL 85111 to FrequencyInfo"},
      {false, 47536, "|configureRadio|Failed to convert EARFCNUL 65536 to FrequencyInfo"},
      {true, 65536 + 38000, "|configureRadio|Failed to convert EARFCNUL 103536 to FrequencyInfo"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.downlink);
    record_.radio.duplexMode = static_cast<GBL::DsOrvantaLteTypes_duplex_mode_e>(c.tdd ? 1 : 0);
    record_.radio.downlinkEarfcn = c.downlink;
    driver_.options.clear();
    EXPECT_EQ(configureRadio(), GBL::RESULT_FAILURE);
    EXPECT_TRUE(driver_.options.empty());
    EXPECT_TRUE(log_.contains(c.line)) << log_.text();
  }
}

TEST(BootEnvironment, TheToolBelowTheRootPrintsTheValue) {
  enbtest::TempRoot root;
  // For another name the script prints nothing and exits with a nonzero status, which read has to
  // report as false.
  root.writeFile("/usr/sbin/fprintenv", "#!/bin/sh\n[ \"$1\" = tx1_i_offset ] && echo 42\n");
  ASSERT_EQ(std::system(("chmod +x '" + root.path() + "/usr/sbin/fprintenv'").c_str()), 0);
  BootEnvironmentProd env;
  std::string line;
  ASSERT_TRUE(env.read("tx1_i_offset", line));
  // The newline stays in the value; removing it is left to the caller.
  EXPECT_EQ(line, "42\n");
  EXPECT_FALSE(env.read("tx2_q_offset", line));
}

}  // namespace
