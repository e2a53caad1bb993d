// The five request schemas of StackRrcUserPB: each registered under its bare name with the
// descriptor protoc writes on its own and the known serialised sizes; the published byte
// examples; the checking parse refusing missing required fields (at any depth) and
// enumeration values outside their range, and keeping unknown fields.

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "rrcuserCellConfig.pb.h"
#include "rrcuserCommon.pb.h"
#include "rrcuserConnection.pb.h"
#include "rrcuserLocal.pb.h"
#include "rrcuserPeerMsg.pb.h"

namespace {

namespace PB = StackRrcUserPB;
using google::protobuf::FileDescriptorProto;

// Taking ints lets a braced list hold bytes above 0x7F without a narrowing error. Each value is
// cut to its low eight bits and appended as a char, so a 0 stays a byte of the string instead of
// ending it.
std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out += static_cast<char>(v);
  return out;
}

// A missing file gives empty text, which parses as an empty set, so the EXPECT here passes.
// Anything but exactly one file in the set then yields an empty descriptor, and it is the caller's
// comparison that fails.
FileDescriptorProto fromProtoc(const std::string& name) {
  std::ifstream in(std::string(RRCUSER_DESCRIPTOR_DIR) + "/" + name + ".desc", std::ios::binary);
  std::stringstream raw;
  raw << in.rdbuf();
  google::protobuf::FileDescriptorSet set;
  EXPECT_TRUE(set.ParseFromString(raw.str())) << name;
  FileDescriptorProto file = set.file_size() == 1 ? set.file(0) : FileDescriptorProto();
  // CopyTo writes no json_name, so the ones protoc puts into a descriptor set would make each
  // field differ. Only the fields of top-level messages are cleared; a nested message type would
  // keep its own.
  for (auto& message : *file.mutable_message_type()) {
    for (auto& field : *message.mutable_field()) field.clear_json_name();  // descriptor sets only
  }
  return file;
}

TEST(RrcUserSchemas, RegisterUnderTheirBareNamesWithProtocsDescriptorsOfTheKnownSizes) {
  struct Schema {
    const google::protobuf::FileDescriptor* file;
    const char* name;
    std::size_t size;
    int dependencies;
  } const schemas[] = {
      {PB::RrcDimConfig::descriptor()->file(), "rrcuserCommon", 2291, 1},
      // Imports only the common file: none of rrcuserCommon's types is used (the messages
      // and their wire encoding are those of the schema that imported it too).
      {PB::PagingSysMod::descriptor()->file(), "rrcuserPeerMsg", 1451, 1},
      {PB::PdcpSetupReq::descriptor()->file(), "rrcuserLocal", 5052, 2},
      {PB::StackRrcUser_deleteContext::descriptor()->file(), "rrcuserConnection", 1312, 2},
      {PB::CellSetupReq::descriptor()->file(), "rrcuserCellConfig", 112, 0},
  };
  for (const Schema& s : schemas) {
    SCOPED_TRACE(s.name);
    FileDescriptorProto compiledIn;
    s.file->CopyTo(&compiledIn);
    EXPECT_EQ(compiledIn.name(), std::string(s.name) + ".proto");
    EXPECT_EQ(compiledIn.package(), "StackRrcUserPB");
    EXPECT_EQ(compiledIn.dependency_size(), s.dependencies);
    EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(fromProtoc(s.name), compiledIn));
    // The comparison above holds whenever protoc and the compiled-in code agree, even after both
    // have changed with the schema. The fixed size catches an edit that changes the length of the
    // descriptor.
    EXPECT_EQ(compiledIn.ByteSizeLong(), s.size);
  }
  // index() is the zero-based place among the file's top-level messages, so 30 is the 31st. A
  // message inserted or moved ahead of it shifts the number.
  EXPECT_EQ(PB::StackRrcUser_rlcReEstReq::descriptor()->index(), 30);
  EXPECT_EQ(PB::RrcDynamicConfig::descriptor()->index(), 9);
}

