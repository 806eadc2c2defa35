// docs/control-sequences.md against the parser: every control byte and sequence the parser
// turns into a command has a row there, and every sequence a row shows is one it understands.
// The parser is asked through ProcessChar alone, so the check holds whatever its tables become.
#include "terminal/vt100_parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace loomway {
namespace {

const std::string kEsc = "\x1b";
const std::string kToVt52 = kEsc + "[?2l";

using Tokens = std::vector<std::string>;

Tokens Split(const std::string &text) {
  std::istringstream in(text);
  Tokens tokens;
  for (std::string token; in >> token;)
    tokens.push_back(token);
  return tokens;
}

bool IsPlaceholder(const std::string &token) {
  return std::regex_match(token, std::regex("P[a-z]+"));
}

// The sequences of the rows of each section ("## " heading) that holds any, as written
// (`ESC # 3`, `CSI Pn A`, `0x05`): the code spans of each table row's first cell.
std::map<std::string, std::vector<Tokens>> DocumentedSequences() {
  std::ifstream in(std::string(LOOMWAY_SOURCE_DIR) + "/docs/control-sequences.md");
  std::map<std::string, std::vector<Tokens>> sections;
  std::string section;
  const std::regex span("`([^`]+)`");
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("## ")) {
      section = line.substr(3);
    } else if (line.starts_with("| `")) {
      // The first cell ends at the first "|" that is not written "\|" (a "|" of a sequence).
      std::size_t stop = 1;
      while ((stop = line.find('|', stop)) != std::string::npos && line[stop - 1] == '\\')
        ++stop;
      std::string cell = line.substr(1, stop - 1);
      for (std::size_t at; (at = cell.find("\\|")) != std::string::npos;)
        cell.erase(at, 1);
      for (std::sregex_iterator it(cell.begin(), cell.end(), span), end; it != end; ++it) {
        Tokens tokens = Split((*it)[1]);
        if (!tokens.empty() && (tokens[0] == "ESC" || tokens[0] == "CSI" || tokens[0].starts_with("0x")))
          sections[section].push_back(tokens);
      }
    }
  }
  return sections;
}

// The bytes a row's notation stands for, with 1 for each placeholder.
std::string BytesOf(const Tokens &tokens) {
  std::string bytes;
  for (const std::string &token : tokens) {
    if (token == "ESC")
      bytes += kEsc;
    else if (token == "CSI")
      bytes += kEsc + "[";
    else if (token.starts_with("0x"))
      bytes += static_cast<char>(std::stoi(token.substr(2), nullptr, 16));
    else if (IsPlaceholder(token))
      bytes += "1";
    else
      bytes += token;
  }
  return bytes;
}

// Whether a fresh parser (a VT220's, with eight-bit controls), after `before`, answers the last
// byte of `bytes` with a command.
bool Understood(const std::string &bytes, const std::string &before = {}, bool vt220 = false) {
  TIpVT100Parser parser;
  parser.SetVt220(vt220);
  parser.SetC1Controls(vt220);
  for (char c : before)
    parser.ProcessChar(static_cast<std::uint8_t>(c));
  ParseResult answer = prNothing;
  for (char c : bytes)
    answer = parser.ProcessChar(static_cast<std::uint8_t>(c));
  return answer == prCommand && parser.Command != VT100Command::None;
}

std::string Hex(int b) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", b);
  return text;
}

// Every escape sequence of up to two bytes after ESC that the parser understands, after
// `before`, as notation tokens ("ESC 7", "ESC # 3"); a longer one by its first two (VT52's
// cursor address, "ESC Y").
std::vector<Tokens> EscapeSequences(const std::string &before, bool vt220 = false) {
  std::vector<Tokens> found;
  for (int b = 0x20; b < 0x7F; ++b) {
    if (b == '[')
      continue; // the control sequences, found by their final bytes
    const std::string one = kEsc + static_cast<char>(b);
    if (Understood(one, before, vt220)) {
      found.push_back({"ESC", std::string(1, static_cast<char>(b))});
      continue;
    }
    bool longer = false;
    for (int c = 0x20; c < 0x7F; ++c) {
      if (Understood(one + static_cast<char>(c), before, vt220)) {
        found.push_back({"ESC", std::string(1, static_cast<char>(b)), std::string(1, static_cast<char>(c))});
      } else if (Understood(one + static_cast<char>(c) + ' ', before, vt220)) {
        longer = true;
      }
    }
    if (longer)
      found.push_back({"ESC", std::string(1, static_cast<char>(b))});
  }
  return found;
}

