#pragma once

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

}  // namespace qv
