// Answers to a host's PinPort prompt: a time stamp "hh:mm:ss" followed by "ENTER PIN>>".
// Version 1 answers from the time stamp's digits alone, version 2 with the MD5 digest of the
// time stamp and a phrase that user and host share.
#pragma once

#include <string>
#include <string_view>

namespace loomway {

struct THostLink;

// The version 1 answer is the time stamp's digit sum divided by this, truncating. The host
// side divides by the same number; change it only together with the hosts.
inline constexpr int kPinPortV1Divisor = 7;

// The answer, or -1 when the time stamp does not hold two ":" and at least six digits
// (blanks ignored) and nothing else.
int PinPortV1Answer(std::string_view timeStamp);
// 32 upper-case hexadecimal digits: the MD5 digest of the time stamp as given, colons and
// all, followed by the phrase. Empty when fewer than 8 characters other than blanks and "_"
// remain in the time stamp.
std::string PinPortV2Answer(std::string_view timeStamp, std::string_view phrase);
// The MD5 digest of the bytes as 32 upper-case hexadecimal digits, digest byte 0 first.
std::string MD5HexString(std::string_view text);

// Writes the answer line (the answer, then CR LF) for the version to the host. An unusable
// time stamp sends "-1" (version 1) or an empty line (version 2); other versions send an
// empty line.
void SendPinPortResponse(THostLink &link, int version, std::string_view timeStamp, std::string_view phrase);

} // namespace loomway
