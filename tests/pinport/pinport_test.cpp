/*
 * Tests the PinPort answers. MD5HexString gives an upper-case hex digest. The version 1 answer is
 * the digit sum of a stamp divided by a constant. The version 2 answer is the digest of the stamp
 * followed by a phrase. SendPinPortResponse writes exactly one CRLF-ended line to a host link.
 */
#include "pinport/pinport.h"
#include "platform/host_link.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace loomway;

namespace {

// Records every Write so a test can check how many writes happened and what each one held.
struct CapturingLink : THostLink {
  std::vector<std::string> writes;
  void Write(std::string_view bytes) override { writes.emplace_back(bytes); }
};

} // namespace

// Fixed inputs with their expected digests, starting with the empty string.
TEST(MD5HexString, Rfc1321TestSuite) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "D41D8CD98F00B204E9800998ECF8427E"},
      {"a", "0CC175B9C0F1B6A831C399E269772661"},
      {"abc", "900150983CD24FB0D6963F7D28E17F72"},
      {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
      {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "D174AB98D277D9F5A5611C2C9F419D9F"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57EDF4A22BE3C955AC49DA2E2107B67A"},
  };
  for (const auto &[text, digest] : cases)
    EXPECT_EQ(MD5HexString(text), digest) << text;
  // Every byte counts, NUL and high bytes included.
  EXPECT_NE(MD5HexString(std::string("a\0", 2)), MD5HexString("a"));
}

// A valid stamp has exactly two colons and six or seven digits once blanks are dropped; any other
// character gives -1. For "12:34:56" the digit sum is 1+2+3+4+5+6 = 21, which is then divided by
// kPinPortV1Divisor.
TEST(PinPortV1Answer, DigitSumDividedByTheDivisor) {
  const std::pair<const char *, int> cases[] = {
      {"12:34:56", 21 / kPinPortV1Divisor},
      {"65:43:21", 21 / kPinPortV1Divisor}, // only the digit sum counts
      {"00:00:00", 0},
      {"59:59:59", 42 / kPinPortV1Divisor},
      {"123:45:67", 28 / kPinPortV1Divisor},  // seven digits are accepted
      {"1 2:34:5 6", 21 / kPinPortV1Divisor}, // blanks are ignored
      {"12:34", -1},                          // one colon
      {"12:34:56:78", -1},                    // three colons
      {"1:2:3", -1},                          // three digits left
      {"12:34:5x", -1},
      {"  :  :  ", -1},
      {"", -1},
      {"12:34:5\xff", -1},
  };
  for (const auto &[stamp, answer] : cases)
    EXPECT_EQ(PinPortV1Answer(stamp), answer) << stamp;
}

// The stamp is hashed as given, blanks included, with the phrase appended. Counting every
// character except blanks and "_", eight pass and seven fail.
TEST(PinPortV2Answer, DigestOfTheStampAsGivenAndThePhrase) {
  EXPECT_EQ(PinPortV2Answer("12:34:56", "secret"), "3B1A7538553F9458BFC25670F213A210");
  EXPECT_EQ(PinPortV2Answer("12:34:56", ""), "95456BFE9E360F986A04F249505F8756"); // stamp alone
  // The length test ignores blanks and "_" but the colons count; six digits alone fail it.
  const char *tooShort[] = {"  :  :  ", "12 34 56", "123456", "12:34:5_", "__:__:__", ""};
  for (const char *stamp : tooShort)
    EXPECT_EQ(PinPortV2Answer(stamp, "secret"), "") << stamp;
  EXPECT_EQ(PinPortV2Answer("12:34:5_ ", "x").size(), 0u);
  EXPECT_EQ(PinPortV2Answer("12:34:567", "x"), MD5HexString("12:34:567x"));
}

TEST(SendPinPortResponse, WritesOneLineWithCrLf) {
  struct Case {
    int version;
    const char *stamp;
    std::string line;
  };
  // Versions other than 1 and 2 write an empty line. A failed answer still writes its line: "-1"
  // for version 1 and an empty line for version 2.
  const Case cases[] = {
      {1, "12:34:56", std::to_string(21 / kPinPortV1Divisor) + "\r\n"},
      {1, "12:34", "-1\r\n"},
      {2, "12:34:56", "3B1A7538553F9458BFC25670F213A210\r\n"},
      {2, "  :  :  ", "\r\n"},
      {0, "12:34:56", "\r\n"},
      {3, "12:34:56", "\r\n"},
      {-1, "12:34:56", "\r\n"},
  };
  for (const Case &c : cases) {
    CapturingLink link;
    SendPinPortResponse(link, c.version, c.stamp, "secret");
    ASSERT_EQ(link.writes.size(), 1u) << c.version << " " << c.stamp;
    EXPECT_EQ(link.writes[0], c.line) << c.version << " " << c.stamp;
  }
}
