#include "linux/editor/editor_frame.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <span>
#include <utility>
#include <vector>

#include "core/blur/blur_region.h"
#include "core/geometry/box.h"
#include "core/hash/splitmix64.h"
#include "linux/editor/editor_frame_damage.h"
#include "linux/editor/editor_frame_overlays.h"
#include "linux/editor/editor_frame_under.h"
#include "raster/canvas/canvas.h"
#include "raster/canvas/path.h"
#include "raster/canvas/primitives.h"
#include "raster/scene/draw_scene_object.h"
#include "raster/scene/scene_bands.h"
#include "raster/text/draw_text.h"
#include "raster/text/text_engine.h"
#include "text/current_language.h"
#include "text/messages.h"
#include "ui/dimension/dimension_fields.h"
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

constexpr DrawColor accent = rgb(0x64AAFF);
constexpr DrawColor handle_fill = rgb(0xFAFAFA);
constexpr DrawColor handle_outline = rgb(0x202020);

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

// Rectangles closer than this many pixels' worth are repainted and compared as one: a
// rectangle costs a pass over the objects, a pixel only a copy and a comparison.
constexpr std::uint64_t merge_slack = 128 * 128;

// The pixels of `area` copied from one buffer to another of the same size.
void copy_pixel_rect(const Pixmap& from, Pixmap& to, PixelRect area) {
    const std::size_t stride = to.stride(), row = std::size_t{area.width} * 4;
    for (std::uint32_t y = area.y; y < area.y + area.height; ++y)
        std::memcpy(to.pixels.data() + y * stride + std::size_t{area.x} * 4,
                    from.pixels.data() + y * stride + std::size_t{area.x} * 4, row);
}

// The pixels of `outer` outside `inner`, copied when made and written back when destroyed.
class KeptBorder {
public:
    // `saved` is kept by the caller from frame to frame: a large object around a small
    // change would otherwise cost a fresh frame-sized buffer on every frame.
    KeptBorder(Pixmap& frame, PixelRect outer, PixelRect inner, std::vector<std::uint8_t>& saved)
        : frame_(frame), outer_(outer), inner_(inner), saved_(saved) {
        if (outer == inner) return;
        const std::size_t row = std::size_t{outer.width} * 4;
        saved_.resize(row * outer.height);
        active_ = true;
        for (std::uint32_t y = 0; y < outer.height; ++y)
            std::memcpy(saved_.data() + y * row, at(outer.x, outer.y + y), row);
    }
    ~KeptBorder() {
        if (!active_) return;
        const std::size_t row = std::size_t{outer_.width} * 4;
        for (std::uint32_t y = outer_.y; y < outer_.y + outer_.height; ++y) {
            const std::uint8_t* from = saved_.data() + (y - outer_.y) * row;
            if (y < inner_.y || y >= inner_.y + inner_.height) {
                std::memcpy(at(outer_.x, y), from, row);
                continue;
            }
            std::memcpy(at(outer_.x, y), from, std::size_t{inner_.x - outer_.x} * 4);
            const std::uint32_t right = inner_.x + inner_.width;
            std::memcpy(at(right, y), from + std::size_t{right - outer_.x} * 4,
                        std::size_t{outer_.x + outer_.width - right} * 4);
        }
    }
    KeptBorder(const KeptBorder&) = delete;
    KeptBorder& operator=(const KeptBorder&) = delete;

private:
    std::uint8_t* at(std::uint32_t x, std::uint32_t y) {
        return frame_.pixels.data() + std::size_t{y} * frame_.stride() + std::size_t{x} * 4;
    }
    Pixmap& frame_;
    PixelRect outer_, inner_;
    std::vector<std::uint8_t>& saved_;
    bool active_ = false;
};

