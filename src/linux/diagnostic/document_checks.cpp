/*
 * Builds small editable documents for the diagnostic run and checks that saved documents reopen,
 * place themselves and round-trip. check_document_placement saves the live editor through the
 * normal save path, then runs this executable as a probe child on that file and on two generated
 * documents: one half the capture's size and one wider than the widest monitor. After a child has
 * run, check_document_round_trip repeats the child's single edit on the in-memory edit and
 * compares objects, region and frame pixels with the file the child left behind. Because that
 * check mutates the edit it is given, it must run after the child, never before.
 */
#include "linux/diagnostic/document_checks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <fmt/format.h>

#include "core/editor/gestures.h"
#include "core/editor/selection_edits.h"
#include "core/files/atomic_file.h"
#include "core/png/png_decoder.h"
#include "core/quorv/container.h"
#include "linux/clipboard/clipboard_client.h"
#include "linux/clipboard/clipboard_read.h"
#include "linux/diagnostic/diagnostic_run.h"
#include "linux/diagnostic/probe_child.h"
#include "linux/editor/editor_events.h"
#include "linux/editor/run_editor.h"
#include "linux/files/save_capture.h"
#include "linux/launcher/open_document.h"
#include "raster/export/render_selection.h"
#include "text/current_language.h"
#include "text/messages.h"
#include "ui/document/editable_document.h"

namespace qv {
namespace {

bool contains(const std::string& haystack, std::string_view needle) {
    return haystack.find(needle) != std::string::npos;
}

// Gathers what an editable document is written from: the capture pixels, the region as a box, and
// the edit's objects, background, id counter and monitor layout.
DocumentSource source_of(const CaptureEdit& edit) {
    return DocumentSource{.capture = edit.image,
                          .selection = region_box(edit.ui),
                          .objects = edit.ui.state.objects,
                          .background = edit.ui.state.background,
                          .last_id = edit.ui.state.last_id,
                          .monitors = edit.ui.monitors};
}

// Writes through replace_file and hands the same bytes back, so a caller can later tell whether a
// child rewrote the file.
Result<std::vector<std::uint8_t>> write_probe_file(TextEngine& engine, const CaptureEdit& edit,
                                                   const std::filesystem::path& path) {
    Result<std::vector<std::uint8_t>> bytes = probe_document_bytes(engine, edit);
    if (!bytes) return bytes;
    if (Status written = replace_file(path, *bytes); !written) return std::unexpected(std::move(written.error()));
    return bytes;
}

}  // namespace

CaptureEdit make_probe_document(std::uint32_t width, std::uint32_t height) {
    BgraImage image;
    image.width = width;
    image.height = height;
    // Four bytes per pixel, multiplied in size_t so width * height cannot overflow 32 bits first.
    image.pixels.resize(std::size_t(width) * height * 4);
    // Every pixel gets the same colour, fully opaque with 255 in the fourth byte of each group.
    for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
        image.pixels[i] = 90;
        image.pixels[i + 1] = 60;
        image.pixels[i + 2] = 30;
        image.pixels[i + 3] = 255;
    }
    CaptureEdit edit = fresh_capture_edit(std::move(image));
    apply_settings_rule(edit, Settings{});
    // The whole image is one monitor, so the document keeps all of it as its frame.
    edit.ui.monitors.assign(1, MonitorRect{0, 0, double(width), double(height), 1.0});
    // A fixed region, independent of the image size, so every probe document carries the same one.
    edit.ui.region = Box{8, 8, 200, 120};
    edit.ui.selecting_region = false;
    EditorState& state = edit.ui.state;
    // The rectangle is drawn as a pointer gesture from (20,20) to (90,70), so it goes through the
    // same object creation a user's drag would.
    state.tool = Tool::Rectangle;
    begin_gesture(state, false, false, false, 20, 20);
    continue_gesture(state, 90, 70);
    finish_gesture(state);
    return edit;
}

Result<std::vector<std::uint8_t>> probe_document_bytes(TextEngine& engine, const CaptureEdit& edit) {
    return write_editable_document(engine, source_of(edit));
}

Result<bool> check_document_round_trip(const std::filesystem::path& path, CaptureEdit& edit) {
    EditorState& state = edit.ui.state;
    if (state.objects.empty()) return fail("no object");
    // Mirrors the probe child's edit: only the first object is selected and moved one pixel right,
    // so the comparisons below expect the file to hold the moved object.
    state.selected_ids.assign(1, state.objects.front().id);
    move_selection(state, 1.0, 0.0);

    Result<std::vector<std::uint8_t>> file = read_document_file(path);
    if (!file) return std::unexpected(std::move(file.error()));
    auto document = read_quorv_document(*file);
    if (!document) return fail(std::string(message_text(current_language(), document_error_message(document.error()))));
    const Scene& scene = document->scene;
    // A mismatch is a plain false rather than an error; errors are kept for files that cannot be
    // read or decoded.
    if (scene.objects.size() != state.objects.size()) return false;
    for (std::size_t i = 0; i < scene.objects.size(); ++i)
        if (!objects_equal(scene.objects[i], state.objects[i])) return false;
    if (!edit.ui.region) return false;
    const Box& r = *edit.ui.region;
    // The corners are compared exactly: the region must come back through save and reopen bit for
    // bit.
    if (scene.region.x0 != r.x0 || scene.region.y0 != r.y0 || scene.region.x1 != r.x1 || scene.region.y1 != r.y1)
        return false;
    // Decoded at the capture's own size, so a frame of another size, or any differing pixel byte,
    // fails the check.
    Result<BgraImage> frame = read_png_bgra(document->frame_png, edit.image.width, edit.image.height);
    if (!frame) return std::unexpected(std::move(frame.error()));
    return frame->pixels == edit.image.pixels;
}