TEST(RrcUserSchemas, WriteThePublishedByteExamples) {
  PB::RrcDimConfig dim;
  // Setting a field to 0 by reflection still marks it as present, so it is written. A
  // default-constructed message would serialise to nothing.
  for (const char* f : {"srPucchResourceIndex", "srConfigIndex", "cqiPucchResourceIndex", "cqiPmiConfigIndex",
                        "srsConfigIndex", "transmissionComb", "cyclicShift"}) {
    dim.GetReflection()->SetUInt32(&dim, dim.GetDescriptor()->FindFieldByName(f), 0);
  }
  // A tag byte is the field number times eight plus the wire type, and a varint has wire type 0.
  // Fields 1 to 7 therefore start with 0x08, 0x10 and so on up to 0x38, each followed by its zero.
  EXPECT_EQ(dim.SerializeAsString(), bytes({8, 0, 0x10, 0, 0x18, 0, 0x20, 0, 0x28, 0, 0x30, 0, 0x38, 0}));
  PB::PagingSysMod sysMod;
  sysMod.set_channelid(5);
  EXPECT_EQ(sysMod.SerializeAsString(), bytes({8, 5}));
  PB::StackRrcUser_pdcpDataFwdResumeInd resume;
  resume.set_channelid(3);
  resume.set_ueidx(5);
  EXPECT_EQ(resume.SerializeAsString(), bytes({8, 3, 0x10, 5}));
  PB::StackRrcUser_deleteContext context;
  context.set_channelid(12);
  context.set_crnti(0x1234);
  // Only channelId is compared here; the bytes of the C-RNTI that follow are cut off.
  EXPECT_EQ(context.SerializeAsString().substr(0, 2), bytes({8, 12}));

  PB::CellSetupReq minusOne;
  minusOne.set_channelid(-1);
  const std::string wire = minusOne.SerializeAsString();
  // A negative int32 is sign-extended to 64 bits before it is written, so -1 takes ten varint
  // bytes: nine of 0xFF carry 63 bits and the last 1 carries the remaining one.
  EXPECT_EQ(wire, bytes({8, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 1}));
  PB::CellSetupReq back;
  ASSERT_TRUE(back.ParseFromString(wire));
  EXPECT_EQ(back.channelid(), -1);
  PB::PdcpSetupReq asUnsigned;  // the same varint in a uint32 channelId
  ASSERT_TRUE(asUnsigned.ParseFromString(wire + bytes({0x10, 1, 0x18, 2})));
  // A uint32 field keeps the low 32 bits of the ten-byte varint, so the -1 of the other message
  // reads as 4294967295 and the parse does not fail on the excess bits.
  EXPECT_EQ(asUnsigned.channelid(), 4294967295u);
}

// One instance per message type gives the table below plain function pointers of a single type.
// The message is new on each call, so no field set by an earlier row can satisfy a required one.
template <class Message>
bool parses(const std::string& wire) {
  Message m;
  return m.ParseFromString(wire);
}

TEST(RrcUserSchemas, TheCheckingParseRefusesMissingFieldsAndValuesOutsideTheirEnumerations) {
  const std::string ueCfg = bytes({8, 6, 0x10, 4});  // ueConfig_config4, ueDef2_3
  // Nested rows read by tag and length. In "paging record without choice", 0x12 4 opens field 2
  // with four bytes: 0x0A 0 is an empty message in its field 1, and 0x10 0 sets its field 2. The
  // outer fields are all there, so the refusal comes from inside the record.
  struct Case {
    const char* name;
    bool (*parse)(const std::string&);
    std::string wire;
    bool accepted;
  } const cases[] = {
      {"PagingSysMod empty", parses<PB::PagingSysMod>, "", false},
      {"RrcUeCfg 6/4", parses<PB::RrcUeCfg>, ueCfg, true},
      {"RrcUeCfg ueConfig 0", parses<PB::RrcUeCfg>, bytes({8, 0, 0x10, 4}), false},
      {"RrcUeCfg ueConfig 7", parses<PB::RrcUeCfg>, bytes({8, 7, 0x10, 4}), false},
      {"RrcUeCfg ueDef2 5", parses<PB::RrcUeCfg>, bytes({8, 6, 0x10, 5}), false},
      {"report mode none", parses<PB::RrcAperiodicReportInfo>, bytes({8, 1, 0x10, 2, 0x18, 0}), true},
      {"report mode 6", parses<PB::RrcAperiodicReportInfo>, bytes({8, 1, 0x10, 2, 0x18, 6}), false},
      {"algorithms invalid (3)", parses<PB::UeSecurityInfo>, bytes({8, 3, 0x10, 3, 0x1A, 0}), true},
      {"algorithm 4", parses<PB::UeSecurityInfo>, bytes({8, 4, 0x10, 3, 0x1A, 0}), false},
      {"measurement list with only its count", parses<PB::RrcMeasInfoList>, bytes({0x10, 0}), true},
      {"paging without records", parses<PB::StackRrcUser_paging>, bytes({8, 1, 0x18, 2}), true},
      {"paging record without choice", parses<PB::StackRrcUser_paging>,
       bytes({8, 1, 0x12, 4, 0x0A, 0, 0x10, 0, 0x18, 2}), false},
      {"paging imsi without val", parses<PB::StackRrcUser_paging>,
       bytes({8, 1, 0x12, 8, 0x0A, 4, 8, 0, 0x12, 0, 0x10, 0, 0x18, 2}), false},
      {"dlInfoTx srb 3", parses<PB::StackRrcUser_dlInfoTx>,
       bytes({8, 1, 0x10, 2, 0x18, 3, 0x20, 3, 0x28, 0, 0x32, 4, 8, 0, 0x12, 0}), false},
      {"dlInfoTx srb 2", parses<PB::StackRrcUser_dlInfoTx>,
       bytes({8, 1, 0x10, 2, 0x18, 3, 0x20, 2, 0x28, 0, 0x32, 4, 8, 0, 0x12, 0}), true},
      {"release cause 0", parses<PB::StackRrcUser_connRelease>, bytes({8, 1, 0x10, 2, 0x18, 3, 0x20, 5, 0x28, 0}), false},
      {"release cause 3", parses<PB::StackRrcUser_connRelease>, bytes({8, 1, 0x10, 2, 0x18, 3, 0x20, 5, 0x28, 3}), false},
      {"release cause 2", parses<PB::StackRrcUser_connRelease>, bytes({8, 1, 0x10, 2, 0x18, 3, 0x20, 5, 0x28, 2}), true},
      {"deleteContext without crnti", parses<PB::StackRrcUser_deleteContext>, bytes({8, 1}), false},
      {"release list count 0", parses<PB::RrcReleaseList>, bytes({8, 0}), true},
      {"release list count 2, one entry", parses<PB::RrcReleaseList>, bytes({8, 2, 0x12, 4, 8, 1, 0x10, 3}), true},
      {"release list without count", parses<PB::RrcReleaseList>, bytes({0x12, 4, 8, 1, 0x10, 3}), false},
      {"slice scheduling type 0", parses<PB::StackRrcSubProfileTable>, bytes({8, 0}), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.parse(c.wire), c.accepted) << c.name;
  }
}

