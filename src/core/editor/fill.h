#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "core/editor/editor_state.h"

namespace qv {

// Whose fill list an entry belongs to: an object (its index in `objects`) or the background.
using FillOwner = std::optional<std::size_t>;

namespace fill_target {

// A new entry in the owner's list with these holes.
struct NewRegion {
    FillOwner owner;
    std::vector<std::uint64_t> holes;
    Rgb color;
};
// The object's outline is under the pointer: it takes the colour.
struct Recolor {
    std::size_t index = 0;
    Rgb color;
};
// An entry that is removed: clearing, or filling an area again with its own colour.
struct ExistingEntry {
    FillOwner owner;
    std::size_t entry = 0;
};

}  // namespace fill_target

using FillTarget =
    std::variant<std::monostate, fill_target::NewRegion, fill_target::Recolor, fill_target::ExistingEntry>;

// What the fill tool would do at `p`, in clearing mode with `clear`.
FillTarget find_fill_target(const EditorState& state, bool clear, Point p);

// Does it, as one undo step.
void fill_at(EditorState& state, bool clear, Point p);

// Appends `entry`, first removing every entry it covers (all of them for an entry without holes).
void replace_fill_entry(std::vector<FillEntry>& list, FillEntry entry);

// Replaces the background fill list, recording a background undo step when it changed.
void set_background_fills(EditorState& state, std::vector<FillEntry> fills);

}  // namespace qv
