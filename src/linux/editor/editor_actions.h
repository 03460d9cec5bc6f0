#pragma once

#include <cstdint>

#include "linux/editor/editor_app.h"
#include "linux/shell/shell.h"

namespace qv {

// The actions that leave the editor or reach outside it.
enum class ActionKind : std::uint8_t {
    LensSearch = 12,
    LiveCapture = 13,
    CopyImage = 16,
    Save = 17,
    SaveEditable = 18,
    Close = 21,
};

void run_action(EditorApp& app, ActionKind kind, shell::EventLoop& loop);

// A failed action: the status line of a normal run; the end of a test run.
void report_action_error(EditorApp& app, shell::EventLoop& loop, Error error);

}  // namespace qv
