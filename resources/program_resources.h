// The program's own read-only resources (the emulator's keyboard and character-set tables),
// generated at build time from the readable tables in this folder and linked into the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace loomway {

struct TProgramResource {
  const char *Name;
  const std::uint8_t *Data;
  std::size_t Size;
};

// A set of named resources, as a program module holds them.
class TResourceModule {
public:
  explicit TResourceModule(std::span<const TProgramResource> Resources) : resources_(Resources) {}
  // The bytes of the resource of that name (matched without regard to case), if present.
  std::optional<std::span<const std::uint8_t>> Find(std::string_view Name) const;

private:
  std::span<const TProgramResource> resources_;
};

// The resources built into this program.
const TResourceModule &ProgramModule();

namespace generated {
extern const TProgramResource kProgramResources[];
extern const std::size_t kProgramResourceCount;
} // namespace generated

} // namespace loomway
