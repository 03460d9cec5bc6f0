/*
 * Drives the scripted self-test inside the editor, one step per call. run_linux_diagnostic runs
 * the step at run.step, advances it and asks for a redraw, so each step is drawn before the next
 * runs. Steps feed pointer and key events through Script as a user would. After the listed steps,
 * final_step saves frames, times eight redraws and an export, saves the document, checks placement
 * and a clipboard round trip, then prints the timing report and exits the loop. A document-probe
 * run instead nudges the first object and saves.
 */
#include "linux/diagnostic/diagnostic_steps.h"

#include <sys/wait.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <thread>

#include <fmt/format.h>

#include "core/editor/selection_edits.h"
#include "core/text/numbers.h"
#include "linux/clipboard/clipboard_writer.h"
#include "linux/diagnostic/diagnostic_run.h"
#include "linux/diagnostic/document_checks.h"
#include "linux/diagnostic/probe_child.h"
#include "linux/editor/editor_actions.h"
#include "linux/editor/editor_frame.h"
#include "linux/editor/editor_input.h"
#include "linux/files/save_capture.h"
#include "linux/files/save_png_file.h"
#include "raster/export/render_selection.h"
#include "ui/dimension/dimension_fields.h"
#include "ui/overlay/selection_controls.h"
#include "ui/text/text_box.h"
#include "ui/text/text_field.h"
#include "ui/toolbar/action.h"

namespace qv {
namespace {

// The ASCII codes of tab and carriage return.
constexpr std::uint32_t key_tab = 9, key_enter = 13;

std::string number_text(double value) {
    std::string out;
    append_f64(out, value);
    return out;
}

double region_width(const Box& r) { return r.x1 - r.x0; }
double region_height(const Box& r) { return r.y1 - r.y0; }

// w and h are read from app, which is declared first, so the reference is bound before they are
// initialised.
struct Script {
    EditorApp& app;
    shell::EventLoop& loop;
    DiagnosticRun& run;
    double w = double(app.edit.image.width);
    double h = double(app.edit.image.height);
    EditorUiState& ui() { return app.edit.ui; }

    // Positions are fractions of the image's width and height: 0.2 on a 1920-pixel-wide capture
    // gives 384.
    void press(double fx, double fy) { handle_left_press(app, loop, fx * w, fy * h); }
    void release(double fx, double fy) { handle_left_release(app, fx * w, fy * h); }
    void move(double fx, double fy) { handle_pointer_move(app, fx * w, fy * h); }
    void type(std::string text) { handle_key(app, std::nullopt, std::move(text), loop); }
    void key(std::uint32_t code) { handle_key(app, code, std::nullopt, loop); }

