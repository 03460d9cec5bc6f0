#include "linux/editor/editor_frame.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "core/blur/blur_region.h"
#include "core/geometry/box.h"
#include "linux/editor/editor_frame_overlays.h"
#include "raster/canvas/canvas.h"
#include "raster/canvas/path.h"
#include "raster/canvas/primitives.h"
#include "raster/scene/draw_scene_object.h"
#include "raster/text/draw_text.h"
#include "raster/text/text_engine.h"
#include "text/current_language.h"
#include "text/messages.h"
#include "ui/render/render_selection_controls.h"
#include "ui/render/render_toolbar.h"
#include "ui/render/render_toolbar_and_aids.h"
#include "ui/render/render_tooltip.h"
#include "ui/toolbar/animations.h"
#include "ui/view/interface_scale.h"

namespace qv {
namespace {

constexpr DrawColor rgb(std::uint32_t hex, float opacity = 1.0f) {
    return DrawColor{opacity, std::uint8_t(hex >> 16), std::uint8_t(hex >> 8), std::uint8_t(hex)};
}

constexpr DrawColor dimming = rgb(0x000000, 0.48f);
constexpr DrawColor accent = rgb(0x64AAFF);
constexpr DrawColor handle_fill = rgb(0xFAFAFA);
constexpr DrawColor handle_outline = rgb(0x202020);

std::uint64_t splitmix64(std::uint64_t z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Rendered blur regions, kept per object while their geometry stays the same.
Status draw_blur_regions(EditorApp& app) {
    const BgraImage& image = app.edit.image;
    std::vector<BlurJob> jobs = collect_blur_jobs(app.edit.ui.state.objects, image.width, image.height);
    std::erase_if(app.blur_cache, [&](const BlurCacheEntry& entry) {
        return std::none_of(jobs.begin(), jobs.end(), [&](const BlurJob& job) { return job.seed == entry.id; });
    });
    Pixmap& frame = app.capture_rgba_copy;
    for (const BlurJob& job : jobs) {
        std::uint64_t fingerprint = blur_fingerprint(job);
        auto entry = std::find_if(app.blur_cache.begin(), app.blur_cache.end(),
                                  [&](const BlurCacheEntry& e) { return e.id == job.seed; });
        if (entry == app.blur_cache.end() || entry->fingerprint != fingerprint) {
            if (job.rect.width == 0 || job.rect.height == 0 || job.rect.width > BgraImage::max_drawable_width)
                return fail("Empty blur");
            Result<std::vector<std::uint8_t>> pixels =
                blur_region(image.pixels, image.width, job.rect, job.radius, job.seed);
            if (!pixels) return std::unexpected(std::move(pixels.error()));
            if (pixels->size() != std::size_t{job.rect.width} * job.rect.height * 4) return fail("Blur buffer length");
            // The blur's B, G, R, 255 bytes are already opaque frame pixels.
            BlurCacheEntry fresh{job.seed, fingerprint, job.rect.width, job.rect.height, std::move(*pixels)};
            if (entry == app.blur_cache.end())
                entry = app.blur_cache.insert(app.blur_cache.end(), std::move(fresh));
            else
                *entry = std::move(fresh);
        }
        const std::size_t row_bytes = std::size_t{entry->width} * 4;
        for (std::uint32_t row = 0; row < entry->height; ++row) {
            std::memcpy(
                frame.pixels.data() + (std::size_t{job.rect.y} + row) * frame.stride() + std::size_t{job.rect.x} * 4,
                entry->rgba.data() + row * row_bytes, row_bytes);
        }
    }
    return {};
}

void draw_background_fills(Canvas& canvas, const CaptureEdit& edit) {
    const Box r = *region_box(edit.ui);
    constexpr double float_max = 3.4028234663852886e38;
    bool drawable = box_is_finite(r) && r.x0 <= r.x1 && r.y0 <= r.y1 && std::fabs(r.x0) < float_max &&
                    std::fabs(r.y0) < float_max && std::fabs(r.x1) < float_max && std::fabs(r.y1) < float_max;
    if (!drawable) return;
    for (const FillEntry& entry : edit.ui.state.background) {
        DrawColor colour{1.0f, entry.color.r, entry.color.g, entry.color.b};
        std::vector<Polyline> holes = gather_shape_outlines(entry, edit.ui.state.objects, 0);
        if (holes.empty()) {
            fill_rect(canvas, r, colour);
        } else {
            const Point corners[4] = {{r.x0, r.y0}, {r.x1, r.y0}, {r.x1, r.y1}, {r.x0, r.y1}};
            fill_path_except(canvas, polyline_path(corners, true), holes, colour);
        }
    }
}

void draw_region_frame(Canvas& canvas, const Box& r, double s) {
    stroke_rect(canvas, r, accent, s);
    Point c = box_centre(r);
    const Point handles[8] = {{r.x0, r.y0}, {c.x, r.y0}, {r.x1, r.y0}, {r.x1, c.y},
                              {r.x1, r.y1}, {c.x, r.y1}, {r.x0, r.y1}, {r.x0, c.y}};
    const double half = 4.0 * s;
    for (const Point& h : handles) {
        Box square{h.x - half, h.y - half, h.x + half, h.y + half};
        fill_rect(canvas, square, handle_fill);
        stroke_rect(canvas, square, handle_outline, 1.5 * s);
    }
}

void draw_selection_hint(Canvas& canvas, const EditorApp& app) {
    const CaptureEdit& edit = app.edit;
    if (!edit.ui.selecting_region || edit.ui.region || edit.ui.region_drag || edit.ui.pointer_x < 0 ||
        edit.ui.pointer_y < 0)
        return;
    Point pointer{edit.ui.pointer_x, edit.ui.pointer_y};
    double s = ui_scale_at(monitor_layout(app.edit.ui), pointer);
    Language language = current_language();
    std::string line1(message_text(language, MessageId::OverlaySelectArea));
    std::string esc(message_text(language, MessageId::KeyEsc));
    std::string line2 = format_message(language, MessageId::OverlayCancel, {{"shortcut", esc}});
    TextEngine& engine = canvas.engine;
    auto [w1, h1] = measure_text(engine, line1, TextStyle::Interface, 13 * s);
    auto [w2, h2] = measure_text(engine, line2, TextStyle::Interface, 11 * s);
    (void)h1;
    double bw = std::max(w1, w2) + 20 * s, bh = std::max(32 * s + h2, 48 * s);
    // To the lower right of the pointer when it fits, else to the left or above.
    const double W = edit.image.width, H = edit.image.height, margin = 4 * s;
    double x = pointer.x + 20 * s, y = pointer.y + 20 * s;
    if (x + bw > W - margin) x = pointer.x - 20 * s - bw;
    if (y + bh > H - margin) y = pointer.y - 20 * s - bh;
    x = std::clamp(x, margin, std::max(margin, W - margin - bw));
    y = std::clamp(y, margin, std::max(margin, H - margin - bh));
    fill_rounded_rect(canvas, {x, y, x + bw, y + bh}, rgb(0x19191C, 0.94f), 5 * s);
    draw_text_plain(canvas, line1, {x + 10 * s, y + 6 * s, x + bw, y + bh}, rgb(0xF5F5F5), 13 * s);
    draw_text_plain(canvas, line2, {x + 10 * s, y + 26 * s, x + bw, y + bh}, rgb(0xB4B7BC), 11 * s);
}

void draw_status_message(Canvas& canvas, const EditorApp& app, double s) {
    if (!app.status_message) return;
    const std::string& text = *app.status_message;
    auto [tw, th] = measure_text(canvas.engine, text, TextStyle::Interface, 13 * s);
    const double W = app.edit.image.width;
    double bw = std::max(0.0, std::min(tw + 24 * s, W - 8 * s));
    double bh = th + 16 * s;
    double x = (W - bw) / 2, y = 24 * s;
    fill_rounded_rect(canvas, {x, y, x + bw, y + bh}, rgb(0x19191C, 0.94f), 5 * s);
    draw_text_plain(canvas, text, {x + 12 * s, 32 * s, x + bw - 12 * s, y + bh}, rgb(0xFFA096), 13 * s);
}

}  // namespace

std::uint64_t blur_fingerprint(const BlurJob& job) {
    std::uint64_t h = job.seed;
    for (std::uint64_t v : {std::uint64_t{job.rect.x}, std::uint64_t{job.rect.y}, std::uint64_t{job.rect.width},
                            std::uint64_t{job.rect.height}, std::uint64_t{job.radius}}) {
        h = splitmix64(h + 0x9E3779B97F4A7C15ull) ^ v;
    }
    return splitmix64(h + 0x9E3779B97F4A7C15ull);
}

Status render_editor_frame(EditorApp& app) {
    const auto frame_start = std::chrono::steady_clock::now();
    const MonotonicInstant now = shell::Clock::now();
    update_toolbar_animations(app.edit.ui, toolbar_shown_color(app.edit.ui), toolbar_ink_state(app.edit.ui), now);
    Pixmap& frame = app.capture_rgba_copy;
    // Both always have the capture's size and the image is kept opaque, so this is a plain
    // copy into the kept buffer.
    if (frame.pixels.size() != app.edit.image.pixels.size()) return fail("Frame buffer does not match the image");
    std::memcpy(frame.pixels.data(), app.edit.image.pixels.data(), frame.pixels.size());
    const CaretPhase caret = advance_caret_blink(app.caret_blink, caret_owner(app.edit.ui), now);
    app.caret_deadline = caret.deadline;
    if (Status blurred = draw_blur_regions(app); !blurred) return blurred;

    const CaptureEdit& edit = app.edit;
    const double W = edit.image.width, H = edit.image.height;
    const double s = app_ui_scale(edit.ui);
    {
        Canvas canvas(*app.text_engine, frame);
        if (!edit.ui.region) {
            fill_rect(canvas, {0, 0, W, H}, dimming);
        } else {
            const Box r = *region_box(edit.ui);
            draw_background_fills(canvas, edit);
            fill_rect(canvas, {0, 0, W, r.y0}, dimming);
            fill_rect(canvas, {0, r.y1, W, H}, dimming);
            fill_rect(canvas, {0, r.y0, r.x0, r.y1}, dimming);
            fill_rect(canvas, {r.x1, r.y0, W, r.y1}, dimming);
            const std::optional<std::uint64_t> edited =
                edit.ui.text_editor ? edit.ui.text_editor->object_id : std::nullopt;
            draw_scene_object(canvas, edit.ui.state.objects, edited.has_value(), edited.value_or(0));
            draw_text_editor(canvas, app, s, caret.visible);
            draw_region_frame(canvas, r, s);
            draw_editing_overlays(canvas, app, s);
            if (Status aids = render_toolbar_and_aids(canvas, edit.ui, edit.image, edit.wheel_hint_pending, now); !aids)
                return aids;
            const std::optional<DimensionFields>& fields = edit.ui.dimension_fields;
            render_selection_controls(canvas, edit.ui, fields.has_value(),
                                      fields ? fields->error : std::optional<MessageId>());
            draw_dimension_fields(canvas, app, caret.visible);
            render_toolbar_tooltip(canvas, edit.ui, now);
        }
        draw_selection_hint(canvas, app);
        draw_status_message(canvas, app, s);
    }
    if (!app.window || !app.surface) return {};
    shell::PhysicalSize size = app.window->inner_size();
    const auto present_start = std::chrono::steady_clock::now();
    if (Status shown = present_frame(app.present_cache, frame, {size.width, size.height}, *app.surface); !shown)
        return shown;
    ++app.frames_rendered;
    if (app.diagnostic) record_frame_timings(*app.diagnostic, frame_start, present_start);
    return {};
}

}  // namespace qv
