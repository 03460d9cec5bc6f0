#pragma once

#include <optional>

#include "ui/editor/editor_ui_state.h"

namespace qv::test {

// An editor window of w × h on one monitor of the given scale, with a region selected (or
// none) and the toolbar shown.
inline EditorUiState editor_app(double w, double h, double scale, std::optional<Box> region) {
    EditorUiState app;
    app.window_width = static_cast<std::uint32_t>(w);
    app.window_height = static_cast<std::uint32_t>(h);
    app.monitors = {{0, 0, w, h, scale}};
    app.region = region;
    app.selecting_region = false;
    return app;
}

}  // namespace qv::test
