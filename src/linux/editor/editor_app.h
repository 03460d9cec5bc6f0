#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/bgra_image.h"
#include "core/blur/blur_cache.h"
#include "core/editor/editor_state.h"
#include "core/error.h"
#include "core/geometry/box.h"
#include "core/quorv/scene.h"
#include "core/settings/settings.h"
#include "core/threads/ahead.h"
#include "linux/diagnostic/diagnostic_run.h"
#include "linux/editor/drawn_frame.h"
#include "linux/editor/editor_field_paste.h"
#include "linux/editor/run_mode.h"
#include "linux/present/frame_memory.h"
#include "linux/shell/shell.h"
#include "raster/canvas/pixmap.h"
#include "raster/present/present_frame.h"
#include "raster/present/presenter.h"
#include "raster/text/text_engine.h"
#include "ui/editor/editor_ui_state.h"
#include "ui/text/caret_blink.h"
#include "ui/view/monitors.h"

namespace qv {

// An editable image opened for editing: the path it came from (kept for the whole run, a
// save can write back to it) and, until the window takes it, the document read from it.
struct OpenedDocumentArg {
    std::string path;
    std::optional<Scene> scene;
    std::vector<std::uint8_t> frame_png;
};

// Everything that belongs to the image being edited; replaced whole when another image
// takes its place, so nothing of the earlier one survives. The interface logic works on
// `ui`; its window size is the image's, since the editor works in capture pixels.
struct CaptureEdit {
    EditorUiState ui;
    std::vector<SceneObject> copied_objects;
    std::uint32_t paste_count = 0;
    BgraImage image;
    std::int32_t wheel_remainder = 0;
    bool custom_color_set = false;
    bool wheel_hint_pending = true;
    bool document_opened = false;
};

// The modifier keys held down, as the key events last told.
struct HeldModifiers {
    bool shift = false;
    bool alt = false;
    bool ctrl = false;
};

// How this editor was started, and what it reports and writes back when it ends.
struct EditorRun {
    RunMode mode = RunMode::Normal;
    std::optional<DiagnosticRun> diagnostic;  // present exactly in a diagnostic run
    // The user's settings as the start read them (the defaults in a test run).
    Settings settings;
    // Read from the user's file: changed preferences are written back to it at the end.
    bool settings_read = false;
    std::optional<OpenedDocumentArg> opened_document;
    std::optional<Error> first_error;
};

// The editor's window on the display, what shows frames in it, and how it is placed.
struct EditorDisplay {
    shell::Backend backend = shell::Backend::X11;
    std::unique_ptr<shell::Window> window;
    // The text tool's own cursor at the window's scale; none when it could not be made.
    std::shared_ptr<shell::CustomCursor> cursor_images;
    std::unique_ptr<Presenter> presenter;
    // The memory made ready during the capture, for the full-screen window's presenter.
    PresenterMemory presenter_memory;
    std::optional<shell::Clock::time_point> placement_deadline;
    // The wait for the window's monitor ran out (a compositor slow to tell, on a busy
    // machine): the monitor, once known, still places the editor until the user presses
    // a key or a button or turns the wheel.
    bool placed_without_monitor = false;
    // Capture pixels per physical pixel of the monitor the editor fills: above 1 on a Wayland
    // output of a lower scale than the capture was taken at, 1 everywhere else.
    double capture_pixels_per_physical = 1.0;
};

// What drawing keeps from one frame to the next.
struct EditorFrames {
    // The frame being drawn; it keeps the last frame, and each frame repaints from
    // `edit.image` (kept opaque, so it serves as the frame's base as it is) where it changed.
    Pixmap buffer;
    DrawnFrame drawn;
    PresentCache present_cache;
    CaretBlink caret_blink;
    // The caret's next change, written by every frame; the loop wakes for it.
    std::optional<shell::Clock::time_point> caret_deadline;
    // The instant the last presented frame was drawn for: a frame slower than an animation
    // it shows drew it mid-way, and the loop owes the animation's end a frame.
    std::optional<shell::Clock::time_point> last_frame_at;
    // Frames presented, for tests that check the editor stays idle.
    std::uint64_t rendered = 0;
    bool first_shown = false;
    // The toolbar's button tiles were made once the window had its place.
    bool toolbar_faces_warmed = false;
};

// The blurred regions the frames show, and the memory their blurs use.
struct EditorBlur {
    BlurCache cache;
    // The blur's memory made ready for the image once its tool was picked, handed to the
    // cache by the first frame that blurs; waited for when the editor goes.
    Ahead<BlurMemory> prepared;
    bool prepare_started = false;
};

// The editor process's one state record. Only the main thread touches it.
struct EditorApp {
    CaptureEdit edit;
    // A message shown over the top of the image (an error, unreadable settings) until the
    // next key or left press.
    std::optional<std::string> status_message;
    // A paste into a text field, waiting for the clipboard's text.
    std::optional<FieldPaste> field_paste;
    std::optional<TextEngine> text_engine;  // once the fonts have loaded
    HeldModifiers held;
    EditorRun run;
    EditorDisplay display;
    EditorFrames frames;
    EditorBlur blur;
};

// Starts editing a new image: converts it for drawing, replaces the capture edit whole and
// applies the preferences to it. On failure the app is unchanged.
Status load_capture(EditorApp& app, CaptureEdit edit);

// The same for an image the frame buffer already holds, made ready with it.
void load_prepared_capture(EditorApp& app, CaptureEdit edit);

// Keeps the first runtime error of the run and asks the loop to stop.
void store_runtime_error(EditorApp& app, shell::EventLoop& loop, Error error);

// A fresh capture edit of `image` with the initial values every new image gets.
CaptureEdit fresh_capture_edit(BgraImage image);

// The preferences' part of a capture edit: sizes, colours, hints and the start tool.
void apply_settings_rule(CaptureEdit& edit, const Settings& settings);

}  // namespace qv