std::optional<std::uint32_t> widest_monitor_width(std::span<const Box> monitors) {
    std::optional<std::uint32_t> widest;
    for (const Box& m : monitors) {
        // Rounded, then clamped into uint32 range so a negative or huge width cannot wrap on the
        // cast: 1919.6 gives 1920 and -3 gives 0.
        const double width = std::clamp(std::round(m.x1 - m.x0), 0.0, double(UINT32_MAX));
        // value_or(0) lets the first monitor seed the maximum; with no monitors the result stays
        // empty.
        widest = std::max(widest.value_or(0), std::uint32_t(width));
    }
    return widest;
}

Status check_document_placement(EditorApp& app, const std::filesystem::path& folder, shell::EventLoop& loop) {
    TextEngine& engine = *app.text_engine;
    CaptureEdit& edit = app.edit;

    CaptureSave request{.engine = engine, .document = source_of(edit), .opened_document = std::nullopt};
    Result<SavedCapture> saved = save_capture(request, true, folder);
    if (!saved) return std::unexpected(std::move(saved.error()));
    const std::filesystem::path& document = saved->path;

    Result<ProbeOutput> first = run_document_probe(document);
    if (!first) return std::unexpected(std::move(first.error()));
    // This document's frame is the whole capture, so the child must exit 0 and report that it
    // filled a monitor.
    if (!exited_cleanly(first->status) || !contains(first->out, "placement: monitor"))
        return fail("the reopened document did not fill its monitor, save and leave");
    // Runs only after the child has saved, and applies the child's move to the live edit as well.
    Result<bool> same = check_document_round_trip(document, edit);
    if (!same) return std::unexpected(std::move(same.error()));
    if (!*same) return fail("the saved document does not hold the edited capture");

    // The saved document must also decode as a plain PNG equal to an export of the selection, so a
    // program that reads it only as an image shows the edited capture.
    Result<BgraImage> viewed = decode_png_file(document);
    if (!viewed) return std::unexpected(std::move(viewed.error()));
    Result<BgraImage> exported =
        render_selection_bgra(engine, edit.image, region_box(edit.ui), edit.ui.state.objects, edit.ui.state.background);
    if (!exported) return std::unexpected(std::move(exported.error()));
    if (viewed->pixels != exported->pixels) return fail("a viewer would not show the edited capture");
    std::error_code ec;
    const std::uintmax_t bytes = std::filesystem::file_size(document, ec);
    if (ec) return std::unexpected(Error::system(ec.value(), document.string()));
    print_finding(fmt::format("document: {} of {} bytes reopened by its launch path, edited, saved and read back",
                              document.filename().string(), bytes));

    // Half the capture in each dimension, so the frame is smaller than the screen the capture came
    // from and must reopen in a window.
    CaptureEdit small = make_probe_document(edit.image.width / 2, edit.image.height / 2);
    const std::filesystem::path window_path = folder / "window.quorv";
    if (Result<std::vector<std::uint8_t>> written = write_probe_file(engine, small, window_path); !written)
        return std::unexpected(std::move(written.error()));
    Result<ProbeOutput> second = run_document_probe(window_path);
    if (!second) return std::unexpected(std::move(second.error()));
    const char* not_windowed = "a frame smaller than the monitor did not reopen in a window";
    if (!probe_reports_window(*second)) return fail(not_windowed);
    Result<bool> small_same = check_document_round_trip(window_path, small);
    if (!small_same) return std::unexpected(std::move(small_same.error()));
    if (!*small_same) return fail(not_windowed);

    // Measured as the child will measure the document against the monitors: a 1920-pixel
    // output at scale 1 beside one at scale 2 is 3840 capture pixels wide.
    std::optional<std::uint32_t> widest = widest_monitor_width(document_monitors(app.display.backend, loop.monitors()));
    if (!widest) return fail("no monitor");
    // Sixteen pixels wider than the widest monitor, so it fits none of them.
    CaptureEdit large = make_probe_document(*widest + 16, edit.image.height);
    const std::filesystem::path large_path = folder / "too-large.quorv";
    // The written bytes are kept so the file can afterwards be compared byte for byte.
    Result<std::vector<std::uint8_t>> large_bytes = write_probe_file(engine, large, large_path);
    if (!large_bytes) return std::unexpected(std::move(large_bytes.error()));
    Result<ProbeOutput> third = run_document_probe(large_path);
    if (!third) return std::unexpected(std::move(third.error()));
    Result<std::vector<std::uint8_t>> after = read_document_file(large_path);
    if (!after) return std::unexpected(std::move(after.error()));
    // A refusal needs three things: no clean exit, the size message on standard error, and a file
    // byte-identical to what was written, so the child neither opened nor rewrote it.
    if (exited_cleanly(third->status) || !contains(third->err, "larger than this screen") || *after != *large_bytes)
        return fail("a frame larger than every monitor was not refused untouched");
    print_finding(fmt::format("document: {}x{} reopened in a window, {}x{} refused", small.image.width,
                              small.image.height, large.image.width, large.image.height));
    return {};
}

// Opens a clipboard client, fetches the PNG it offers and decodes it for its width and height; an
// error at any step is passed up unchanged.
Result<std::pair<std::uint32_t, std::uint32_t>> read_clipboard_image_size() {
    Result<std::unique_ptr<ClipboardClient>> client = open_clipboard_client();
    if (!client) return std::unexpected(std::move(client.error()));
    Result<std::vector<std::uint8_t>> png = read_clipboard_png(**client);
    if (!png) return std::unexpected(std::move(png.error()));
    Result<PngSamples> image = read_png_samples(*png);
    if (!image) return std::unexpected(std::move(image.error()));
    return std::pair{image->width, image->height};
}

}  // namespace qv
