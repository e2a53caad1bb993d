// An SN status enquiry that comes again to a source that forwards already (late, or delivered
// twice): it is answered, the UE goes on forwarding, and each DRB keeps the forwarding it had;
// a DRB the repeat names for the first time does not start forwarding.

#include <string>
#include <vector>

#include "upcore/pdcp/Handover.h"
#include "upcore/pdcp/PdcpEntries.h"
#include "upcore/pdcp/tests/PdcpFixture.h"

namespace {

using namespace pdcptest;
using namespace upcore;
using upcoretest::BearerConf;

constexpr std::uint16_t kSource = 2;

class RepeatedEnquiryTest : public PdcpFixture {
 protected:
  // DRB 1 (AM, QCI 9) and DRB 2 (AM, QCI 8).
  void setUpSource() {
    BearerConf first, second;
    second.rbId = 2;
    second.qci = 8;
    setUpUe(kSource, {first, second});
  }
  void enquire(const std::vector<std::pair<std::uint8_t, std::uint8_t>>& entries) {
    auto e = upcoretest::snEnquiry(kSource, entries);
    fn_pdcpDataFwdSNEnquiryProc(e.data(), e.size());
  }
  void switchForwarding(const std::vector<upcoretest::FwdIndEntry>& entries) {
    auto f = upcoretest::fwdInd(kSource, entries);
    fn_pdcpDataFwdIndProc(f.data(), f.size());
  }
  void newDl(std::uint8_t rb, const Bytes& s) {
    gtp_send_dl_data_to_pdcp(pdcpDataIndKey(kSource, rb, static_cast<std::uint16_t>(s.size())), s.data());
  }
};

TEST_F(RepeatedEnquiryTest, AForwardingSourceAskedAgainAnswersAndKeepsEachDrbsForwarding) {
  struct Case {
    const char* name;
    std::uint8_t dl1, ul1;  // DRB 1's forwarding as the switch set it; DRB 2 forwards nothing
    bool switchNamesDrb2;   // with no forwarding, or not at all
  };
  const Case cases[] = {
      {"DRB 1 forwards both ways", 1, 1, true},
      {"DRB 1 forwards its downlink only, the repeat asks its uplink too", 1, 0, true},
      {"the switch names DRB 1 only", 1, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setUpSource();
    enquire({{1, c.ul1}});
    ASSERT_EQ(ue(kSource).eHoStatus, 1u);
    std::vector<upcoretest::FwdIndEntry> switched{{1, c.dl1, c.ul1}};
    if (c.switchNamesDrb2) switched.push_back({2, 0, 0});
    switchForwarding(switched);
    ASSERT_EQ(ue(kSource).eHoStatus, 2u);
    cellcore_.posted.clear();
    lines_.clear();

    enquire({{1, 1}, {2, 1}});  // DRB 2 is named for the first time

    EXPECT_EQ(cellcore_.of(PdcpDataFwdSNResponse).size(), 1u) << "the repeat is answered";
    EXPECT_TRUE(lines_.has("PdcpDataFwdSNEnquiry: UE 2 forwards already: its SN status answered, the forwarding "
                           "goes on\n"));
    EXPECT_EQ(ue(kSource).eHoStatus, 2u) << "still forwarding";
    EXPECT_EQ(drb(kSource, 1).dlForwarding, c.dl1 == 1);
    EXPECT_EQ(drb(kSource, 1).ulForwarding, c.ul1 == 1);
    EXPECT_FALSE(drb(kSource, 2).dlForwarding) << "named anew, not switched";
    EXPECT_FALSE(drb(kSource, 2).ulForwarding);

    // New downlink goes to the target on DRB 1 and nowhere on DRB 2.
    gtpu_.fwd.clear();
    newDl(1, Bytes(10, 0x31));
    newDl(2, Bytes(10, 0x32));
    ASSERT_EQ(gtpu_.fwd.size(), 1u);
    EXPECT_EQ(gtpu_.fwd[0].key, fwdDescriptor(kSource, 1, false, kNoSn, 10));
    EXPECT_TRUE(core2_.drainDl(drb(kSource, 1).dlQueue).empty());
    EXPECT_TRUE(core2_.drainDl(drb(kSource, 2).dlQueue).empty());
    fn_ReleaseCallResource(kSource);
  }
}

// The first enquiry of a UE in normal operation is no repeat: the UE stores, its DRBs wait for
// the forwarding switch, no repeat line.
TEST_F(RepeatedEnquiryTest, TheFirstEnquiryTakesTheUeToStoringWithoutTheRepeatsLine) {
  setUpSource();
  enquire({{1, 1}, {2, 0}});
  EXPECT_EQ(cellcore_.of(PdcpDataFwdSNResponse).size(), 1u);
  EXPECT_EQ(ue(kSource).eHoStatus, 1u);
  for (std::uint8_t rb : {1, 2}) {
    EXPECT_FALSE(drb(kSource, rb).dlForwarding) << int{rb};
    EXPECT_FALSE(drb(kSource, rb).ulForwarding) << int{rb};
  }
  for (const std::string& l : lines_.all()) EXPECT_EQ(l.find("forwards already"), std::string::npos) << l;
}

}  // namespace
