/*
 * Runs the actions that keys and toolbar buttons ask for. run_action first applies or drops any
 * open width and height fields, then sends each action kind to one of these: copy the rendered
 * selection, copy a colour code, save, close, or pick a tool. Copying the image and saving end the
 * event loop on success; copying a colour code leaves the editor open. Every failure goes through
 * report_action_error. In a test run it keeps the first error and stops the loop; in a normal run
 * it shows the error as the status message.
 */
#include "linux/editor/editor_actions.h"

#include <cstdio>

#include "linux/clipboard/clipboard_writer.h"
#include "linux/editor/editor_tools.h"
#include "linux/files/save_capture.h"
#include "linux/launcher/spawn.h"
#include "raster/export/render_selection.h"
#include "text/current_language.h"
#include "text/messages.h"
#include "ui/dimension/dimension_fields.h"
#include "ui/picker/colour_picker.h"

namespace qv {
namespace {

void copy_image(EditorApp& app, shell::EventLoop& loop) {
    const CaptureEdit& edit = app.edit;
    // The selection is rendered in capture pixels with its objects and background; if rendering
    // fails, nothing reaches the clipboard.
    Result<BgraImage> image = render_selection_bgra(*app.text_engine, edit.image, region_box(edit.ui),
                                                    edit.ui.state.objects, edit.ui.state.background);
    if (!image) return report_action_error(app, loop, std::move(image.error()));
    // Success means the helper already owns the clipboard, so closing now loses nothing.
    Result<ClipboardHelper> helper = copy_image_to_clipboard(*image);
    if (!helper) return report_action_error(app, loop, std::move(helper.error()));
    release_clipboard_helper(*helper);
    // The loop exits only after the image is on the clipboard; any earlier failure returns and
    // keeps the editor open.
    loop.exit();
}

void save(EditorApp& app, shell::EventLoop& loop, bool editable_request) {
    const CaptureEdit& edit = app.edit;
    CaptureSave request{
        .engine = *app.text_engine,
        .document = DocumentSource{.capture = edit.image,
                                   .selection = region_box(edit.ui),
                                   .objects = edit.ui.state.objects,
                                   .background = edit.ui.state.background,
                                   .last_id = edit.ui.state.last_id,
                                   .monitors = edit.ui.monitors},
        .opened_document = std::nullopt,
    };
    // A path is passed only when an editable document was opened, so the save can write back to
    // that file; a fresh capture leaves it empty.
    if (app.run.opened_document) request.opened_document = std::filesystem::path(app.run.opened_document->path);
    Result<SavedCapture> saved = save_capture(request, editable_request);
    if (!saved) return report_action_error(app, loop, std::move(saved.error()));
    // Only an editable save outside a test run shows a notice, in a child of this same program
    // started with the confirmation flag. If the child cannot start, the notice and its reason go
    // to stderr, and the save still counts as done.
    if (saved->editable && !is_test_run(app.run.mode)) {
        std::string text = format_message(current_language(), MessageId::NoticeSavedEditable);
        Result<ChildHandle> child = spawn_self("--confirmation", text);
        if (!child) {
            std::string line = text + " (message window unavailable: " + child.error().display() + ")\n";
            std::fputs(line.c_str(), stderr);
        }
    }
    // Reached whether or not the notice could be shown, so a completed save always closes the
    // editor.
    loop.exit();
}

// The loop is not exited here, so the editor stays open after the hex code reaches the clipboard.
void copy_color_code(EditorApp& app, shell::EventLoop& loop, Rgb color) {
    Result<ClipboardHelper> helper = copy_text_to_clipboard(color_hex(color));
    if (!helper) return report_action_error(app, loop, std::move(helper.error()));
    release_clipboard_helper(*helper);
}

}  // namespace

void report_action_error(EditorApp& app, shell::EventLoop& loop, Error error) {
    if (is_test_run(app.run.mode)) {
        // Later errors of the same test run are dropped, so the run reports its first cause; the
        // loop still exits on each one.
        if (!app.run.first_error) app.run.first_error = std::move(error);
        loop.exit();
        return;
    }
    // Replaces any earlier status message; the redraw is asked for only once a window exists.
    app.status_message = error.display();
    if (app.display.window) app.display.window->request_redraw();
}

void run_action(EditorApp& app, const Action& action, shell::EventLoop& loop) {
    EditorUiState& ui = app.edit.ui;
    if (ui.dimension_fields) {
        // An invalid width or height blocks every action but closing.
        if (action.kind != ActionKind::Close && !apply_dimension_fields(*ui.dimension_fields, ui)) return;
        // The fields close once they apply, and also on Close, which skips the check and drops
        // their values.
        ui.dimension_fields.reset();
    }
    switch (action.kind) {
        case ActionKind::CopyColorCode:
            return copy_color_code(app, loop, action_color(action));
        // These two kinds do nothing in this editor.
        case ActionKind::LensSearch:
        case ActionKind::LiveCapture:
            return;
        case ActionKind::CopyImage:
            return copy_image(app, loop);
        case ActionKind::Save:
            return save(app, loop, false);
        case ActionKind::SaveEditable:
            return save(app, loop, true);
        case ActionKind::Close:
            loop.exit();
            return;
        // Every kind not listed above is treated as a tool choice.
        default:
            return select_tool(app, action);
    }
}

}  // namespace qv