    // Like choosing a tool on the toolbar; refused size fields keep the tool as it is.
    void switch_tool(Tool tool) {
        EditorUiState& u = ui();
        if (u.dimension_fields) {
            if (!apply_dimension_fields(*u.dimension_fields, u)) return;
            u.dimension_fields.reset();
        }
        // A half-made gesture, the eyedropper and fill mode are dropped, and the selection is
        // cleared, so nothing from the previous tool carries over.
        update_ui_scale(u);
        cancel_gesture(u.state);
        u.eyedropper = false;
        u.fill_mode = false;
        u.state.tool = tool;
        u.state.selected_ids.clear();
    }
};

// Drags a region from 20 % to 70 % across and from 20 % to 65 % down.
Status select_region(Script& s) {
    s.press(0.2, 0.2);
    s.move(0.7, 0.65);
    s.release(0.7, 0.65);
    return {};
}

Status type_size_expressions(Script& s) {
    SelectionControls controls = layout_selection_controls(s.ui());
    if (controls.variant == SelectionControls::Variant::None) return fail("no size badge");
    if (!s.ui().region) return fail("no region");
    const Box region = *s.ui().region;
    // Clicks 10 units inside the badge's box, in the controls' own coordinates, to open the size
    // fields. The width is typed, then tab moves to the height field.
    const double x = controls.box.x0 + 10, y = controls.box.y0 + 10;
    handle_left_press(s.app, s.loop, x, y);
    handle_left_release(s.app, x, y);
    s.type(width_expression(region_width(region)));
    s.key(key_tab);
    s.type(height_expression(region_height(region)));
    return {};
}

// The frame is saved while the fields are still open. Pressing enter must then close them; fields
// still open after it mean the input was refused.
Status check_size_fields(Script& s) {
    if (Status written = write_frame_image(s.app.frames.buffer, s.run.output_folder / "dimensions.png"); !written)
        return written;
    if (!s.ui().dimension_fields) return fail("size fields closed");
    const std::string wtext = s.ui().dimension_fields->fields[0].field.text;
    const std::string htext = s.ui().dimension_fields->fields[1].field.text;
    if (!s.ui().region) return fail("no region");
    const Box before = *s.ui().region;
    s.key(key_enter);
    if (s.ui().dimension_fields) return fail(fmt::format("size fields refused {} x {}", wtext, htext));
    if (!s.ui().region) return fail("no region");
    const Box after = *s.ui().region;
    const std::string w1 = number_text(region_width(after)), h1 = number_text(region_height(after));
    if (!size_fields_applied(before, after)) return fail(fmt::format("size fields gave {} x {}", w1, h1));
    print_finding(fmt::format("dimensions: {} x {} applied, {} x {}", wtext, htext, w1, h1));
    return {};
}

// The arrow runs from (0.6, 0.55) back toward the rectangle's lower-right corner at (0.4, 0.45).
Status draw_rectangle_and_arrow(Script& s) {
    s.switch_tool(Tool::Rectangle);
    s.press(0.25, 0.3);
    s.release(0.4, 0.45);
    s.switch_tool(Tool::Arrow);
    s.press(0.6, 0.55);
    s.release(0.42, 0.4);
    return {};
}

// Text is placed only if the press opened a text box; the pointer then moves away.
Status write_text(Script& s) {
    s.switch_tool(Tool::Text);
    s.press(0.45, 0.25);
    if (s.ui().text_editor) replace_selection(*s.ui().text_editor, "Quorvelle on Linux");
    s.move(0.5, 0.5);
    return {};
}

// The script before its final step, one redraw apart; more steps go here in order.
using ScriptStep = Status (*)(Script&);
// Run in this order by run.step, one per redraw.
constexpr std::array<ScriptStep, 5> script_steps{select_region, type_size_expressions, check_size_fields,
                                                 draw_rectangle_and_arrow, write_text};

Result<BgraImage> export_selection(EditorApp& app) {
    const CaptureEdit& edit = app.edit;
    return render_selection_bgra(*app.text_engine, edit.image, region_box(edit.ui), edit.ui.state.objects,
                                 edit.ui.state.background);
}

// pid 0 or below is skipped, since kill would then signal a process group or every process. After
// SIGKILL the child is reaped, retrying on EINTR.
void stop_helper(ClipboardHelper helper) {
    if (helper.pid <= 0) return;
    ::kill(helper.pid, SIGKILL);
    while (::waitpid(helper.pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

Status final_step(Script& s) {
    EditorApp& app = s.app;
    DiagnosticRun& run = s.run;
    if (Status written = write_frame_image(app.frames.buffer, run.output_folder / "frame.png"); !written)
        return written;

    const std::filesystem::path screen = run.output_folder / "screen.png";
    // What grim says is grim's, not ours: a user reads only the finding.
    Result<ProbeOutput> grim = run_captured_child("grim", {screen.string()});
    // A missing or failing grim is only reported and does not fail the run.
    print_finding(std::string("screen: ") + (grim && exited_cleanly(grim->status) ? "grim ok" : "grim unavailable"));

    // Drops durations from the scripted steps, so the medians below cover only the eight frames
    // drawn here.
    run.frame_durations.clear();
    run.present_durations.clear();
    for (int i = 0; i < 8; ++i) {
        // Moves the pointer from 0.50 to 0.57 of the image size, one redraw per position.
        const double f = 0.50 + 0.01 * i;
        s.move(f, f);
        if (Status drawn = render_editor_frame(app); !drawn) return drawn;
    }
    // The export is timed on its own, apart from the frames.
    const auto export_start = std::chrono::steady_clock::now();
    Result<BgraImage> exported = export_selection(app);
    const auto export_time = std::chrono::steady_clock::now() - export_start;
    if (!exported) return std::unexpected(std::move(exported.error()));
    push_median_timing(run.stage_timings, stage_frame, run.frame_durations);
    push_median_timing(run.stage_timings, stage_present, run.present_durations);
    push_stage_timing(run.stage_timings, stage_export, export_time);

    // The text box left open by write_text is committed before saving.
    commit_open_text(s.ui(), *app.text_engine);
    CaptureSave request{.engine = *app.text_engine,
                        .document = DocumentSource{.capture = app.edit.image,
                                                   .selection = region_box(s.ui()),
                                                   .objects = s.ui().state.objects,
                                                   .background = s.ui().state.background,
                                                   .last_id = s.ui().state.last_id,
                                                   .monitors = s.ui().monitors},
                        .opened_document = std::nullopt};
    Result<SavedCapture> saved = save_capture(request, false, run.output_folder);
    if (!saved) return std::unexpected(std::move(saved.error()));
    print_finding(fmt::format("editor: {} objects, saved {}, export {}x{}", s.ui().state.objects.size(),
                              saved->path.string(), exported->width, exported->height));

    if (Status placed = check_document_placement(app, run.output_folder, s.loop); !placed) return placed;

    Result<BgraImage> copied = export_selection(app);
    if (!copied) return std::unexpected(std::move(copied.error()));
    Result<ClipboardHelper> helper = copy_image_to_clipboard(*copied);
    if (!helper) return std::unexpected(std::move(helper.error()));
    // Waits 600 ms before reading back, giving the helper time to take the clipboard.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    Result<std::pair<std::uint32_t, std::uint32_t>> size = read_clipboard_image_size();
    // The helper is stopped before the result is checked, so it is not left running when the read
    // fails.
    stop_helper(*helper);
    if (!size) return std::unexpected(std::move(size.error()));
    if (size->first != copied->width || size->second != copied->height)
        return fail(fmt::format("clipboard holds {}x{}", size->first, size->second));
    print_finding(fmt::format("clipboard: {}x{} read back", size->first, size->second));

    TimingReport report = build_timing_report(run.stage_timings);
    std::fputs(report.lines.c_str(), stdout);
    std::fflush(stdout);
    // The report is printed before failing; on failure the loop is not told to exit.
    if (report.over_budget) return fail(*report.over_budget);
    s.loop.exit();
    return {};
}

// Selects the first object, moves it one unit right and runs the Save action. An empty document
// fails.
Status document_probe_step(EditorApp& app, shell::EventLoop& loop) {
    EditorState& state = app.edit.ui.state;
    if (state.objects.empty()) return fail("no object");
    state.selected_ids.assign(1, state.objects.front().id);
    move_selection(state, 1.0, 0.0);
    run_action(app, make_action(ActionKind::Save), loop);
    return {};
}

}  // namespace

// The typed width is the rounded width minus 40: 500.4 gives "500-40", which is 460. The height
// expression comes out to the rounded height: 300.6 gives "(301+10)-10", which is 301.
std::string width_expression(double w) { return number_text(std::round(w)) + "-40"; }
std::string height_expression(double h) { return "(" + number_text(std::round(h)) + "+10)-10"; }

// The origin must stay put, the width must shrink to the rounded width minus 40 and the height
// must equal the rounded height, all compared exactly. For example, x0 100 and width 500.4 need x1
// to be 560.
bool size_fields_applied(const Box& before, const Box& after) {
    return after.x0 == before.x0 && after.y0 == before.y0 &&
           after.x1 == before.x0 + (std::round(region_width(before)) - 40) &&
           after.y1 == before.y0 + std::round(region_height(before));
}

Status write_frame_image(const Pixmap& frame, const std::filesystem::path& path) {
    return save_png_file(pixmap_to_bgra(frame), path);
}

Status run_linux_diagnostic(EditorApp& app, shell::EventLoop& loop) {
    // Other run modes return at once, without touching run.step.
    if (app.run.mode == RunMode::DocumentProbe) return document_probe_step(app, loop);
    if (app.run.mode != RunMode::Diagnostic || !app.run.diagnostic) return {};
    Script script{app, loop, *app.run.diagnostic};
    DiagnosticRun& run = *app.run.diagnostic;
    // Once every listed step has run, each later call goes to final_step.
    if (run.step >= script_steps.size()) return final_step(script);
    if (Status done = script_steps[run.step](script); !done) return done;
    ++run.step;
    // A redraw is requested only when a window exists.
    if (app.display.window) app.display.window->request_redraw();
    return {};
}

}  // namespace qv
