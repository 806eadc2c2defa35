/*
 * Looks resources up by name in the generated table; the program's module is made on the first
 * call and only views that table.
 */
#include "resources/program_resources.h"

#include "text/text_case.h"

namespace loomway {

std::optional<std::span<const std::uint8_t>> TResourceModule::Find(std::string_view Name) const {
  // A linear scan in table order, so when two names differ only in case the first one wins.
  for (const TProgramResource &resource : resources_)
    if (SameText(resource.Name, Name))
      return std::span<const std::uint8_t>(resource.Data, resource.Size);
  return std::nullopt;
}

const TResourceModule &ProgramModule() {
  static const TResourceModule module(
      std::span<const TProgramResource>(generated::kProgramResources, generated::kProgramResourceCount));
  return module;
}

} // namespace loomway
