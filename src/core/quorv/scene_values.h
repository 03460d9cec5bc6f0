#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/document/scene_object.h"

namespace qv {

// Scene texts are refused once their fill entries, fill ids, stroke points and stroke
// widths together pass this many elements, counted before the elements are read so that
// a hostile text cannot make the reader allocate without bound.
inline constexpr std::uint64_t scene_element_limit = 4'000'000;

class ElementCounter {
public:
    // False when `count` more elements take the total above the limit.
    bool add(std::uint64_t count) {
        if (count > scene_element_limit - total_) return false;
        total_ += count;
        return true;
    }
    std::uint64_t total() const { return total_; }

private:
    std::uint64_t total_ = 0;
};

// Fill lists: entries joined by ';', each a colour, then '/' and ids joined by ',' when it
// has ids. Version 1 allows exactly one entry without ids.
std::optional<std::vector<FillEntry>> parse_fill_list(std::string_view text, std::uint32_t version,
                                                      ElementCounter& counter);
void format_fill_list(std::string& out, const std::vector<FillEntry>& entries);

}  // namespace qv