// Where the dimming outside the region can differ between two regions: bands across the
// frame around each edge that moved, a pixel wider on either side for its anti-aliasing.
std::vector<PixelRect> region_change(const Box& before, const Box& after, PixelRect frame) {
    std::vector<PixelRect> strips;
    auto band = [&](double a, double b, bool across_x) {
        if (a == b) return;
        const double limit = across_x ? frame.width : frame.height;
        const double lo = std::clamp(std::floor(std::min(a, b)) - 1, 0.0, limit);
        const double hi = std::clamp(std::ceil(std::max(a, b)) + 1, 0.0, limit);
        if (!(lo < hi)) return;
        const auto from = static_cast<std::uint32_t>(lo), size = static_cast<std::uint32_t>(hi - lo);
        strips.push_back(across_x ? PixelRect{from, 0, size, frame.height} : PixelRect{0, from, frame.width, size});
    };
    if (!box_is_finite(before) || !box_is_finite(after)) return {frame};
    band(before.x0, after.x0, true);
    band(before.x1, after.x1, true);
    band(before.y0, after.y0, false);
    band(before.y1, after.y1, false);
    return strips;
}

UnderLayers under_layers(const EditorApp& app, const std::vector<BlurJob>& jobs, SceneObjects objects) {
    const CaptureEdit& edit = app.edit;
    UnderLayers under;
    under.image = edit.image.pixels.data();
    under.image_bytes = edit.image.pixels.size();
    under.frame = app.frames.buffer.pixels.data();
    under.region = edit.ui.region ? region_box(edit.ui) : std::nullopt;
    if (edit.ui.region) {
        under.background = edit.ui.state.background;
        for (const FillEntry& entry : edit.ui.state.background)
            under.background_holes.push_back(gather_shape_outlines(entry, objects, 0));
    }
    for (const BlurJob& job : jobs) under.blurs.push_back({job.seed, blur_fingerprint(job)});
    return under;
}

struct InterfaceScene {
    const EditorApp& app;
    double s;
    bool caret_visible;
    MonotonicInstant now;
};
using InterfacePart = Status (*)(Canvas&, const InterfaceScene&);

// Everything above the objects, in drawing order, in parts that are kept on screen or
// painted again each on its own: a moving selection frame leaves the toolbar alone.
constexpr InterfacePart interface_parts[] = {
    [](Canvas& canvas, const InterfaceScene& f) -> Status {
        if (f.app.edit.ui.region) draw_text_editor(canvas, f.app, f.s, f.caret_visible);
        return {};
    },
    [](Canvas& canvas, const InterfaceScene& f) -> Status {
        if (f.app.edit.ui.region) draw_region_frame(canvas, *region_box(f.app.edit.ui), f.s);
        return {};
    },
    [](Canvas& canvas, const InterfaceScene& f) -> Status {
        if (f.app.edit.ui.region) draw_editing_overlays(canvas, f.app, f.s);
        return {};
    },
    [](Canvas& canvas, const InterfaceScene& f) -> Status {
        const CaptureEdit& edit = f.app.edit;
        if (!edit.ui.region) return {};
        return render_toolbar_and_aids(canvas, edit.ui, edit.image, edit.wheel_hint_pending, f.now);
    },
    [](Canvas& canvas, const InterfaceScene& f) -> Status {
        const EditorUiState& ui = f.app.edit.ui;
        if (!ui.region) return {};
        const std::optional<DimensionFields>& fields = ui.dimension_fields;
        render_selection_controls(canvas, ui, fields.has_value(), fields ? fields->error : std::optional<MessageId>());
        draw_dimension_fields(canvas, f.app, f.caret_visible);
        return {};
    },
    [](Canvas& canvas, const InterfaceScene& f) -> Status {
        if (f.app.edit.ui.region) render_toolbar_tooltip(canvas, f.app.edit.ui, f.now);
        return {};
    },
    [](Canvas& canvas, const InterfaceScene& f) -> Status {
        draw_selection_hint(canvas, f.app);
        draw_status_message(canvas, f.app, f.s);
        return {};
    },
};

