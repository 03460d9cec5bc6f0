#pragma once

#include <cstdint>

namespace qv {

// SplitMix64: a fast mixer whose every output bit depends on every input bit. Good for
// spreading keys and for position-seeded noise; not for keys an adversary chooses (that is
// SipHasher13's job).
inline constexpr std::uint64_t splitmix64_gamma = 0x9E3779B97F4A7C15ull;

// The generator's output function.
constexpr std::uint64_t splitmix64_mix(std::uint64_t z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// The first number the generator gives from `seed`.
constexpr std::uint64_t splitmix64_first(std::uint64_t seed) { return splitmix64_mix(seed + splitmix64_gamma); }

}  // namespace qv
