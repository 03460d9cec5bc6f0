#pragma once

#include <memory>

#include "linux/shell/shell.h"
#include "raster/text/text_engine.h"
#include "ui/editor/editor_ui_state.h"

namespace qv {

// The pointer's shape: a named one, or the editor's own text cursor.
struct EditorCursor {
    shell::NamedCursor named = shell::NamedCursor::Default;
    bool custom = false;

    friend bool operator==(const EditorCursor&, const EditorCursor&) = default;
};

// The shape for what lies under the pointer: the interface first, then handles, then the
// tool and the objects.
EditorCursor editor_cursor(const EditorUiState& ui, TextEngine& engine);

// The editor's own text cursor drawn for `scale`, or none when the scale is too large for
// one or the window shell cannot make it.
std::shared_ptr<shell::CustomCursor> editor_cursor_images(shell::EventLoop& loop, double scale);

// Shows `cursor` on `window`; the text shape stands in for a custom cursor that was not built.
void show_editor_cursor(shell::Window& window, const EditorCursor& cursor,
                        const std::shared_ptr<shell::CustomCursor>& custom);

}  // namespace qv