bool meets(std::span<const PixelRect> a, std::span<const PixelRect> b) {
    for (const PixelRect& x : a)
        for (const PixelRect& y : b)
            if (!intersection(x, y).empty()) return true;
    return false;
}

// The small window that waits to learn its monitor, which may then crop the capture.
bool shows_placement_preview(const EditorApp& app) {
    if (!app.display.window || !app.display.presenter || !app.display.placement_deadline) return false;
    const shell::PhysicalSize size = app.display.window->inner_size();
    return size.width != 0 && size.height != 0 && size.width < app.edit.image.width &&
           size.height < app.edit.image.height;
}

// That window shows the dimmed capture, each of its pixels the mean of four capture pixels
// spread over the area it covers: drawing the frame at the capture's size first, or taking
// the mean of every pixel, would read a screen's worth of pixels for a window this small
// that shows for a few frames, and the frame may be cropped right after.
Status present_placement_preview(EditorApp& app) {
    const shell::PhysicalSize size = app.display.window->inner_size();
    const BgraImage& image = app.edit.image;
    Pixmap preview{size.width, size.height, std::vector<std::uint8_t>(std::size_t{size.width} * size.height * 4)};
    // The capture pixel a quarter or three quarters across the stretch that window pixel
    // i of n covers on an axis of `length` capture pixels.
    auto sample = [](std::uint32_t i, std::uint32_t n, std::uint32_t length, std::uint32_t quarter) {
        return static_cast<std::uint32_t>((std::uint64_t{4} * i + quarter) * length / (std::uint64_t{4} * n));
    };
    for (std::uint32_t y = 0; y < size.height; ++y) {
        const std::uint8_t* rows[2] = {image.pixels.data() + sample(y, size.height, image.height, 1) * image.stride(),
                                       image.pixels.data() + sample(y, size.height, image.height, 3) * image.stride()};
        std::uint8_t* out = preview.pixels.data() + y * preview.stride();
        for (std::uint32_t x = 0; x < size.width; ++x, out += 4) {
            const std::size_t left = std::size_t{sample(x, size.width, image.width, 1)} * 4;
            const std::size_t right = std::size_t{sample(x, size.width, image.width, 3)} * 4;
            for (int c = 0; c < 3; ++c)
                out[c] = static_cast<std::uint8_t>(
                    (rows[0][left + c] + rows[0][right + c] + rows[1][left + c] + rows[1][right + c] + 2) / 4);
            out[3] = 255;
        }
    }
    Canvas canvas(*app.text_engine, preview);
    fill_rect(canvas, {0, 0, double(size.width), double(size.height)}, capture_dimming);
    return present_frame(app.frames.present_cache, preview, {size.width, size.height}, *app.display.presenter);
}

// The frame buffer at the capture's size. The capture goes into it, its alpha forced, with
// the first frame drawn at its size; from then on both have that size and the image stays
// opaque, so the capture is copied into the kept buffer as it is.
Status size_frame_buffer(EditorApp& app) {
    Pixmap& frame = app.frames.buffer;
    if (frame.width != app.edit.image.width || frame.height != app.edit.image.height) {
        if (Status prepared = prepare_frame_buffer(app.edit.image, frame); !prepared) return prepared;
        app.frames.drawn = DrawnFrame{};
    }
    if (frame.pixels.size() != app.edit.image.pixels.size()) return fail("Frame buffer does not match the image");
    return {};
}

// What lies beneath the interface in this frame, and where the buffer must be painted
// again for it.
struct UnderPlan {
    UnderLayers under;
    std::vector<bool> drawn;            // per object: painted in this frame
    std::vector<PixelRect> object_ink;  // per object: where its paint lands
    bool whole = true;                  // the whole frame is painted again
    std::vector<PixelRect> repaint;     // the areas painted again; the whole frame when `whole`
    // How many objects from the bottom were painted last frame exactly as now, in the same
    // places; 0 when `whole`.
    std::size_t kept_prefix = 0;
    // How many objects from the bottom the kept copy beneath the interface holds after this
    // frame (see `DrawnFrame::below`), and the areas where it no longer shows them: where
    // the base or one of those objects changed. Both empty when `whole` or none is kept.
    std::size_t below_count = 0;
    std::vector<PixelRect> below_stale;
};

