// The maintenance program on the simulated board, driven by scripted operator input: the RF
// menu (SPI write and read-back on the AD9361 model, a transmit frequency, an unknown word,
// the EEPROM tool and back, the PWM submenu, quit) against its golden output; the EEPROM tool
// alone; usage errors.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "tests/support/PeerProcess.h"
#include "tests/support/TestSupport.h"

namespace {

std::string golden(const std::string& name) {
  return enbtest::readFile(std::string(std::getenv("ENB_SOURCE_DIR")) + "/sim/devices/tests/golden/" + name);
}

class RfMaintenance : public ::testing::Test {
 protected:
  // Runs the program with `args` and `input` on its standard input; its exit code.
  int run(const std::string& args, const std::string& input) {
    root_.writeFile("/in.txt", input);
    const std::string command = std::string("'") + RFMAINT_BOARD + "' " + args + " < '" + root_.pathOf("/in.txt") +
                                "' > '" + root_.pathOf("/out.txt") + "' 2> '" + root_.pathOf("/err.txt") + "'";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string out() const { return enbtest::readFile(root_.pathOf("/out.txt")); }
  std::string err() const { return enbtest::readFile(root_.pathOf("/err.txt")); }

  enbtest::TempRoot root_;
};

TEST_F(RfMaintenance, TheRfMenuSessionGivesItsGoldenOutput) {
  ASSERT_EQ(run("", golden("rfmaint_session.in")), 0) << err();
  const std::string expected = golden("rfmaint_session.txt");
  EXPECT_EQ(out(), expected);
  EXPECT_NE(out().find("The value at address 0x109=0x2a"), std::string::npos);  // written, then read back
}

TEST_F(RfMaintenance, TheEepromToolRunsAloneAndQuitEndsTheProgram) {
  ASSERT_EQ(run("eeprom", "rnr\nq\n"), 1) << err();  // "q" ends the program with status 1
  EXPECT_NE(out().find("num_records = 0(0x00)"), std::string::npos) << out();
  EXPECT_EQ(out().find("RF Driver Main Menu"), std::string::npos);
  ASSERT_EQ(run("eeprom", "rnr\nb\n"), 0) << err();
}

// "q" in the EEPROM tool or the PWM submenu ends the program at once with status 1; "b" comes
// back to the RF menu.
TEST_F(RfMaintenance, QuitInASubmenuEndsTheProgramWithStatusOne) {
  struct Case {
    const char* input;
    int status;
    bool frequencySet;
    const char* says;
  };
  const Case cases[] = {{"e\nq\nd\n2600\nq\n", 1, false, nullptr},
                        {"pwm\nq\nd\n2600\nq\n", 1, false, "PWM Control Exited\n"},
                        {"pwm\nb\nd\n2600\nq\n", 0, true, nullptr},
                        {"e\nb\nd\n2600\nq\n", 0, true, nullptr}};
  for (const Case& c : cases) {
    EXPECT_EQ(run("", c.input), c.status) << c.input << err();
    EXPECT_EQ(out().find("Tx Frequency Set") != std::string::npos, c.frequencySet) << c.input << out();
    if (c.says != nullptr) {
      EXPECT_NE(out().find(c.says), std::string::npos) << c.input;
    }
  }
}

TEST_F(RfMaintenance, UsageErrorsAndTheEndOfInput) {
  EXPECT_EQ(run("radio", ""), 2);
  EXPECT_NE(err().find("usage:"), std::string::npos);
  EXPECT_EQ(run("eeprom extra", ""), 2);
  // The end of input in the middle of an option's values leaves the menu without running it.
  ASSERT_EQ(run("", "d\n"), 0) << err();
  EXPECT_EQ(out().find("Tx Frequency Set"), std::string::npos);
  EXPECT_NE(out().find("RF Driver Exited"), std::string::npos);
}

}  // namespace
