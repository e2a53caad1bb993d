// The common broker schema: its shape (checked against protoc's own descriptor and the
// known size of the schema's serialised descriptor), the wire forms of the published
// examples, round trips of every message, and refusal of malformed or truncated input.

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "application/networkbuffer/module/common.pb.h"

namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::FileDescriptor;
using google::protobuf::FileDescriptorProto;
using google::protobuf::Message;

const FileDescriptor* commonFile() { return NETWORKBUFFER::RrcErbCfg::descriptor()->file(); }

std::string hex(std::string const& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    if (!out.empty()) out += ' ';
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string bytesOf(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out += static_cast<char>(v);
  return out;
}

void clearJsonNames(FileDescriptorProto& file) {
  for (auto& message : *file.mutable_message_type()) {
    for (auto& field : *message.mutable_field()) field.clear_json_name();
  }
}

TEST(CommonSchema, SerialisedDescriptorHasTheSizeProtocGivesAndTheKnown9736Bytes) {
  FileDescriptorProto compiledIn;
  commonFile()->CopyTo(&compiledIn);
  EXPECT_EQ(compiledIn.name(), "common.proto");
  EXPECT_EQ(compiledIn.package(), "NETWORKBUFFER");
  EXPECT_EQ(compiledIn.dependency_size(), 0);

  // protoc run on its own at build time, independently of the generated C++ code.
  std::ifstream in(NB_DESCRIPTOR_SET, std::ios::binary);
  ASSERT_TRUE(in) << NB_DESCRIPTOR_SET;
  std::stringstream raw;
  raw << in.rdbuf();
  google::protobuf::FileDescriptorSet set;
  ASSERT_TRUE(set.ParseFromString(raw.str()));
  ASSERT_EQ(set.file_size(), 1);
  FileDescriptorProto fromProtoc = set.file(0);
  clearJsonNames(fromProtoc);  // protoc adds them to descriptor sets only
  EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(fromProtoc, compiledIn));
  EXPECT_EQ(compiledIn.ByteSizeLong(), fromProtoc.ByteSizeLong());
  EXPECT_EQ(compiledIn.ByteSizeLong(), 9736u);
}

TEST(CommonSchema, DeclaresThirtyMessagesTwentyEnumerationsInOrder) {
  const char* messages[] = {"RrcErbCfg", "BearerList", "Msg3", "StackNasMsg", "Stmsi", "Imsi",
                            "UeEutraCapabilityDecoded", "RrcGenericMeasurementInfo", "RrcA2MeasurementInfo",
                            "RrcA3MeasurementInfo", "RrcA4MeasurementInfo", "RrcA5MeasurementInfo",
                            "RrcPeriodicMeasurementInfo", "RrcMeasurementObjectInfo", "RrcMeasurementReportInfo",
                            "UeEncriptionAlgorithmsAvailablePresent", "UeIntegrityAlgorithmsAvailablePresent",
                            "UeSecurityCapabilityInfo", "QciInfo", "IpAddressH", "S1apSetupConfig", "S1apSetupList",
                            "UeSecurityKey", "HandoverPreparationInfoEncoded", "HandoverCommandEncoded", "PLMNId",
                            "RrcMeasReportResultsCellInfo", "RrcMeasReportResultsInfo", "E_CGI", "DataFwdBearerSn"};
  const FileDescriptor* file = commonFile();
  ASSERT_EQ(file->message_type_count(), 30);
  ASSERT_EQ(file->enum_type_count(), 20);
  int fields = 0;
  for (int i = 0; i < 30; ++i) {
    EXPECT_EQ(file->message_type(i)->name(), messages[i]);
    fields += file->message_type(i)->field_count();
  }
  EXPECT_EQ(fields, 103);
  int members = 0;
  for (int i = 0; i < 20; ++i) members += file->enum_type(i)->value_count();
  EXPECT_EQ(members, 134);
}