UnderPlan plan_under(EditorApp& app, const std::vector<BlurJob>& jobs, SceneObjects indexed, bool had_frame) {
    const CaptureEdit& edit = app.edit;
    const DrawnFrame& memory = app.frames.drawn;
    Pixmap& frame = app.frames.buffer;
    UnderPlan plan;
    plan.under = under_layers(app, jobs, indexed);
    const UnderLayers& under = plan.under;
    const std::vector<SceneObject>& objects = edit.ui.state.objects;
    const std::optional<std::uint64_t> edited = edit.ui.text_editor ? edit.ui.text_editor->object_id : std::nullopt;
    const bool editing = edited.has_value();
    const std::uint64_t edited_id = edited.value_or(0);
    std::vector<bool>& drawn = plan.drawn;
    drawn.resize(objects.size());
    for (std::size_t i = 0; i < objects.size(); ++i)
        drawn[i] = edit.ui.region && !(editing && objects[i].id == edited_id);

    const PixelRect whole{0, 0, frame.width, frame.height};
    // A region that moves or changes size only changes the dimming near the edges that
    // moved, unless a background fill covers it.
    std::vector<PixelRect> region_strips;
    bool under_same = under == memory.under;
    if (had_frame && !under_same && under.region && memory.under.region && under.background.empty()) {
        UnderLayers before = memory.under;
        before.region = under.region;
        if (before == under) {
            region_strips = region_change(*memory.under.region, *under.region, whole);
            under_same = true;
        }
    }
    plan.whole = !had_frame || !under_same;
    std::vector<PixelRect>& object_ink = plan.object_ink;
    object_ink.resize(objects.size());
    std::vector<PixelRect>& repaint = plan.repaint;
    repaint = std::move(region_strips);
    const std::size_t strips = repaint.size();
    // Where an object lands, found from its geometry alone.
    Canvas measure(*app.text_engine, frame);
    measure.measure_only = true;
    std::vector<PixelRect> ink;
    measure.ink = &ink;
    auto measure_ink = [&](std::size_t i) {
        ink.clear();
        draw_scene_object_at(measure, indexed, i);
        object_ink[i] = union_of(ink);
    };
    if (plan.whole) {
        repaint.clear();
        repaint.push_back(whole);
        for (std::size_t i = 0; i < objects.size(); ++i)
            if (drawn[i]) measure_ink(i);
        return plan;
    }
    const ObjectChanges changes = object_changes(memory, objects, drawn);
    for (std::size_t i = 0; i < objects.size(); ++i) {
        if (!changes.changed[i]) continue;
        if (drawn[i]) {
            measure_ink(i);
            repaint.push_back(object_ink[i]);
        }
    }
    for (std::size_t k = 0; k < memory.objects.size(); ++k)
        if (changes.replaced[k]) repaint.push_back(memory.object_ink[k]);
    for (std::size_t i = 0; i < objects.size(); ++i)
        if (!changes.changed[i]) object_ink[i] = memory.object_ink[changes.match[i]];
    while (plan.kept_prefix < objects.size() && !changes.changed[plan.kept_prefix] &&
           changes.match[plan.kept_prefix] == plan.kept_prefix)
        ++plan.kept_prefix;
    // The kept copy goes on holding the objects it held that did not change, in the same
    // order, up to the last of them: objects changed among them are painted into it where
    // they were and are, and those above it (a shape being drawn) only into the frame.
    if (const std::size_t held = memory.below_count; held > 0) {
        for (std::size_t i = 0; i < objects.size(); ++i)
            if (!changes.changed[i] && changes.match[i] < held) plan.below_count = i + 1;
        // The strips where the dimming moved.
        plan.below_stale.assign(repaint.begin(), repaint.begin() + std::ptrdiff_t(strips));
        for (std::size_t k = 0; k < held && k < memory.objects.size(); ++k)
            if (changes.replaced[k]) plan.below_stale.push_back(memory.object_ink[k]);
        for (std::size_t i = 0; i < plan.below_count; ++i)
            if (changes.changed[i] && drawn[i]) plan.below_stale.push_back(object_ink[i]);
    }
    merge_pixel_rects(repaint, merge_slack);
    return plan;
}