TEST(RrcUserSchemas, KeepUnknownFieldsAndTheOutOfRangeEnumerationAsOneAndWritePackedListsUnpacked) {
  PB::StackRrcUser_connReject reject;
  // The last pair, 0x48 7, is field 9 (9 times 8) with value 7, which the schema does not know.
  // Unknown fields are serialised after the known ones, so it has to stand last for the output to
  // equal the input byte for byte.
  const std::string wire = bytes({8, 1, 0x10, 2, 0x18, 3, 0x22, 4, 8, 1, 0x12, 0, 0x48, 7});
  ASSERT_TRUE(reject.ParseFromString(wire));
  EXPECT_EQ(reject.SerializeAsString(), wire);  // field 9 written back after msg3

  PB::StackRrcUser_dlInfoTx dl;
  // Field 4 alone, with value 3. Other required fields are absent too, so the failed parse proves
  // nothing about the enumeration; the next four checks do. The value lands among the unknown
  // fields, the field counts as unset and its getter gives the default.
  EXPECT_FALSE(dl.ParseFromString(bytes({0x20, 3})));
  EXPECT_FALSE(dl.has_srb());
  EXPECT_EQ(dl.srb(), PB::stackSrb_1);
  ASSERT_EQ(dl.GetReflection()->GetUnknownFields(dl).field_count(), 1);
  EXPECT_EQ(dl.GetReflection()->GetUnknownFields(dl).field(0).varint(), 3u);

  PB::StackRrcSubProfileTable packed, unpacked;
  // Fields 1 to 7, shared by both inputs. They differ only in field 8: 0x42 2 announces two packed
  // bytes, while 0x40 stands before each value on its own. The parser takes either form, and the
  // serialiser writes the second.
  const std::string head = bytes({8, 1, 0x10, 0, 0x18, 0, 0x20, 2, 0x28, 0, 0x30, 0, 0x38, 2});
  ASSERT_TRUE(packed.ParseFromString(head + bytes({0x42, 2, 0x11, 0x22})));
  ASSERT_TRUE(unpacked.ParseFromString(head + bytes({0x40, 0x11, 0x40, 0x22})));
  EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(packed, unpacked));
  EXPECT_EQ(packed.SerializeAsString(), head + bytes({0x40, 0x11, 0x40, 0x22}));

  // Getters of unset enumeration fields return the schema's default, so a reader that does not ask
  // has_ first gets these values.
  PB::StackRrcVyreRoutingInfo fresh;
  EXPECT_EQ(fresh.defaultdlschedtype(), PB::sliceSched_rr);
  PB::StackRrcUser_connRelease release;
  EXPECT_EQ(release.cause(), PB::RrcReleaseCause_loadBalancingTauRequired);
}

}  // namespace
