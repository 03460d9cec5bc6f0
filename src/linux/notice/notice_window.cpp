/*
 * Shows a message in a small undecorated window until a key or button press, a close request or a
 * deadline. run_notice_window parses the request, loads fonts on another thread while the event
 * loop is made, measures the text, sizes the window from it and draws the panel once into a
 * pixmap. It then runs the loop with NoticeWindow as handler: the window and presenter are made on
 * the first resume, the same pixmap is presented on each redraw, and the loop ends at the
 * deadline. Errors from inside the loop are kept in first_error and returned after the presenter
 * and window are released.
 */
#include "linux/notice/notice_window.h"

#include <new>

#include "linux/notice/notice_request.h"
#include "linux/present/presenter.h"
#include "linux/shell/shell.h"
#include "raster/canvas/canvas.h"
#include "raster/canvas/primitives.h"
#include "raster/present/present_frame.h"
#include "raster/text/draw_text.h"
#include "raster/text/font_thread.h"

namespace qv {
namespace {

// Used both to measure and to draw the message, so the window sized from the measurement fits the
// drawn text.
constexpr double text_size = 13;

// The pixmap is finished before the loop runs and never changes afterwards; deadline must be set
// before run, since before_wait compares against it.
struct NoticeWindow final : shell::Handler {
    Pixmap pixmap;
    PresentCache cache;
    shell::Clock::time_point deadline;
    std::unique_ptr<shell::Window> window;
    std::unique_ptr<Presenter> presenter;
    std::optional<Error> first_error;

    void resumed(shell::EventLoop& loop) override {
        // A resume can arrive more than once; only the first one creates the window.
        if (window) return;
        shell::WindowAttributes attributes;
        attributes.title = "Quorvelle";
        attributes.decorations = false;
        attributes.resizable = false;
        attributes.size = shell::PhysicalSize{pixmap.width, pixmap.height};
        auto created = loop.create_window(attributes);
        if (!created) return stop(loop, created.error());
        auto made = create_presenter(loop, **created);
        if (!made) return stop(loop, made.error());
        // Both are stored only once both exist, so a redraw never finds one without the other.
        window = std::move(*created);
        presenter = std::move(*made);
        window->request_redraw();
    }

    void before_wait(shell::EventLoop& loop) override {
        // Checked before every sleep, so the window closes on time even when no event arrives.
        if (shell::Clock::now() >= deadline) return loop.exit();
        loop.wait_until(deadline);
    }

    void window_event(shell::EventLoop& loop, shell::WindowId, const shell::WindowEvent& event) override {
        if (std::holds_alternative<shell::CloseRequested>(event)) return loop.exit();
        if (const auto* key = std::get_if<shell::KeyInput>(&event); key && key->pressed) return loop.exit();
        if (const auto* button = std::get_if<shell::ButtonInput>(&event); button && button->pressed) {
            return loop.exit();
        }
        if (std::holds_alternative<shell::RedrawRequested>(event) && window && presenter) {
            const shell::PhysicalSize size = window->inner_size();
            // The fixed-size pixmap is presented into the window's current inner size, with cache
            // carried from one redraw to the next.
            Status presented = present_frame(cache, pixmap, WindowSize{size.width, size.height}, *presenter);
            if (!presented) {
                first_error = presented.error();
                loop.exit();
            }
        }
    }

    // Only the first error is kept; later ones are dropped.
    void stop(shell::EventLoop& loop, Error error) {
        if (!first_error) first_error = std::move(error);
        loop.exit();
    }
};

// The message on its panel, drawn once.
Status draw_notice(TextEngine& engine, const std::string& message, NoticeSize size, Pixmap& pixmap) {
    try {
        // The product is taken in size_t, so 40000 × 30000 × 4 = 4.8e9 bytes does not wrap as it
        // would in 32 bits. A failed allocation gives the same "message too large" as
        // notice_window_size.
        pixmap.pixels.assign(std::size_t{size.width} * size.height * 4, 0);
    } catch (const std::bad_alloc&) {
        return fail("message too large");
    } catch (const std::length_error&) {
        return fail("message too large");
    }
    pixmap.width = size.width;
    pixmap.height = size.height;
    // The opaque background shows in the corners the rounded panel leaves uncovered.
    for (std::size_t i = 0; i < pixmap.pixels.size(); i += 4) {
        pixmap.pixels[i] = 28;  // B, G, R, A
        pixmap.pixels[i + 1] = 25;
        pixmap.pixels[i + 2] = 25;
        pixmap.pixels[i + 3] = 255;
    }
    Canvas canvas(engine, pixmap);
    const Box whole{0, 0, double(size.width), double(size.height)};
    fill_rounded_rect(canvas, whole, DrawColor{0.94f, 25, 25, 28}, 5);
    // The offsets 12 and 8 match the margins notice_window_size adds around the text.
    draw_text_plain(canvas, message, Box{12, 8, whole.x1, whole.y1}, DrawColor{1.0f, 255, 160, 150}, text_size);
    return {};
}

}  // namespace

Status run_notice_window(std::span<const std::string> args) {
    Result<NoticeRequest> request = notice_request(args);
    if (!request) return std::unexpected(request.error());

    // Fonts load while the event loop is created and are joined only when text must be measured.
    FontThread fonts = spawn_font_thread();
    auto loop = shell::create_event_loop();
    if (!loop) return std::unexpected(loop.error());
    TextEngine engine = join_font_thread(std::move(fonts));

    auto [text_width, text_height] = measure_text(engine, request->message, TextStyle::Interface, text_size);
    Result<NoticeSize> size = notice_window_size(text_width, text_height);
    if (!size) return std::unexpected(size.error());

    NoticeWindow notice;
    if (Status drawn = draw_notice(engine, request->message, *size, notice.pixmap); !drawn) return drawn;
    // Counted from after drawing, so drawing time does not shorten the display time.
    notice.deadline = shell::Clock::now() + request->display_time;

    Status run = (*loop)->run(notice);
    // The presenter is dropped before the window it was made for.
    notice.presenter.reset();
    notice.window.reset();
    // An error from run itself takes precedence over one recorded by the handler.
    if (!run) return run;
    if (notice.first_error) return std::unexpected(*notice.first_error);
    return {};
}

}  // namespace qv