constexpr std::size_t interface_part_count = std::size(interface_parts);

// Where each interface part would paint, and a digest of what: measured, nothing painted.
Result<std::vector<InterfacePaint>> measure_interface(EditorApp& app, const InterfaceScene& scene) {
    std::vector<InterfacePaint> interface(interface_part_count);
    for (std::size_t p = 0; p < interface_part_count; ++p) {
        Canvas probe(*app.text_engine, app.frames.buffer);
        probe.measure_only = true;
        probe.ink = &interface[p].ink;
        SipHasher13 record(0, 0);
        probe.paint_record = &record;
        if (Status measured = interface_parts[p](probe, scene); !measured) return std::unexpected(measured.error());
        merge_pixel_rects(interface[p].ink, merge_slack);
        interface[p].paint = record.finish();
    }
    return interface;
}

// Which interface parts are painted again. A part that would paint exactly what the buffer
// shows, where nothing beneath it is painted again, is left there. A part painted again is
// wiped where it was and where it goes, which may wipe a later part kept so far: that one
// is painted again too. The wiped areas join the plan's repaint.
std::vector<char> choose_interface_parts(const DrawnFrame& memory, const std::vector<InterfacePaint>& interface,
                                         PixelRect whole, UnderPlan& plan) {
    std::vector<char> paint_part(interface_part_count, 1);
    if (plan.whole) return paint_part;
    std::vector<PixelRect>& repaint = plan.repaint;
    if (memory.interface.size() != interface_part_count) {
        repaint = {whole};
        return paint_part;
    }
    for (std::size_t p = 0; p < interface_part_count; ++p) paint_part[p] = !(interface[p] == memory.interface[p]);
    for (bool grew = true; grew;) {
        grew = false;
        for (std::size_t p = 0; p < interface_part_count; ++p) {
            if (!paint_part[p]) continue;
            const std::size_t before = repaint.size();
            repaint.insert(repaint.end(), memory.interface[p].ink.begin(), memory.interface[p].ink.end());
            repaint.insert(repaint.end(), interface[p].ink.begin(), interface[p].ink.end());
            if (repaint.size() != before) merge_pixel_rects(repaint, merge_slack);
        }
        for (std::size_t p = 0; p < interface_part_count; ++p) {
            if (paint_part[p] || !meets(interface[p].ink, repaint)) continue;
            paint_part[p] = 1;
            grew = true;
        }
    }
    return paint_part;
}

// Below this many objects painting them again costs less than keeping a copy of the frame
// beneath the interface.
constexpr std::size_t min_objects_kept_below = 256;

