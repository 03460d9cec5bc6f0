#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/geometry/box.h"
#include "text/message_id.h"
#include "ui/toolbar/action.h"

namespace qv {

struct EditorUiState;

// One button of the toolbar.
struct ToolbarItem {
    Box square;
    Action action;
    MessageId label{};
    bool active = false;
    bool enabled = true;
    std::uint8_t group = 0;  // 0 the tool block, 1 the command block
};

// The toolbar beside the region: the tool block, then the command block, each in offering
// order; empty while the toolbar is off, a region is being dragged, or there is no region.
std::vector<ToolbarItem> layout_toolbar(const EditorUiState& app);

// The rectangles of the tool block and of the command block (in that order, each present
// when its group has items): the squares' bounding box grown by 5 × `scale`.
struct ToolbarGroupBounds {
    std::optional<Box> tools;
    std::optional<Box> commands;
};
ToolbarGroupBounds toolbar_group_bounds(std::span<const ToolbarItem> items, double scale);

// Whether a window point lies on one of the two blocks, edges included.
bool toolbar_contains(const EditorUiState& app, Point p);

// The next enabled item at or after `cursor` whose square holds `p` (edges included); the
// cursor is left after it, so repeated calls find overlapping items in order.
std::optional<std::size_t> find_item_at(std::span<const ToolbarItem> items, std::size_t& cursor, Point p);

}  // namespace qv
