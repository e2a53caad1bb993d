#pragma once
// Name resolution with a hosts table of the test's own: `body` runs in a child process whose
// /etc is a folder holding `hosts` as /etc/hosts and "hosts: files" as /etc/nsswitch.conf (a
// mount namespace of its own, made as root or in a user namespace), so a test that resolves
// "localhost" needs no /etc/hosts of the machine (a minimal root has none).
//
//   auto run = enbtest::withHosts("127.0.0.1 localhost\n", [] { return lookUp("localhost"); });
//   if (run.unavailable) GTEST_SKIP() << run.why;
//   ASSERT_TRUE(run.ran) << run.why;
//   EXPECT_EQ(run.result, "127.0.0.1");
//
// The child only resolves and reports: `body` returns its findings as text (no gtest
// assertion in it), which comes back in `result`.

#include <functional>
#include <string>

namespace enbtest {

struct HostsRun {
  bool ran = false;          // body ran with the private hosts table and reported
  bool unavailable = false;  // this user can make no private /etc here (no namespaces)
  std::string why;           // when it did not run: why
  std::string result;  // what body returned
};

HostsRun withHosts(const std::string& hosts, const std::function<std::string()>& body);

}  // namespace enbtest
