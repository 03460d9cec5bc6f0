#include "linux/editor/editor_events.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "core/blur/blur_region.h"
#include "core/png/png_decoder.h"
#include "linux/diagnostic/diagnostic_steps.h"
#include "linux/editor/editor_cursor.h"
#include "linux/editor/editor_frame.h"
#include "linux/editor/editor_input.h"
#include "linux/editor/virtual_key.h"
#include "linux/present/presenter.h"
#include "raster/text/text_engine.h"
#include "text/current_language.h"
#include "text/messages.h"
#include "ui/editor_window/desktop_layout.h"
#include "ui/render/render_toolbar.h"
#include "ui/render/warm_toolbar_faces.h"
#include "ui/toolbar/animations.h"
#include "ui/toolbar/tooltip_hover.h"
#include "ui/toolbar/wake_ups.h"

namespace qv {
namespace {

// A key or a button pressed, or the wheel turned: the user may have chosen something.
bool user_input(const shell::WindowEvent& event) {
    if (const auto* key = std::get_if<shell::KeyInput>(&event)) return key->pressed;
    if (const auto* button = std::get_if<shell::ButtonInput>(&event)) return button->pressed;
    return std::holds_alternative<shell::WheelInput>(event);
}

MonitorGrid grid_of(shell::Backend backend) {
    return backend == shell::Backend::Wayland ? MonitorGrid::Logical : MonitorGrid::Physical;
}

std::vector<ReportedMonitor> reported(const std::vector<shell::Monitor>& monitors) {
    std::vector<ReportedMonitor> out;
    out.reserve(monitors.size());
    for (const shell::Monitor& m : monitors) out.push_back({m.x, m.y, m.width, m.height, m.scale});
    return out;
}

// How many capture pixels one physical pixel of `monitor` covers, from its rectangle on the
// capture's grid.
double capture_pixels_per_physical(const Box& in_capture, const shell::Monitor& monitor) {
    if (monitor.width == 0) return 1.0;
    const double factor = (in_capture.x1 - in_capture.x0) / double(monitor.width);
    return std::isfinite(factor) && factor > 0 ? factor : 1.0;
}

void request_redraw(EditorApp& app) {
    if (app.display.window) app.display.window->request_redraw();
}

// Once the first frame is on screen in the window's final place, and before the user can
// have chosen a region, the toolbar's button tiles are made at this monitor's interface
// scale: the frame that first shows the toolbar then puts most buttons back from tiles.
// The frame buffer is left as it was.
void warm_toolbar_faces_once(EditorApp& app) {
    if (app.frames.toolbar_faces_warmed || !app.frames.first_shown || app.display.placement_deadline ||
        !app.text_engine || !app.edit.ui.selecting_region)
        return;
    app.frames.toolbar_faces_warmed = true;
    Canvas canvas(*app.text_engine, app.frames.buffer);
    warm_toolbar_faces(canvas, app.edit.ui, shell::Clock::now());
}

// Once the blur tool is picked, the blur's workers and memory are made ready for regions up
// to the image's size on a thread of their own: a first blur of a whole 4K image then took
// 60 ms instead of 116, of a 1080p one 15 instead of 41 (later ones: 56 to 62 and 16 to
// 18; medians of four alternated runs of five fresh processes, load average 9 to 12; at
// load 4, 32 instead of 44 and 7 instead of 18). Not sooner: they are two more image-sized buffers, which an editor
// that never blurs should not hold. A failure (memory short) only leaves the blurs to make their own.
void prepare_blur_once(EditorApp& app) {
    if (app.blur.prepare_started || !app.frames.first_shown || app.edit.ui.state.tool != Tool::Blur) return;
    app.blur.prepare_started = true;
    app.blur.prepared = Ahead<BlurMemory>(
        [width = app.edit.image.width, height = app.edit.image.height] { return prepare_blur_memory(width, height); });
}

// Where the document can be shown, its frame decoded, and the document loaded in place of
// the placeholder image. The window attributes for the placement come back.
Result<shell::WindowAttributes> open_document(EditorApp& app, shell::EventLoop& loop, Scene scene,
                                              std::vector<std::uint8_t> frame_png) {
    std::vector<shell::Monitor> shell_monitors = loop.monitors();
    std::vector<Box> monitors = document_monitors(app.display.backend, shell_monitors);
    const std::uint32_t w = scene.frame_width, h = scene.frame_height;
    DocumentPlacement placement = place_document(monitors, scene.origin_x, scene.origin_y, w, h);
    if (app.run.mode == RunMode::DocumentProbe && placement.fit != DocumentFit::TooLarge) {
        std::fputs(placement.fit == DocumentFit::Monitor ? "placement: monitor\n" : "placement: window\n", stdout);
        std::fflush(stdout);
    }
    if (placement.fit == DocumentFit::TooLarge) {
        return fail(Error::visible(format_message(current_language(), MessageId::ErrorDocumentTooLarge,
                                                  {{"width", std::to_string(w)}, {"height", std::to_string(h)}})));
    }
    Result<BgraImage> frame = read_png_bgra(frame_png, w, h);
    if (!frame || frame->width != w || frame->height != h || !frame->length_matches() ||
        frame->width > BgraImage::max_drawable_width || frame->height == 0) {
        return fail(Error::visible(std::string(message_text(current_language(), MessageId::DocumentDamaged))));
    }
    frame->x = placement.x;
    frame->y = placement.y;

    // Texts are measured again with this machine's fonts, so boxes fit what is drawn here.
    remeasure_text_objects(*app.text_engine, scene.objects);

    CaptureEdit edit = fresh_capture_edit(std::move(*frame));
    edit.ui.state.objects = std::move(scene.objects);
    edit.ui.state.background = std::move(scene.background);
    edit.ui.state.last_id = scene.last_id;
    edit.ui.region = Box{scene.region.x0, scene.region.y0, scene.region.x1, scene.region.y1};
    edit.ui.selecting_region = false;
    edit.document_opened = true;
    if (Status loaded = load_capture(app, std::move(edit)); !loaded) return std::unexpected(std::move(loaded.error()));

    shell::WindowAttributes attributes{.title = "Quorvelle", .decorations = false};
    if (placement.fit == DocumentFit::Monitor) {
        attributes.full_screen = shell::FullScreen{shell_monitors[placement.monitor].id};
        app.display.capture_pixels_per_physical =
            capture_pixels_per_physical(monitors[placement.monitor], shell_monitors[placement.monitor]);
    } else {
        attributes.size = shell::PhysicalSize{w, h};
        attributes.resizable = false;
    }
    return attributes;
}

}  // namespace

std::vector<Box> document_monitors(shell::Backend backend, const std::vector<shell::Monitor>& monitors) {
    return monitors_in_capture_pixels(reported(monitors), grid_of(backend), std::nullopt);
}

shell::Clock::time_point deadline_in_one_second() { return shell::Clock::now() + std::chrono::seconds(1); }

void single_window_monitor(EditorApp& app, double scale) {
    app.edit.ui.monitors.assign(1, MonitorRect{0, 0, double(app.edit.image.width), double(app.edit.image.height),
                                               scale * app.display.capture_pixels_per_physical});
}

void editor_resumed(EditorApp& app, shell::EventLoop& loop) {
    if (app.display.window) return;
    std::optional<shell::WindowAttributes> attributes;
    bool small_window = false;
    if (app.run.opened_document && app.run.opened_document->scene) {
        Scene scene = std::move(*app.run.opened_document->scene);
        std::vector<std::uint8_t> png = std::move(app.run.opened_document->frame_png);
        app.run.opened_document->scene.reset();
        Result<shell::WindowAttributes> opened = open_document(app, loop, std::move(scene), std::move(png));
        if (!opened) return store_runtime_error(app, loop, std::move(opened.error()));
        attributes = std::move(*opened);
    } else {
        attributes = shell::WindowAttributes{.title = "Quorvelle", .decorations = false};
        if (loop.monitors().size() >= 2 || is_test_run(app.run.mode)) {
            // Full screen waits until the window is on a monitor: the one the user is looking at.
            attributes->size = shell::LogicalSize{320, 180};
            attributes->resizable = false;
            small_window = true;
        } else {
            attributes->full_screen = shell::FullScreen{};
        }
    }

    Result<std::unique_ptr<shell::Window>> window = loop.create_window(*attributes);
    if (!window) return store_runtime_error(app, loop, std::move(window.error()));
    // The buffer made ready is frame-sized: the small window waiting for its monitor would
    // only waste it.
    Result<std::unique_ptr<Presenter>> presenter = create_presenter(
        loop, **window, small_window ? PresenterMemory{} : std::exchange(app.display.presenter_memory, {}));
    if (!presenter) return store_runtime_error(app, loop, std::move(presenter.error()));
    app.display.presenter = std::move(*presenter);
    app.display.placement_deadline.reset();
    if (small_window) app.display.placement_deadline = deadline_in_one_second();
    single_window_monitor(app, (*window)->scale_factor());
    app.display.cursor_images = editor_cursor_images(loop, (*window)->scale_factor());
    (*window)->set_cursor(shell::NamedCursor::Crosshair);
    app.display.window = std::move(*window);
    if (Status placed = place_on_monitor(app, loop); !placed)
        return store_runtime_error(app, loop, std::move(placed.error()));
    request_redraw(app);
}

Status place_on_monitor(EditorApp& app, shell::EventLoop& loop) {
    if (!app.display.window) return {};
    if (!app.display.placement_deadline && !app.display.placed_without_monitor) return {};
    std::optional<shell::Monitor> current = app.display.window->current_monitor();
    if (app.display.placement_deadline) {
        if (!current && shell::Clock::now() < *app.display.placement_deadline) return {};
        app.display.placement_deadline.reset();
        // A test run's script starts once the window is placed: it is not placed twice.
        app.display.placed_without_monitor = !current && !is_test_run(app.run.mode);
    } else {
        if (!current) return {};
        app.display.placed_without_monitor = false;
    }

    app.display.window->set_full_screen(shell::FullScreen{current ? std::optional(current->id) : std::nullopt});
    if (app.display.presenter && app.display.presenter_memory.bytes != 0) {
        // The full-screen window gets a presenter of its own, which takes the frame-sized
        // buffer; the small window's frames are gone with its size anyway.
        app.display.presenter.reset();
        app.frames.present_cache = PresentCache{};
        Result<std::unique_ptr<Presenter>> presenter =
            create_presenter(loop, *app.display.window, std::exchange(app.display.presenter_memory, {}));
        if (!presenter) return fail(presenter.error());
        app.display.presenter = std::move(*presenter);
    }

    std::vector<shell::Monitor> shell_monitors = loop.monitors();
    std::vector<Box> monitors =
        monitors_in_capture_pixels(reported(shell_monitors), grid_of(app.display.backend), app.edit.image.width);
    std::optional<std::size_t> index;
    if (current) {
        auto it = std::find_if(shell_monitors.begin(), shell_monitors.end(),
                               [&](const shell::Monitor& m) { return m.id == current->id; });
        if (it != shell_monitors.end()) index = std::size_t(it - shell_monitors.begin());
    }
    if (index && *index < monitors.size()) {
        app.display.capture_pixels_per_physical = capture_pixels_per_physical(monitors[*index], shell_monitors[*index]);
    }
    if (std::optional<PixelRect> crop = capture_crop(monitors, index, app.edit.image.width, app.edit.image.height)) {
        // Cut inside the capture's own buffer, the frame buffer made ready on the way: a
        // fresh buffer, or a copy more, would cost more than anything else on the way to
        // the full-screen frame.
        if (Status cut = crop_to_frame_buffer(app.edit.image, *crop, app.frames.buffer); !cut)
            return fail(cut.error().display());
        load_prepared_capture(app, fresh_capture_edit(std::move(app.edit.image)));
    }
    single_window_monitor(app, app.display.window->scale_factor());
    request_redraw(app);
    return {};
}

void editor_window_event(EditorApp& app, shell::EventLoop& loop, const shell::WindowEvent& event) {
    // A capture placed again starts afresh: once the user has begun, a tool, a colour or a
    // region chosen would be lost to a monitor that is told only now.
    if (user_input(event)) app.display.placed_without_monitor = false;
    std::visit(
        [&](const auto& e) {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, shell::CloseRequested>) {
                loop.exit();
            } else if constexpr (std::is_same_v<T, shell::KeyInput>) {
                if (!e.pressed) return;
                std::optional<std::uint32_t> code = virtual_key_code(e.physical, e.logical, e.latin_letter);
                handle_key(app, code, e.text, loop);
                request_redraw(app);
            } else if constexpr (std::is_same_v<T, shell::ModifiersChanged>) {
                app.held.shift = e.modifiers.shift;
                app.held.alt = e.modifiers.alt;
                app.held.ctrl = e.modifiers.ctrl;
                refresh_gesture_modifiers(app);
                request_redraw(app);
            } else if constexpr (std::is_same_v<T, shell::PointerMoved>) {
                double ww = 1, wh = 1;
                if (app.display.window) {
                    shell::PhysicalSize size = app.display.window->inner_size();
                    ww = std::max<double>(size.width, 1);
                    wh = std::max<double>(size.height, 1);
                }
                handle_pointer_move(app, e.x * app.edit.image.width / ww, e.y * app.edit.image.height / wh);
                track_tooltip_hover(app.edit.ui, shell::Clock::now());
                request_redraw(app);
            } else if constexpr (std::is_same_v<T, shell::WheelInput>) {
                if (handle_wheel(app, e)) request_redraw(app);
            } else if constexpr (std::is_same_v<T, shell::ButtonInput>) {
                if (e.button == shell::PointerButton::Left) {
                    if (e.pressed)
                        handle_left_press(app, loop, app.edit.ui.pointer_x, app.edit.ui.pointer_y);
                    else
                        handle_left_release(app, app.edit.ui.pointer_x, app.edit.ui.pointer_y);
                    request_redraw(app);
                } else if (e.button == shell::PointerButton::Right && e.pressed) {
                    if (handle_right_press(app, app.edit.ui.pointer_x, app.edit.ui.pointer_y)) request_redraw(app);
                }
            } else if constexpr (std::is_same_v<T, shell::ScaleChanged>) {
                single_window_monitor(app, e.scale);
                app.display.cursor_images = editor_cursor_images(loop, e.scale);
                // The pointer need not move for the text tool's cursor to take the new size.
                if (app.display.window && app.text_engine) {
                    const EditorCursor cursor = editor_cursor(app.edit.ui, *app.text_engine);
                    if (cursor.custom) show_editor_cursor(*app.display.window, cursor, app.display.cursor_images);
                }
                request_redraw(app);
            } else if constexpr (std::is_same_v<T, shell::RedrawRequested>) {
                if (Status drawn = render_editor_frame(app); !drawn)
                    return store_runtime_error(app, loop, std::move(drawn.error()));
                if (!app.frames.first_shown && app.display.window && app.display.window->inner_size().width != 0) {
                    app.frames.first_shown = true;
                    // A Wayland surface enters an output only once it shows a frame, and the
                    // first frame of a large capture can take most of the wait on a busy
                    // machine: the wait for the window's monitor counts from that frame.
                    if (app.display.placement_deadline) app.display.placement_deadline = deadline_in_one_second();
                }
                warm_toolbar_faces_once(app);
                prepare_blur_once(app);
                // A test run's script goes on once the window has found its place.
                if (!app.display.placement_deadline && !loop.exit_requested()) {
                    if (Status stepped = run_linux_diagnostic(app, loop); !stepped)
                        store_runtime_error(app, loop, std::move(stepped.error()));
                }
            }
        },
        event);
}

