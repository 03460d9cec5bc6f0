#pragma once

#include <cstdint>
#include <optional>
#include <span>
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
// One wheel event: resizes the open text box, the selected texts, the size of new texts,
// or steps the stroke width or eraser size. Whether the window needs a redraw.
bool handle_wheel(EditorApp& app, const shell::WheelInput& wheel);

// Holding or releasing Shift, Alt or Ctrl reshapes what is being drawn without a pointer move.
void refresh_gesture_modifiers(EditorApp& app);

// Measures a text object again with this process's fonts.
void remeasure_text_object(TextEngine& engine, SceneObject& object);
// Measures every text object among `objects` again, as a document opens: the lines of all of
// them shaped together, on several threads.
void remeasure_text_objects(TextEngine& engine, std::span<SceneObject> objects);

// The extent of `text` laid out at `size`: wrapped at its wrap width, or on its own lines.
Extent text_extent_at(TextEngine& engine, const Text& text, double size);

// A wheel event's vertical delta in 1/120 of a notch (a pixel delta counts 40 px a notch),
// clamped to 16 bits; 0 for a delta that is not a number.
std::int32_t wheel_units(const shell::WheelInput& wheel);
// Adds `units` to the partial notch kept in `remainder` (dropped first when the direction
// changes) and returns the whole notches; the rest stays in `remainder`.
std::int32_t add_wheel_units(std::int32_t& remainder, std::int32_t units);

}  // namespace qv
