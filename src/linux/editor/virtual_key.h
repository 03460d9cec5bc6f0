#pragma once

#include <cstdint>
#include <optional>

#include "linux/shell/keys.h"

namespace qv {

// The Windows virtual-key code the editor's shortcuts are written in: digits by where the
// key is (so 1..6 choose colours on every layout), named keys by name, letters by what the
// layout types, or the Latin letter a non-Latin letter key carries; every other key has none
// and only its typed text counts.
std::optional<std::uint32_t> virtual_key_code(const shell::PhysicalKey& physical, const shell::LogicalKey& logical,
                                              std::optional<char> latin_letter = std::nullopt);

}  // namespace qv
