/*
 * Runs one editor session. run_editor checks the image and takes the start settings unless this is
 * a test run. It then joins the font thread, builds the capture edit and gives an EditorHandler to
 * the event loop, which forwards each loop callback to the editor event functions. When the loop
 * ends the window objects are released, and if settings were read, write_back_preferences saves
 * what the session changed. load_capture and load_prepared_capture replace the capture inside a
 * running session, and store_runtime_error keeps the first error and stops the loop.
 */
#include "linux/editor/run_editor.h"

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "core/settings/settings_store.h"
#include "linux/editor/editor_events.h"
#include "linux/launcher/spawn.h"
#include "text/current_language.h"
#include "text/messages.h"
#include "ui/editor_window/editor_preferences.h"

namespace qv {
namespace {

// Holds only a reference, so the app must outlive the loop's run; run_editor keeps both alive for
// that span.
class EditorHandler final : public shell::Handler {
public:
    explicit EditorHandler(EditorApp& app) : app_(app) {}
    void resumed(shell::EventLoop& loop) override { editor_resumed(app_, loop); }
    void window_event(shell::EventLoop& loop, shell::WindowId, const shell::WindowEvent& event) override {
        editor_window_event(app_, loop, event);
    }
    void before_wait(shell::EventLoop& loop) override { editor_before_wait(app_, loop); }

private:
    EditorApp& app_;
};

// Writes back what the run changed of the preferences, each change under its own lock. The
// first failure ends the write-back and is shown once; it is not an error of the run.
void write_back_preferences(EditorApp& app) {
    const CaptureEdit& edit = app.edit;
    std::optional<Rgb> colour;
    // The custom colour is offered for saving only when the session set one.
    if (edit.custom_color_set) colour = edit.ui.custom_color;
    // Compares the session's width, eraser size, last applied scale and colour with the loaded
    // settings; the request sent carries the colour, width and eraser size changes.
    PreferenceChanges changes = preference_changes(app.run.settings, edit.ui.state.current_width,
                                                   edit.ui.state.eraser_size, edit.ui.scale.last_applied_scale, colour);
    // A default Status is success, so the later steps still run when nothing needed saving.
    Status status;
    if (changes.any()) {
        EditorPreferenceChanges request;
        request.custom_color = changes.custom_color;
        request.capture_stroke_width = changes.width;
        request.capture_eraser_size = changes.eraser_size;
        status = with_settings_lock(
            [&](const std::filesystem::path& file) { return save_editor_preferences(file, request); });
    }
    // The hint is marked seen once the session no longer has it pending; the in-memory settings
    // change only after the file write succeeds.
    if (status && app.run.settings.wheel_hint_seen == 0 && !edit.wheel_hint_pending) {
        status = with_settings_lock(mark_wheel_hint_seen);
        if (status) app.run.settings.wheel_hint_seen = 1;
    }
    // The fold is saved only when a mini toolbar is shown (non-zero) and its fold differs from the
    // stored one.
    if (status && edit.ui.mini_toolbar != 0 && edit.ui.mini_toolbar_fold != app.run.settings.mini_toolbar_folded) {
        std::uint8_t fold = edit.ui.mini_toolbar_fold;
        status =
            with_settings_lock([&](const std::filesystem::path& file) { return set_mini_toolbar_fold(file, fold); });
        if (status) app.run.settings.mini_toolbar_folded = fold;
    }
    // A failure skips every later write and is shown as a single notice carrying the error's
    // display text.
    if (!status) {
        std::string text = "Quorvelle: " + format_message(current_language(), MessageId::ErrorSettingsUnsaved,
                                                          {{"detail", status.error().display()}});
        show_error_notice(text);
    }
}

}  // namespace

CaptureEdit fresh_capture_edit(BgraImage image) {
    CaptureEdit edit;
    edit.image = std::move(image);
    edit.ui.state.frame_width = edit.image.width;
    edit.ui.state.frame_height = edit.image.height;
    return edit;
}

// Needs edit.image already set, because the window size is copied from it.
void apply_settings_rule(CaptureEdit& edit, const Settings& settings) {
    // The interface works in the image's pixels: the window is the image.
    edit.ui.window_width = edit.image.width;
    edit.ui.window_height = edit.image.height;
    edit.ui.state.current_width = double(settings.capture_stroke_width);
    edit.ui.state.eraser_size = double(settings.capture_eraser_size);
    edit.ui.custom_color = settings.custom_color;
    // The wheel hint stays pending until the settings record it as seen.
    edit.wheel_hint_pending = settings.wheel_hint_seen == 0;
    edit.ui.mini_toolbar = settings.mini_toolbar;
    edit.ui.mini_toolbar_fold = settings.mini_toolbar_folded;
    // With mini_toolbar 1 and fold 0 the session starts on the pen; every other combination starts
    // on the arrow.
    edit.ui.state.tool = settings.mini_toolbar == 1 && settings.mini_toolbar_folded == 0 ? Tool::Pen : Tool::Arrow;
}

Status load_capture(EditorApp& app, CaptureEdit edit) {
    // The frame buffer is prepared before the current edit is replaced, so a failure leaves the
    // running capture in place.
    if (Status prepared = prepare_frame_buffer(edit.image, app.frames.buffer); !prepared)
        return fail(prepared.error().display());
    load_prepared_capture(app, std::move(edit));
    return {};
}

void load_prepared_capture(EditorApp& app, CaptureEdit edit) {
    app.edit = std::move(edit);
    // Blurs cached for the old image and the last drawn frame are discarded, so nothing of the
    // previous capture is reused.
    app.blur.cache.clear();
    app.frames.drawn = DrawnFrame{};
    // Settings are applied on top of the incoming edit, overriding its window size, widths, colour
    // and starting tool.
    apply_settings_rule(app.edit, app.run.settings);
}

void store_runtime_error(EditorApp& app, shell::EventLoop& loop, Error error) {
    // Later errors are dropped, but each call still ends the loop.
    if (!app.run.first_error) app.run.first_error = std::move(error);
    loop.exit();
}

Status run_editor(BgraImage image, FontThread fonts, std::optional<OpenedDocumentArg> document, RunMode mode,
                  StartSettings settings, std::optional<DiagnosticRun> diagnostic, FrameMemory memory,
                  std::unique_ptr<shell::EventLoop> early_loop) {
    auto app = std::make_unique<EditorApp>();
    // The capture is copied into the frame buffer by the first frame drawn at its size: the
    // small window that first waits for its monitor does without, and a crop for that
    // monitor would have the copy made again.
    app->frames.buffer.pixels = memory.take_pixels(image.pixels.size());
    app->display.presenter_memory = std::move(memory.presenter);
    if (Status drawable = check_drawable(image); !drawable) {
        // Joining would only wait for fonts nobody will use.
        detach_font_thread(std::move(fonts));
        return fail(drawable.error().display());
    }

    app->run.mode = mode;
    app->run.diagnostic = std::move(diagnostic);
    // A diagnostic record forces diagnostic mode, whatever mode was passed.
    if (app->run.diagnostic) app->run.mode = RunMode::Diagnostic;
    // Test runs leave settings and settings_read as the app was built, so nothing the start read
    // reaches them.
    if (!is_test_run(app->run.mode)) {
        app->run.settings = std::move(settings.values);
        app->run.settings_read = settings.read;
        // Unreadable settings do not stop the run; the error becomes the status message instead.
        if (settings.unreadable)
            app->status_message = format_message(current_language(), MessageId::ErrorSettingsUnreadable,
                                                 {{"detail", settings.unreadable->display()}});
    }

    Result<std::unique_ptr<shell::EventLoop>> loop =
        early_loop ? Result<std::unique_ptr<shell::EventLoop>>(std::move(early_loop)) : shell::create_event_loop();
    if (!loop) {
        detach_font_thread(std::move(fonts));
        return std::unexpected(std::move(loop.error()));
    }
    app->display.backend = (*loop)->backend();
    // Timing starts before the join, so the recorded wait is how long the editor blocked on fonts,
    // clamped at zero.
    const auto fonts_wait_start = std::chrono::steady_clock::now();
    app->text_engine.emplace(join_font_thread(std::move(fonts)));
    if (app->run.diagnostic) {
        push_stage_timing(app->run.diagnostic->stage_timings, stage_fonts, app->text_engine->font_load_time);
        push_stage_timing(app->run.diagnostic->stage_timings, stage_fonts_wait,
                          std::max(std::chrono::steady_clock::now() - fonts_wait_start, StageDuration::zero()));
    }

    app->edit = fresh_capture_edit(std::move(image));
    // Settings come after the image is in place because apply_settings_rule reads the image size.
    apply_settings_rule(app->edit, app->run.settings);
    app->run.opened_document = std::move(document);

    EditorHandler handler(*app);
    Status ran = (*loop)->run(handler);
    // The window and its presenter belong to the loop: release them before it goes.
    app->display.presenter.reset();
    app->display.window.reset();
    app->display.cursor_images.reset();
    // A failed loop returns its error without writing preferences back.
    if (!ran) return ran;
    if (app->run.settings_read) write_back_preferences(*app);
    // Preferences are written even when a runtime error was stored; that first error is then
    // returned.
    if (app->run.first_error) return std::unexpected(std::move(*app->run.first_error));
    return {};
}

}  // namespace qv
