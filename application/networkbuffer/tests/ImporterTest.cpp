// A schema that imports the common schema by its bare name: it builds, registers the
// common schema first, and carries its types with their completeness rules.

#include <gtest/gtest.h>

#include "importer.pb.h"

namespace {

TEST(ImportingSchema, CarriesCommonTypesAndTheirCompleteness) {
  const auto* file = ImporterTestPB::Carrier::descriptor()->file();
  ASSERT_EQ(file->dependency_count(), 1);
  EXPECT_EQ(file->dependency(0)->name(), "common.proto");

  ImporterTestPB::Carrier carrier;
  carrier.set_transactionid(7);
  carrier.set_result(NETWORKBUFFER::RESULT_PARTIAL_SUCCESS);
  auto* nas = carrier.add_nasmsg();
  nas->set_len(3);
  nas->set_data("abc");
  std::string bytes = carrier.SerializeAsString();
  ImporterTestPB::Carrier parsed;
  ASSERT_TRUE(parsed.ParseFromString(bytes));
  EXPECT_EQ(parsed.result(), NETWORKBUFFER::RESULT_PARTIAL_SUCCESS);
  EXPECT_EQ(parsed.nasmsg(0).data(), "abc");

  // A nested common message that lacks a required field makes the whole payload
  // undecodable.
  carrier.mutable_rrcerbcfg()->set_erbconfig(NETWORKBUFFER::dsApplicationErbQciConfigType_qci9);
  EXPECT_FALSE(parsed.ParseFromString(carrier.SerializePartialAsString()));
}

}  // namespace