// Paints into `area` of `target` the base and the objects among [first, end) that reach it.
// An object is painted whole, never cut at the area's edge: the rasteriser's coverage of a
// pixel depends on the other edges of its row, and cutting adds and removes edges. What it
// paints outside the area is put back as it was. With `copy_from`, the area is copied from
// there instead of painting the base.
void paint_area(EditorApp& app, const UnderScene& scene, const UnderPlan& plan, Pixmap& target, PixelRect area,
                std::size_t first, std::size_t end, const Pixmap* copy_from) {
    PixelRect reach = area;
    for (std::size_t i = first; i < end; ++i)
        if (plan.drawn[i] && !intersection(plan.object_ink[i], area).empty()) reach = cover(reach, plan.object_ink[i]);
    const KeptBorder kept(target, reach, area, app.frames.drawn.border);
    Canvas canvas(*app.text_engine, target);
    if (copy_from) {
        copy_pixel_rect(*copy_from, target, area);
    } else {
        canvas.set_clip(area);
        paint_base(scene, canvas, area);
        canvas.set_clip(std::nullopt);
    }
    // Cut at whole rows with a margin, most objects give the rows kept what they give them
    // whole, and a long stroke hands the rasteriser only its pieces near them; what they
    // draw in the margin lies outside the area, and is put back. The others are painted
    // over the rows of everything reached, which holds them whole.
    const PixelRect area_rows = rows_with_margin(area, target.height);
    for (std::size_t i = first; i < end; ++i) {
        if (!plan.drawn[i] || intersection(plan.object_ink[i], area).empty()) continue;
        const PixelRect rows = changes_when_cut_at_rows(scene.objects[i]) ? reach : area_rows;
        canvas.set_rows(rows.y, rows.height);
        draw_scene_object_at(canvas, scene.objects, i);
    }
}

// Paints what lies beneath the interface: the whole frame in bands, else each area of the
// plan's repaint. With many objects a copy of it is kept, and a later frame copies from
// there the objects that did not change instead of painting them again.
Status paint_under(EditorApp& app, const std::vector<BlurJob>& jobs, SceneObjects indexed, const UnderPlan& plan) {
    const CaptureEdit& edit = app.edit;
    Pixmap& frame = app.frames.buffer;
    DrawnFrame& memory = app.frames.drawn;
    const UnderScene under_scene{
        edit.image, app.blur.cache, jobs, plan.under.region, edit.ui.state.background, plan.under.background_holes,
        indexed,    plan.drawn};
    const std::size_t count = plan.drawn.size();
    if (plan.whole) {
        memory.below_count = 0;
        if (Status painted = paint_under_in_bands(under_scene, frame, *app.text_engine, plan.object_ink); !painted)
            return painted;
        if (std::size_t(std::count(plan.drawn.begin(), plan.drawn.end(), true)) >= min_objects_kept_below) {
            memory.below = frame;
            memory.below_count = count;
        } else {
            memory.below = Pixmap{};
        }
        return {};
    }
    const std::size_t below = plan.below_count;
    const bool kept = memory.below_count > 0 && memory.below.width == frame.width &&
                      memory.below.height == frame.height && memory.below.pixels.size() == frame.pixels.size();
    // Until every stale area is mended the copy is not one to rely on.
    memory.below_count = 0;
    for (const PixelRect& area : plan.repaint) {
        if (!kept) {
            paint_area(app, under_scene, plan, frame, area, 0, count, nullptr);
            continue;
        }
        if (meets(std::span(&area, 1), plan.below_stale))
            paint_area(app, under_scene, plan, memory.below, area, 0, below, nullptr);
        paint_area(app, under_scene, plan, frame, area, below, count, &memory.below);
    }
    if (kept) memory.below_count = below;
    return {};
}

Status paint_interface(EditorApp& app, const InterfaceScene& scene, const std::vector<char>& paint_part) {
    for (std::size_t p = 0; p < interface_part_count; ++p) {
        if (!paint_part[p]) continue;
        Canvas canvas(*app.text_engine, app.frames.buffer);
        if (Status painted = interface_parts[p](canvas, scene); !painted) return painted;
    }
    return {};
}

// The frame just painted, as the next one compares against.
void remember_frame(DrawnFrame& memory, const std::vector<SceneObject>& objects, UnderPlan& plan,
                    std::vector<InterfacePaint> interface) {
    memory.under = std::move(plan.under);
    // The objects at the bottom that did not change are already there.
    const std::size_t kept = std::min(plan.kept_prefix, memory.objects.size());
    memory.objects.resize(kept);
    memory.objects.insert(memory.objects.end(), objects.begin() + std::ptrdiff_t(kept), objects.end());
    memory.drawn = std::move(plan.drawn);
    memory.object_ink = std::move(plan.object_ink);
    memory.interface = std::move(interface);
    memory.valid = true;
}