TEST(CommonSchema, ValidityTestsAcceptExactlyTheMembers) {
  EXPECT_TRUE(NETWORKBUFFER::Result_e_IsValid(6));
  EXPECT_FALSE(NETWORKBUFFER::Result_e_IsValid(7));
  EXPECT_FALSE(NETWORKBUFFER::Result_e_IsValid(-1));
  for (int band = -1; band <= 70; ++band) {
    bool member = band == 0 || band == 3 || band == 5 || band == 7 || band == 28 || band == 38 || band == 40 ||
                  band == 42 || band == 43 || band == 48 || band == 68;
    EXPECT_EQ(NETWORKBUFFER::EUTRABandIndicator_e_IsValid(band), member) << band;
  }
  EXPECT_FALSE(NETWORKBUFFER::RrcMeasurementType_e_IsValid(0));
  EXPECT_FALSE(NETWORKBUFFER::DsApplicationLocalTimeToTrigger_e_IsValid(0));
  EXPECT_TRUE(NETWORKBUFFER::DsApplicationLocalTimeToTrigger_e_IsValid(16));
  EXPECT_FALSE(NETWORKBUFFER::DsApplicationLocalTimeToTrigger_e_IsValid(17));
  EXPECT_EQ(NETWORKBUFFER::dsApplicationLocalReportAmount_4, 3);
  EXPECT_EQ(NETWORKBUFFER::dsApplicationLocalBandwidth_6, 0);
  EXPECT_EQ(NETWORKBUFFER::dsApplicationErbLcCfgType_drbQci1, 2);
}

TEST(CommonSchema, UnsetEnumerationFieldsReadAsTheFirstMember) {
  NETWORKBUFFER::RrcGenericMeasurementInfo generic;
  EXPECT_EQ(generic.triggerquantity(), NETWORKBUFFER::dsApplicationLocalTriggerQuantity_rsrp);
  EXPECT_EQ(generic.reportamount(), NETWORKBUFFER::dsApplicationLocalReportAmount_1);
  EXPECT_EQ(NETWORKBUFFER::RrcErbCfg().erbconfig(), NETWORKBUFFER::dsApplicationErbQciConfigType_none);
  EXPECT_EQ(&NETWORKBUFFER::RrcMeasurementReportInfo().a2info(), &NETWORKBUFFER::RrcA2MeasurementInfo::default_instance());
}

