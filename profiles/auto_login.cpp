#include "profiles/auto_login.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include "pinport/pinport.h"
#include "platform/text_file.h"

namespace loomway {

namespace {

constexpr std::string_view kPinPrompt = "ENTER PIN>>";
// The time stamp is the 8 bytes that end one byte before the prompt.
constexpr std::size_t kStampBack = 9, kStampBytes = 8;

// The expect text of an action line; empty (never matching) when the line holds no "=".
std::string_view ExpectText(std::string_view line) {
  const std::size_t equals = line.find('=');
  return equals == line.npos ? std::string_view() : line.substr(0, equals);
}

} // namespace

std::string ScriptTextBytes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool inToken = false;
  std::string digits;
  for (char c : text) {
    if (!inToken) {
      if (c == '<') {
        inToken = true;
        digits.clear();
      } else {
        out += c;
      }
    } else if (c == '<') {
      digits.clear(); // a new token starts; the open one is dropped
    } else if (c >= '0' && c <= '9') {
      digits += c;
    } else if (c == '>') {
      int value = 0;
      const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
      if (!digits.empty() && error == std::errc() && end == digits.data() + digits.size())
        out += static_cast<char>(value & 0xFF);
      else
        out += "<" + digits + ">";
      inToken = false;
    } else {
      out += "<" + digits + c;
      inToken = false;
    }
  }
  return out;
}

void TAutoLoginEngine::StartAutoLogin(const TLoomwaySetting &profile) {
  AutoLoginList.clear();
  if (profile.GetAutoLogin())
    AutoLoginList = SplitLines(profile.GetActions());
}

void TAutoLoginEngine::StopAutoLogin() {
  AutoLoginList.clear();
  std::string().swap(AutoLoginText);
}

void TAutoLoginEngine::SendScriptText(std::string_view text) {
  if (text.empty())
    return;
  const std::string bytes = ScriptTextBytes(text);
  if (link_->Connected())
    link_->Write(bytes);
}

void TAutoLoginEngine::ProcessAutoLogin(std::string_view chunk, const TLoomwaySetting &profile) {
  if (PinPortPending == 0 && AutoLoginList.empty())
    return;
  AutoLoginText += chunk;

  if (PinPortPending > 0) {
    if (const std::size_t at = AutoLoginText.find(kPinPrompt); at != std::string::npos) {
      const std::size_t from = at >= kStampBack ? at - kStampBack : 0;
      const std::string stamp = AutoLoginText.substr(from, kStampBytes);
      AutoLoginText.clear();
      const int version = profile.GetPinPortVersion();
      // A phrase sealed for another account would give a wrong answer: the user is told instead.
      if (version == 2 && profile.PinPortPhraseUnreadable())
        notice_ = std::string(kUnreadablePhraseNotice);
      else if (link_->Connected())
        SendPinPortResponse(*link_, version, stamp, profile.GetPinPortPhrase());
      PinPortPending = 0;
    }
  }

  for (auto line = AutoLoginList.begin(); line != AutoLoginList.end(); ++line) {
    const std::string_view expect = ExpectText(*line);
    if (expect.empty())
      continue;
    const std::size_t at = AutoLoginText.find(expect);
    if (at == std::string::npos)
      continue;
    AutoLoginText.erase(0, at + expect.size());
    const std::string send = line->substr(expect.size() + 1);
    AutoLoginList.erase(line);
    SendScriptText(send);
    return; // one pair per chunk; the rest of the text is searched again with the next chunk
  }
  TrimText();
}

std::string TAutoLoginEngine::TakeNotice() {
  return std::exchange(notice_, std::string());
}

void TAutoLoginEngine::TrimText() {
  // No waiting prompt occurs in the text, so only its last bytes can still start one.
  std::size_t keep = kMinKeptBytes;
  for (const std::string &line : AutoLoginList)
    keep = std::max(keep, ExpectText(line).size());
  if (AutoLoginText.size() > keep + kTrimSlack)
    AutoLoginText.erase(0, AutoLoginText.size() - keep);
}

} // namespace loomway
