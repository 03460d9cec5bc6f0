#pragma once

#include <cstdint>

#include "linux/editor/editor_app.h"
#include "linux/shell/shell.h"
#include "ui/toolbar/action.h"

namespace qv {

// The one entry for every action of a key or a toolbar button.
void run_action(EditorApp& app, const Action& action, shell::EventLoop& loop);

// A failed action: the status line of a normal run; the end of a test run.
void report_action_error(EditorApp& app, shell::EventLoop& loop, Error error);

}  // namespace qv
