#include <string>
#include <vector>

#include "demo_host.h"

namespace loomway::demo {

ItemStore::ItemStore(int bigLines) {
  items_["HELLO"] = {"* Prints a greeting", "PRINT \"Hello, world\"", "END"};
  // Value and subvalue marks, 8-bit bytes (0xFF among them), a form feed and a long line: the
  // bytes an item may hold that a careless transfer would change.
  // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): adjacent literals end each hex escape
  items_["MARKS"] = {"NAME\xFD"
                     "ALIAS\xFD"
                     "NICK",
                     "A\xFC"
                     "B\xFC"
                     "C",
                     "\xE9t\xE9 \xFF end", "page\fbreak", std::string(450, 'L')};
  std::vector<std::string> big;
  for (int i = 1; i <= bigLines; ++i)
    big.push_back("Line " + std::to_string(i) + " of BIG " +
                  std::string(static_cast<std::size_t>(i % 70), '.'));
  items_["BIG"] = std::move(big);
}

bool ItemStore::Get(const std::string &name, std::vector<std::string> &lines) {
  std::lock_guard lock(mutex_);
  const auto found = items_.find(name);
  if (found == items_.end())
    return false;
  lines = found->second;
  return true;
}

void ItemStore::Put(const std::string &name, std::vector<std::string> lines) {
  std::lock_guard lock(mutex_);
  items_[name] = std::move(lines);
}

std::vector<std::string> ItemStore::Names() {
  std::lock_guard lock(mutex_);
  std::vector<std::string> names;
  for (const auto &item : items_)
    names.push_back(item.first);
  return names;
}

} // namespace loomway::demo