// Published encodings of the schema's examples.
TEST(CommonSchema, EncodesTheKnownExamplesByteForByte) {
  NETWORKBUFFER::RrcA2MeasurementInfo a2;
  a2.set_threshold(40);
  a2.set_hysteresis(2);
  a2.set_timetotrigger(NETWORKBUFFER::dsApplicationLocalTimeToTrigger_ms40);
  EXPECT_EQ(hex(a2.SerializeAsString()), "08 28 10 02 18 02");

  NETWORKBUFFER::RrcA3MeasurementInfo a3;
  a3.set_reportonleave(false);
  a3.set_a3offset(static_cast<std::uint32_t>(-2));
  a3.set_hysteresis(2);
  a3.set_timetotrigger(NETWORKBUFFER::dsApplicationLocalTimeToTrigger_ms40);
  EXPECT_EQ(hex(a3.SerializeAsString()), "08 00 10 FE FF FF FF 0F 18 02 20 02");

  NETWORKBUFFER::RrcMeasurementReportInfo report;
  report.set_type(NETWORKBUFFER::rrcMeasurementType_a2);
  auto* generic = report.mutable_genericinfo();
  generic->set_enable(true);
  generic->set_triggerquantity(NETWORKBUFFER::dsApplicationLocalTriggerQuantity_rsrp);
  generic->set_reportquantity(NETWORKBUFFER::dsApplicationLocalReportQuantity_both);
  generic->set_maxreportcells(4);
  generic->set_reportinterval(NETWORKBUFFER::dsApplicationLocalReportInterval_ms480);
  generic->set_reportamount(NETWORKBUFFER::dsApplicationLocalReportAmount_infinity);
  *report.mutable_a2info() = a2;
  EXPECT_EQ(hex(report.SerializeAsString()), "08 02 12 0C 08 01 10 01 18 02 20 04 28 03 30 08 1A 06 08 28 10 02 18 02");

  NETWORKBUFFER::RrcMeasReportResultsInfo results;
  results.set_rsrpresult(50);
  results.set_rsrqresult(20);
  results.set_numcellinfos(1);
  auto* cell = results.add_cellinfo();
  cell->set_physicalcellid(123);
  cell->set_rsrpresult(45);
  cell->set_rsrqresult(18);
  EXPECT_EQ(hex(results.SerializeAsString()), "08 32 10 14 18 01 22 06 08 7B 10 2D 18 12");

  NETWORKBUFFER::IpAddressH address;
  address.set_type(NETWORKBUFFER::IpAddrType_IPv4);
  address.set_in4addr(0xC0A80001u);
  EXPECT_EQ(hex(address.SerializeAsString()), "08 01 10 81 80 A0 85 0C");

  NETWORKBUFFER::E_CGI ecgi;
  ecgi.set_cellidentity(1);
  ecgi.mutable_plmnid()->set_plmn("21F354");
  EXPECT_EQ(hex(ecgi.SerializeAsString()), "08 01 12 08 0A 06 32 31 46 33 35 34");

  NETWORKBUFFER::BearerList none;
  none.set_numbearers(0);
  EXPECT_TRUE(none.IsInitialized());
  EXPECT_EQ(hex(none.SerializeAsString()), "08 00");
}

TEST(CommonSchema, AcceptsPackedBearerIdentitiesAndWritesThemOnePerTag) {
  NETWORKBUFFER::BearerList list;
  ASSERT_TRUE(list.ParseFromString(bytesOf({0x08, 0x03, 0x12, 0x03, 0x05, 0x06, 0x07})));
  ASSERT_EQ(list.bearerid_size(), 3);
  EXPECT_EQ(list.bearerid(2), 7u);
  EXPECT_EQ(hex(list.SerializeAsString()), "08 03 10 05 10 06 10 07");
}

TEST(CommonSchema, KeepsAnUnknownEnumerationNumberOutOfTheFieldAndTheMessageIncomplete) {
  std::string bytes = bytesOf({0x08, 0x00, 0x10, 0x00, 0x18, 0x00, 0x20, 0x0A, 0x28, 0x00, 0x30, 0x00, 0x38, 0x00,
                               0x40, 0x00, 0x48, 0x00});
  NETWORKBUFFER::RrcErbCfg erb;
  EXPECT_FALSE(erb.ParseFromString(bytes));
  ASSERT_TRUE(erb.ParsePartialFromString(bytes));
  EXPECT_FALSE(erb.has_erbrlccfgul());
  EXPECT_FALSE(erb.IsInitialized());
  // Written back after the known fields.
  EXPECT_EQ(hex(erb.SerializePartialAsString()), "08 00 10 00 18 00 28 00 30 00 38 00 40 00 48 00 20 0A");
}

