#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "ui/toolbar/animation.h"

namespace qv {

struct EditorUiState;

// Which field holds the caret and where it stands. Any change restarts the blink, so the
// caret is on screen while the user types or moves it.
struct CaretKey {
    std::uint8_t owner = 0;  // 0 the width field, 1 the height field, 2 the open text box
    std::size_t caret = 0;
    std::size_t anchor = 0;
    std::size_t length = 0;

    friend bool operator==(const CaretKey&, const CaretKey&) = default;
};

inline constexpr std::chrono::milliseconds caret_blink_period{530};

// The blink cycle of the one caret the editor shows. Without a period the caret never blinks.
struct CaretBlink {
    std::optional<CaretKey> key;
    MonotonicInstant start{};
    std::optional<std::chrono::milliseconds> period = caret_blink_period;
};

// What a frame drawn at some instant shows of the caret, and when that changes next.
struct CaretPhase {
    bool visible = false;
    std::optional<MonotonicInstant> deadline;
};

// The open text box holds the caret, else the active width or height field, else nobody.
std::optional<CaretKey> caret_owner(const EditorUiState& app);

// Brings the cycle up to `now` for the caret `key` (none: nobody shows a caret). A key other
// than the stored one starts a new cycle at `now`; so does a caret that comes back after
// none was shown.
CaretPhase advance_caret_blink(CaretBlink& blink, const std::optional<CaretKey>& key, MonotonicInstant now);

}  // namespace qv
