// Logs in to a real telnet server (set up by run_telnetd_interop.sh) the way a user at the
// terminal would: keys one by one through SendCh, Enter as the client's CR rule sends it.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "support/telnet_script.h"

namespace loomway {
namespace {

using loomway::testing::TelnetScript;

constexpr int kWaitMs = 20000; // login runs PAM and may be slow on a busy machine

std::string Env(const char *name) {
  const char *value = std::getenv(name);
  return value ? value : "";
}

void Type(TelnetScript &s, const std::string &text) {
  for (char c : text)
    s.Client.SendCh(c);
  s.Client.SendCh('\r');
}

TEST(TelnetdInterop, LogsInRunsACommandAndSeesTheHostClose) {
  const std::string port = Env("LOOMWAY_INTEROP_PORT"), user = Env("LOOMWAY_INTEROP_USER"),
                    password = Env("LOOMWAY_INTEROP_PASSWORD");
  if (port.empty())
    GTEST_SKIP() << "run through run_telnetd_interop.sh, which starts the server";

  TelnetScript s;
  s.Connect(std::stoi(port));
  ASSERT_TRUE(s.Expect("login: ", kWaitMs)) << s.Received();
  Type(s, user);
  ASSERT_TRUE(s.Expect("Password: ", kWaitMs)) << s.Received();
  Type(s, password);
  ASSERT_TRUE(s.Expect("$ ", kWaitMs)) << s.Received();

  // The result of the arithmetic proves the shell ran the line, not just echoed it.
  Type(s, "echo LOOMWAY_$((6*7)) TERM=$TERM");
  ASSERT_TRUE(s.Expect("LOOMWAY_42 TERM=", kWaitMs)) << s.Received();
  ASSERT_TRUE(s.Expect("$ ", kWaitMs));
  const std::string received = s.Received();
  const std::size_t term = received.rfind("TERM=") + 5;
  EXPECT_EQ(received.substr(term, 5), "vt100"); // our terminal type, as the server passes it on
  EXPECT_EQ(received.find('\0'), std::string::npos);

  Type(s, "exit");
  EXPECT_TRUE(s.ExpectClose(kWaitMs));
  EXPECT_FALSE(s.Client.Connected());
}

} // namespace
} // namespace loomway
