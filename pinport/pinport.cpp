/*
 * Computes the answers to a host's PinPort prompt and writes them to the host link;
 * SendPinPortResponse picks the version's answer function, and the version 2 answer rests on
 * MD5HexString.
 */
#include "pinport/pinport.h"

#include "platform/host_link.h"
#include "text/text_helpers.h"

#include <algorithm>
#include <openssl/evp.h>
#include <stdexcept>

namespace loomway {

static_assert(kPinPortV1Divisor > 0, "the version 1 divisor must be a positive whole number");

int PinPortV1Answer(std::string_view timeStamp) {
  if (CountOccurrences(timeStamp, ":") != 2)
    return -1;
  const std::string digits = RemoveChars(timeStamp, " :");
  if (digits.size() < 6)
    return -1;
  long long sum = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9')
      return -1;
    sum += c - '0';
  }
  // Example: "12:34:56" keeps the digits 123456, whose sum 21 divided by 7 gives 3.
  return static_cast<int>(std::min<long long>(sum / kPinPortV1Divisor, 0x7FFFFFFF));
}

std::string PinPortV2Answer(std::string_view timeStamp, std::string_view phrase) {
  // An unfilled stamp "  :  :  " leaves two characters and "12:34:5 " leaves seven, so both give
  // an empty answer; a full stamp leaves exactly eight.
  if (RemoveChars(timeStamp, " _").size() < 8)
    return {};
  std::string message(timeStamp);
  message += phrase;
  return MD5HexString(message);
}

std::string MD5HexString(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(text.data(), text.size(), digest, &size, EVP_md5(), nullptr) != 1)
    throw std::runtime_error("MD5 is not available from the crypto library");
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string hex;
  hex.reserve(std::size_t{size} * 2);
  for (unsigned int i = 0; i < size; ++i) {
    // MD5 yields 16 bytes, so the result is 32 digits, each byte written high half first.
    hex.push_back(kHex[digest[i] >> 4]);
    hex.push_back(kHex[digest[i] & 15]);
  }
  return hex;
}

void SendPinPortResponse(THostLink &link, int version, std::string_view timeStamp, std::string_view phrase) {
  std::string line;
  if (version == 1)
    line = std::to_string(PinPortV1Answer(timeStamp));
  else if (version == 2)
    line = PinPortV2Answer(timeStamp, phrase);
  line += "\r\n";
  link.Write(line);
}

} // namespace loomway
