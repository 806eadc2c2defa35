/*
 * Slices, counts and rewrites byte strings by delimiter or substring. When nothing matches, each
 * routine gives a fixed result: TextBefore the whole text, TextAfter and the field routines an
 * empty string. TextBetween is TextAfter followed by TextBefore, and both field routines count
 * fields from 1 with PastNthDelimiter.
 */
#include "text/text_helpers.h"

#include <array>

namespace loomway {

namespace {

// Position just past the (count)-th delimiter, or npos when the text has fewer.
std::size_t PastNthDelimiter(std::string_view text, char delimiter, int count) {
  // A count of 0 gives 0, the start of the first field.
  std::size_t pos = 0;
  for (int i = 0; i < count; ++i) {
    const std::size_t found = text.find(delimiter, pos);
    if (found == std::string_view::npos)
      return std::string_view::npos;
    pos = found + 1;
  }
  return pos;
}

} // namespace

std::string TextBefore(std::string_view text, std::string_view delimiter) {
  if (delimiter.empty())
    return std::string(text);
  // With no match, find gives npos and the whole text is kept.
  return std::string(text.substr(0, text.find(delimiter)));
}

std::string TextAfter(std::string_view text, std::string_view delimiter) {
  if (delimiter.empty())
    return {};
  const std::size_t found = text.find(delimiter);
  if (found == std::string_view::npos)
    return {};
  return std::string(text.substr(found + delimiter.size()));
}

std::string TextBetween(std::string_view text, std::string_view first, std::string_view second) {
  // "a (b) c" with "(" and ")" gives "b"; without ")" it gives everything after "(", and without
  // "(" an empty string.
  return TextBefore(TextAfter(text, first), second);
}

std::size_t CountOccurrences(std::string_view text, std::string_view substring) {
  // An empty substring would match at every position and the loop would never advance.
  if (substring.empty())
    return 0;
  std::size_t count = 0;
  for (std::size_t pos = text.find(substring); pos != std::string_view::npos;
       pos = text.find(substring, pos + substring.size()))
    ++count;
  return count;
}

std::string RemoveChars(std::string_view text, std::string_view set) {
  // A table of the bytes to drop: one look-up per byte, not a search of the set (frames from
  // the host run to megabytes).
  std::array<bool, 256> drop{};
  for (char c : set)
    drop[static_cast<unsigned char>(c)] = true;
  // One allocation of the largest possible size, written in place, then cut to the bytes kept.
  std::string result(text.size(), '\0');
  std::size_t kept = 0;
  for (char c : text)
    if (!drop[static_cast<unsigned char>(c)])
      result[kept++] = c;
  result.resize(kept);
  return result;
}

std::string ReplaceText(std::string_view text, std::string_view find, std::string_view replacement) {
  // An empty find would never move pos forward.
  if (find.empty())
    return std::string(text);
  std::string result;
  result.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t found = text.find(find, pos);
    if (found == std::string_view::npos) {
      result.append(text.substr(pos));
      break;
    }
    result.append(text.substr(pos, found - pos));
    result.append(replacement);
    // The search resumes in the source text past the match, so a replacement that contains find is
    // never replaced again.
    pos = found + find.size();
  }
  return result;
}

std::string GetField(std::string_view text, char delimiter, int n) {
  if (delimiter == '\0' || text.empty() || n < 1)
    return {};
  // Field n starts just past n-1 delimiters: "a,b,c", ',', 2 starts at 2 and ends at the comma at
  // 3, giving "b"; "a,b" with n = 3 finds too few delimiters and gives an empty string.
  const std::size_t start = PastNthDelimiter(text, delimiter, n - 1);
  if (start == std::string_view::npos)
    return {};
  const std::size_t end = text.find(delimiter, start);
  return std::string(text.substr(start, end == std::string_view::npos ? text.npos : end - start));
}

std::string ReplaceField(std::string_view text, char delimiter, int n, std::string_view value) {
  if (delimiter == '\0' || text.empty() || n < 1)
    return {};
  const std::size_t start = PastNthDelimiter(text, delimiter, n - 1);
  if (start == std::string_view::npos)
    return {};
  // "a,b,c", ',', 2, "X": keeps "a,", appends "X" and a comma, then "c" after the old field's end,
  // giving "a,X,c".
  std::string result(text.substr(0, start));
  result.append(value);
  result.push_back(delimiter);
  const std::size_t end = text.find(delimiter, start);
  if (end != std::string_view::npos)
    result.append(text.substr(end + 1));
  return result;
}

} // namespace loomway