void editor_before_wait(EditorApp& app, shell::EventLoop& loop) {
    if (Status placed = place_on_monitor(app, loop); !placed)
        return store_runtime_error(app, loop, std::move(placed.error()));
    if (loop.exit_requested()) return;
    const shell::Clock::time_point now = shell::Clock::now();
    EditorUiState& ui = app.edit.ui;
    // Judged before the animations are brought up to `now`, which drops those that ended.
    const bool end_owed = app.frames.last_frame_at && interface_wake_delay(ui, *app.frames.last_frame_at);
    update_toolbar_animations(ui, toolbar_shown_color(ui), toolbar_ink_state(ui), now);
    std::optional<std::chrono::milliseconds> delay = interface_wake_delay(ui, now);
    // The last frame was drawn while a fade, an animation or the tooltip's delay still ran,
    // and by now it has all ended: without one more frame the screen would keep the middle
    // of it (a slow frame on a loaded machine can outlast a 120 ms fade). Owed once.
    if (!delay && end_owed) {
        delay = std::chrono::milliseconds{0};
        app.frames.last_frame_at.reset();
    }
    std::optional<shell::Clock::time_point> wake;
    if (delay) wake = now + *delay;
    const std::optional<shell::Clock::time_point> paste_check = poll_field_paste(app);
    for (const std::optional<shell::Clock::time_point>& deadline :
         {app.frames.caret_deadline, app.display.placement_deadline, paste_check})
        if (deadline && (!wake || *deadline < *wake)) wake = *deadline;
    // A test run's script plays one step per redraw and asks for the next one, which must
    // not wait for user input; between steps it sleeps until something happens, as any
    // editor does.
    if (!app.display.placement_deadline && is_test_run(app.run.mode) && loop.redraw_pending()) wake = now;
    if (!wake) {
        loop.wait_for_events();
        return;
    }
    loop.wait_until(*wake);
    if (delay || *wake <= now) request_redraw(app);
}

}  // namespace qv
