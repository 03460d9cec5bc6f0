#pragma once

#include <cstdint>
#include <span>

namespace qv {

// Roboto Medium, the annotation font, as assembled into the program's read-only data.
std::span<const std::uint8_t> embedded_roboto_medium();

}  // namespace qv