// Whether a documented row is the found sequence: the same tokens, or the found ones followed
// by placeholders only (`ESC Y Pl Pc` for "ESC Y").
bool Shows(const Tokens &row, const Tokens &found) {
  if (row.size() < found.size() || !std::equal(found.begin(), found.end(), row.begin()))
    return false;
  return std::all_of(row.begin() + static_cast<long>(found.size()), row.end(), IsPlaceholder);
}

bool Listed(const std::vector<Tokens> &rows, const Tokens &found) {
  return std::any_of(rows.begin(), rows.end(), [&](const Tokens &row) { return Shows(row, found); });
}

std::string Joined(const Tokens &tokens) {
  std::string text;
  for (const std::string &token : tokens)
    text += (text.empty() ? "" : " ") + token;
  return text;
}

class ControlSequencesDoc : public ::testing::Test {
protected:
  std::map<std::string, std::vector<Tokens>> doc = DocumentedSequences();
};

TEST_F(ControlSequencesDoc, ListsEveryControlByteAndSequenceTheParserActsOn) {
  ASSERT_FALSE(doc.empty()) << "docs/control-sequences.md not read";
  for (int b = 0; b < 0x20; ++b) {
    if (b != 0x1B && Understood(std::string(1, static_cast<char>(b)))) {
      EXPECT_TRUE(Listed(doc["Control bytes"], {Hex(b)})) << Hex(b);
    }
  }
  for (const Tokens &found : EscapeSequences({}))
    EXPECT_TRUE(Listed(doc["Escape sequences"], found)) << Joined(found);
  const std::string csi = kEsc + "[";
  for (int final = 0x40; final < 0x7F; ++final) {
    const std::string f(1, static_cast<char>(final));
    if (!Understood(csi + f))
      continue;
    const std::vector<Tokens> &rows = doc["Control sequences"];
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [&](const Tokens &row) { return row.back() == f; }))
        << "CSI ... " << f;
  }
  for (const Tokens &found : EscapeSequences(kToVt52))
    EXPECT_TRUE(Listed(doc["VT52 mode"], found)) << "VT52 " << Joined(found);
}

// What the VT220 adds has rows of its own, which a VT220's parser understands.
TEST_F(ControlSequencesDoc, ListsWhatTheVt220Adds) {
  const std::vector<Tokens> &rows = doc["VT220"];
  ASSERT_FALSE(rows.empty());
  for (int b = 0x80; b < 0xA0; ++b) {
    if (Understood(std::string(1, static_cast<char>(b)), {}, true)) {
      EXPECT_TRUE(Listed(rows, {Hex(b)})) << Hex(b);
    }
  }
  for (const Tokens &found : EscapeSequences({}, true))
    EXPECT_TRUE(Listed(doc["Escape sequences"], found) || Listed(rows, found)) << Joined(found);
  for (const Tokens &row : rows)
    EXPECT_TRUE(Understood(BytesOf(row), {}, true)) << Joined(row);
}

TEST_F(ControlSequencesDoc, EveryListedSequenceIsOneTheParserUnderstands) {
  const std::map<std::string, std::string> before = {
      {"Control bytes", ""}, {"Escape sequences", ""}, {"Control sequences", ""}, {"VT52 mode", kToVt52}};
  for (const auto &[section, setUp] : before) {
    ASSERT_FALSE(doc[section].empty()) << section;
    for (const Tokens &row : doc[section])
      EXPECT_TRUE(Understood(BytesOf(row), setUp)) << section << ": " << Joined(row);
  }
}

} // namespace
} // namespace loomway
