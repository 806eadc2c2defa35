// An input cut into NUL-separated fields, for targets that take several texts at once.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace loomway::fuzzing {

// The first `count` fields of the text; missing ones are empty, and the last takes the rest
// (NULs and all).
inline std::vector<std::string> Fields(std::string_view text, std::size_t count) {
  std::vector<std::string> fields;
  while (fields.size() + 1 < count) {
    const std::size_t nul = text.find('\0');
    fields.emplace_back(text.substr(0, nul));
    text = nul == std::string_view::npos ? std::string_view() : text.substr(nul + 1);
  }
  fields.emplace_back(text);
  return fields;
}

} // namespace loomway::fuzzing
