#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "linux/editor/editor_app.h"
#include "linux/shell/shell.h"

namespace qv {

// One key press: its virtual-key code (when it has one) and the text it types.
void handle_key(EditorApp& app, std::optional<std::uint32_t> code, const std::optional<std::string>& text,
                shell::EventLoop& loop);

// Pointer input, the position already in capture pixels.
void handle_pointer_move(EditorApp& app, double x, double y);
void handle_left_press(EditorApp& app, shell::EventLoop& loop, double x, double y);
void handle_left_release(EditorApp& app, double x, double y);
// Whether anything changed (only then is the window redrawn).
bool handle_right_press(EditorApp& app, double x, double y);
// Stores the open text box into the document before a press elsewhere takes effect.
void commit_open_text(EditorApp& app);
// Whether the window needs a redraw.
bool handle_wheel(EditorApp& app, const shell::WheelInput& wheel);

// Holding or releasing Shift, Alt or Ctrl reshapes what is being drawn without a pointer move.
void refresh_gesture_modifiers(EditorApp& app);

// Measures a text object again with this process's fonts.
void remeasure_text_object(TextEngine& engine, SceneObject& object);

// Whole wheel steps from a wheel event: the delta in 1/120 of a notch is added to the
// remainder (dropped first when the direction changes); whole notches come out, the rest
// stays. Zero when the event moved less than a notch in all.
std::int32_t wheel_notches(std::int32_t& remainder, const shell::WheelInput& wheel, bool& moved);

}  // namespace qv
