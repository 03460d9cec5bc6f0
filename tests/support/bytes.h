/*
 * Turns text into a byte vector, one byte per character, for tests.
 */
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace qv::test {

inline std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

}  // namespace qv::test