// Fills every field of a message with a value that differs from its default.
void fill(Message& message, int depth = 0) {
  const Descriptor* type = message.GetDescriptor();
  const google::protobuf::Reflection* reflection = message.GetReflection();
  for (int i = 0; i < type->field_count(); ++i) {
    const FieldDescriptor* field = type->field(i);
    int copies = field->is_repeated() ? 2 : 1;
    for (int c = 0; c < copies; ++c) {
      switch (field->cpp_type()) {
        case FieldDescriptor::CPPTYPE_UINT32:
          if (field->is_repeated()) reflection->AddUInt32(&message, field, 5u + c);
          else reflection->SetUInt32(&message, field, 4000000000u - static_cast<unsigned>(i));
          break;
        case FieldDescriptor::CPPTYPE_UINT64:
          reflection->SetUInt64(&message, field, 10000000000ull + static_cast<unsigned>(i));
          break;
        case FieldDescriptor::CPPTYPE_BOOL:
          reflection->SetBool(&message, field, true);
          break;
        case FieldDescriptor::CPPTYPE_ENUM: {
          const auto* values = field->enum_type();
          reflection->SetEnum(&message, field, values->value(values->value_count() - 1));
          break;
        }
        case FieldDescriptor::CPPTYPE_STRING:
          reflection->SetString(&message, field, field->type() == FieldDescriptor::TYPE_BYTES
                                                     ? std::string("\x00\x01\xFF" "data", 7)
                                                     : std::string("21F354"));
          break;
        case FieldDescriptor::CPPTYPE_MESSAGE:
          if (depth < 4) {
            fill(field->is_repeated() ? *reflection->AddMessage(&message, field)
                                      : *reflection->MutableMessage(&message, field),
                 depth + 1);
          }
          break;
        default:
          FAIL() << "unexpected field type in " << field->full_name();
      }
    }
  }
}

TEST(CommonSchema, EveryMessageRoundTripsAndRefusesTruncationAndMalformedInput) {
  const FileDescriptor* file = commonFile();
  auto* factory = google::protobuf::MessageFactory::generated_factory();
  for (int i = 0; i < file->message_type_count(); ++i) {
    const Descriptor* type = file->message_type(i);
    SCOPED_TRACE(type->name());
    std::unique_ptr<Message> original(factory->GetPrototype(type)->New());
    fill(*original);
    ASSERT_TRUE(original->IsInitialized());
    std::string bytes = original->SerializeAsString();
    ASSERT_FALSE(bytes.empty());

    std::unique_ptr<Message> parsed(original->New());
    ASSERT_TRUE(parsed->ParseFromString(bytes));
    EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(*original, *parsed));
    EXPECT_EQ(parsed->SerializeAsString(), bytes);

    // The last value cut short: a varint without its end or a length past the input.
    std::unique_ptr<Message> cut(original->New());
    EXPECT_FALSE(cut->ParseFromString(bytes.substr(0, bytes.size() - 1)));
    // Every message has a required field.
    std::unique_ptr<Message> empty(original->New());
    EXPECT_FALSE(empty->ParseFromString(std::string()));
  }
  NETWORKBUFFER::QciInfo qci;
  EXPECT_FALSE(qci.ParseFromString(bytesOf({0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01})));
  NETWORKBUFFER::Msg3 msg3;
  EXPECT_FALSE(msg3.ParseFromString(bytesOf({0x08, 0x02, 0x12, 0x05, 0x01})));  // length past the end
  EXPECT_FALSE(msg3.ParseFromString(bytesOf({0x08, 0x02, 0x00, 0x12, 0x00})));  // tag 0
  EXPECT_FALSE(msg3.ParseFromString(bytesOf({0x08, 0x02})));                    // data missing
  EXPECT_TRUE(msg3.ParseFromString(bytesOf({0x08, 0x00, 0x12, 0x00})));         // empty data is data
  NETWORKBUFFER::RrcA2MeasurementInfo a2;
  EXPECT_FALSE(a2.ParseFromString(bytesOf({0x0A, 0x01, 0x28, 0x10, 0x02, 0x18, 0x02})));  // field 1 with a wrong type
  NETWORKBUFFER::UeSecurityCapabilityInfo security;
  security.mutable_encryptionalgo()->set_present_eea0(true);
  security.mutable_encryptionalgo()->set_present_eea1(true);
  security.mutable_integrityprotectalgo()->set_present_eia0(true);
  security.mutable_integrityprotectalgo()->set_present_eia1(true);
  security.mutable_integrityprotectalgo()->set_present_eia2(true);
  EXPECT_FALSE(security.IsInitialized());  // PRESENT_eea2 missing
}

}  // namespace