// Shows the frame, copying only the repainted areas, and records its timings.
Status present_and_time(EditorApp& app, std::span<const PixelRect> repaint, MonotonicInstant now,
                        std::chrono::steady_clock::time_point frame_start) {
    if (!app.display.window || !app.display.presenter) return {};
    shell::PhysicalSize size = app.display.window->inner_size();
    const auto present_start = std::chrono::steady_clock::now();
    // Every pixel that may differ from the last frame lies in a repainted area.
    if (Status shown = present_frame(app.frames.present_cache, app.frames.buffer, {size.width, size.height},
                                     *app.display.presenter, repaint);
        !shown)
        return shown;
    ++app.frames.rendered;
    app.frames.last_frame_at = now;
    if (app.run.diagnostic) record_frame_timings(*app.run.diagnostic, frame_start, present_start);
    return {};
}

}  // namespace

std::uint64_t blur_fingerprint(const BlurJob& job) {
    std::uint64_t h = job.seed;
    for (std::uint64_t v : {std::uint64_t{job.rect.x}, std::uint64_t{job.rect.y}, std::uint64_t{job.rect.width},
                            std::uint64_t{job.rect.height}, std::uint64_t{job.radius}}) {
        h = splitmix64_first(h) ^ v;
    }
    return splitmix64_first(h);
}

Status render_editor_frame(EditorApp& app) {
    const auto frame_start = std::chrono::steady_clock::now();
    if (shows_placement_preview(app)) return present_placement_preview(app);
    const MonotonicInstant now = shell::Clock::now();
    update_toolbar_animations(app.edit.ui, toolbar_shown_color(app.edit.ui), toolbar_ink_state(app.edit.ui), now);
    // The size label and the fields are sized by the text they show now, which typing and a
    // moving region change between frames.
    layout_dimension_fields(app.edit.ui, *app.text_engine);
    if (Status sized = size_frame_buffer(app); !sized) return sized;
    const CaretPhase caret = advance_caret_blink(app.frames.caret_blink, caret_owner(app.edit.ui), now);
    app.frames.caret_deadline = caret.deadline;
    // Until this frame is whole the buffer holds no frame that can be repaired in parts.
    const bool had_frame = std::exchange(app.frames.drawn.valid, false);

    const std::vector<BlurJob> jobs =
        collect_blur_jobs(app.edit.ui.state.objects, app.edit.image.width, app.edit.image.height);
    if (!jobs.empty() && app.blur.prepared.pending()) {
        if (Result<BlurMemory> prepared = app.blur.prepared.take()) app.blur.cache.use_memory(std::move(*prepared));
    }
    if (Status blurred = app.blur.cache.update(app.edit.image, jobs); !blurred) return blurred;
    // Attached ends and fill holes find their objects by id, through this index.
    const std::vector<SceneObject>& objects = app.edit.ui.state.objects;
    const ObjectIndex object_index(objects);
    const SceneObjects indexed(objects, object_index);
    UnderPlan plan = plan_under(app, jobs, indexed, had_frame);

    // The interface is drawn over the objects; it is measured first, so that a part that
    // did not change can be left on screen.
    const InterfaceScene scene{app, app_ui_scale(app.edit.ui), caret.visible, now};
    Result<std::vector<InterfacePaint>> interface = measure_interface(app, scene);
    if (!interface) return std::unexpected(std::move(interface.error()));
    const PixelRect whole{0, 0, app.frames.buffer.width, app.frames.buffer.height};
    const std::vector<char> paint_part = choose_interface_parts(app.frames.drawn, *interface, whole, plan);

    if (Status painted = paint_under(app, jobs, indexed, plan); !painted) return painted;
    if (Status painted = paint_interface(app, scene, paint_part); !painted) return painted;
    remember_frame(app.frames.drawn, app.edit.ui.state.objects, plan, std::move(*interface));
    return present_and_time(app, plan.repaint, now, frame_start);
}

}  // namespace qv
