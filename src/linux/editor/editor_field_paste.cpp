#include "linux/editor/editor_field_paste.h"

#include "linux/editor/editor_app.h"
#include "ui/dimension/dimension_fields.h"
#include "ui/text/text_field.h"

namespace qv {
namespace {

// How often the loop looks for the text while a paste waits: short enough that a paste
// shows at once, long enough that the waiting costs nothing.
constexpr std::chrono::milliseconds poll_interval{10};

bool target_open(const EditorApp& app, PasteTarget target) {
    const EditorUiState& ui = app.edit.ui;
    if (target == PasteTarget::DimensionField) return ui.dimension_fields.has_value();
    return !ui.dimension_fields && ui.text_editor.has_value();
}

}  // namespace

void start_field_paste(EditorApp& app, PasteTarget target) {
    app.field_paste.reset();  // the earlier read stops before the next one starts
    app.field_paste = FieldPaste{target, std::make_unique<ClipboardTextPaste>()};
}

std::optional<shell::Clock::time_point> poll_field_paste(EditorApp& app) {
    if (!app.field_paste) return std::nullopt;
    if (!target_open(app, app.field_paste->target)) {
        app.field_paste.reset();
        return std::nullopt;
    }
    std::optional<ClipboardTextPaste::Outcome> outcome = app.field_paste->read->take();
    if (!outcome) return shell::Clock::now() + poll_interval;
    const PasteTarget target = app.field_paste->target;
    app.field_paste.reset();
    // Whatever keeps a text from coming back (no clipboard service, an empty clipboard, an
    // image, bad UTF-8, an owner too slow), the paste just inserts nothing.
    if (!*outcome || !**outcome) return std::nullopt;
    EditorUiState& ui = app.edit.ui;
    if (target == PasteTarget::DimensionField)
        insert_into_dimension_field(*ui.dimension_fields, ***outcome, *app.text_engine);
    else
        insert_into_text_field(*ui.text_editor, ***outcome);
    if (app.display.window) app.display.window->request_redraw();
    return shell::Clock::now();  // the redraw is served once the loop's wait ends
}

}  // namespace qv
