#include "linux/editor/editor_frame_under.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "core/threads/job_threads.h"
#include "raster/canvas/path.h"
#include "raster/canvas/primitives.h"
#include "raster/scene/draw_scene_object.h"
#include "raster/scene/scene_bands.h"
#include "raster/text/text_engine.h"

namespace qv {
namespace {

// Bands much thinner than this cost more in objects cut several times than they gain.
constexpr std::uint32_t min_band_rows = 24;

// Shapes between two texts that cost less than this (in the units of `row_costs`) are
// painted on this thread: handing them to the pool would cost more.
constexpr double min_pooled_cost = 2000;

void copy_rows(Pixmap& frame, const std::uint8_t* source, std::size_t source_stride, PixelRect from, PixelRect to) {
    const std::size_t stride = frame.stride();
    for (std::uint32_t y = 0; y < to.height; ++y)
        std::memcpy(frame.pixels.data() + (to.y + y) * stride + std::size_t{to.x} * 4,
                    source + (from.y + y) * source_stride + std::size_t{from.x} * 4, std::size_t{to.width} * 4);
}

void copy_capture_and_blurs(const UnderScene& scene, Pixmap& frame, PixelRect area) {
    // Regions too many to keep one by one come blurred into one image with the capture.
    const BgraImage* composite = scene.blurs.composite();
    const BgraImage& base = composite ? *composite : scene.image;
    const std::size_t stride = frame.stride();
    // Full rows are one block in both buffers.
    if (area.x == 0 && area.width == frame.width)
        std::memcpy(frame.pixels.data() + area.y * stride, base.pixels.data() + area.y * stride, area.height * stride);
    else
        copy_rows(frame, base.pixels.data(), stride, area, area);
    if (composite) return;
    for (const BlurJob& job : scene.jobs) {
        const std::vector<std::uint8_t>* blurred = scene.blurs.region(job);
        const PixelRect part = intersection(job.rect, area);
        if (blurred == nullptr || part.empty()) continue;
        copy_rows(frame, blurred->data(), std::size_t{job.rect.width} * 4,
                  PixelRect{part.x - job.rect.x, part.y - job.rect.y, part.width, part.height}, part);
    }
}

void draw_background_fills(const UnderScene& scene, PixelCanvas& canvas, const Box& r) {
    constexpr double float_max = 3.4028234663852886e38;
    bool drawable = box_is_finite(r) && r.x0 <= r.x1 && r.y0 <= r.y1 && std::fabs(r.x0) < float_max &&
                    std::fabs(r.y0) < float_max && std::fabs(r.x1) < float_max && std::fabs(r.y1) < float_max;
    if (!drawable) return;
    for (std::size_t k = 0; k < scene.background.size() && k < scene.background_holes.size(); ++k) {
        const FillEntry& entry = scene.background[k];
        DrawColor colour{1.0f, entry.color.r, entry.color.g, entry.color.b};
        const std::vector<Polyline>& holes = scene.background_holes[k];
        if (holes.empty()) {
            fill_rect(canvas, r, colour);
        } else {
            const Point corners[4] = {{r.x0, r.y0}, {r.x1, r.y0}, {r.x1, r.y1}, {r.x0, r.y1}};
            fill_path_except(canvas, polyline_path(corners, true), holes, colour);
        }
    }
}

unsigned frame_threads() { return job_threads(); }

// Texts drawn on the calling thread with the editor's engine, over the whole frame, between
// passes: a turned text, which a band would not give its rows what the whole frame gives
// them; a long text, whose shaping is shared among the pool's threads (which a band on the
// pool cannot do) and which each band drawing it would shape again.
bool drawn_alone(const TextEngine& engine, const SceneObject& o) {
    const Text* text = std::get_if<Text>(&o.kind);
    return text != nullptr && (changes_when_cut_at_rows(o) ||
                               text->text.size() >= std::min(engine.long_text_bytes, engine.shared_shaping_bytes));
}

// What painting an object roughly costs, in microseconds as measured on a 1080p frame. A
// freehand stroke, rasterised into a mask of its own first, costs several times a shape.
double object_cost(const SceneObject& o) {
    return (std::holds_alternative<Stroke>(o.kind) ? 150 : 20) + 20 * double(o.fill.size());
}

// What painting each row of the frame roughly costs: copying and dimming the row, and each
// of the objects [first, end) spread evenly over the rows its ink spans.
std::vector<double> row_costs(const Pixmap& frame, const UnderScene& scene, std::size_t first, std::size_t end,
                              std::span<const PixelRect> object_ink) {
    std::vector<double> change(std::size_t{frame.height} + 1, 0.0);
    for (std::size_t i = first; i < end; ++i) {
        const PixelRect ink = intersection(object_ink[i], PixelRect{0, 0, frame.width, frame.height});
        if (!scene.drawn[i] || ink.empty()) continue;
        const double cost = object_cost(scene.objects[i]);
        change[ink.y] += cost / ink.height;
        change[ink.y + ink.height] -= cost / ink.height;
    }
    std::vector<double> costs(frame.height);
    double running = 0;
    const double copy_and_dim = frame.width * 0.00034;
    for (std::uint32_t y = 0; y < frame.height; ++y) {
        running += change[y];
        costs[y] = copy_and_dim + running;
    }
    return costs;
}

// One pass of pixel work over a part of the frame: the base (when `base`), then the objects
// [first, end). It reads the scene and the strokes made ready for the frame and writes only
// the frame's pixels inside the canvas's rows.
struct Pass {
    const UnderScene& scene;
    std::span<const PixelRect> object_ink;
    std::span<const std::optional<DeviceStroke>> strokes;  // per object
    bool base;
    std::size_t first, end;
};

// Paints the pass on `canvas`; texts go to `texts` (the same canvas, one that holds a text
// engine), which a pass without texts need not have.
void paint_pass(const Pass& pass, PixelCanvas& canvas, Canvas* texts, PixelRect area) {
    if (pass.base) paint_base(pass.scene, canvas, area);
    for (std::size_t i = pass.first; i < pass.end; ++i) {
        if (!pass.scene.drawn[i] || intersection(pass.object_ink[i], area).empty()) continue;
        if (pass.strokes[i])
            paint_stroke(canvas, *pass.strokes[i]);
        else if (draws_text(pass.scene.objects[i]))
            draw_scene_object_at(*texts, pass.scene.objects, i);
        else
            draw_shape_at(canvas, pass.scene.objects, i);
    }
}

// Paints the pass into bands of rows of about equal cost, a few per thread: threads take
// the next band as they finish one, so one that runs late takes fewer. Each band has a
// canvas of its own over its rows and their margin. Each thread draws texts with an engine
// of its own, `engines[k]` for the k-th (none when the pass has no texts); these are all it
// holds of the editor, so nothing a band does reaches the editor's engine or state.
void paint_pass_in_bands(const Pass& pass, Pixmap& frame, std::span<const std::unique_ptr<TextEngine>> engines,
                         unsigned threads) {
    const std::uint32_t wanted = threads * 4;
    const std::vector<PixelRect> bands =
        cut_into_bands(frame.width, frame.height, std::clamp<std::uint32_t>(frame.height / min_band_rows, 1, wanted),
                       row_costs(frame, pass.scene, pass.first, pass.end, pass.object_ink));
    paint_in_bands(frame, bands, threads, [&](unsigned slot, PixelRect band, PixelRect rows) {
        // Kept by each thread from frame to frame: a fill with holes builds its mask here.
        thread_local CoverageMask mask;
        if (engines.empty()) {
            PixelCanvas canvas(frame, mask);
            canvas.set_rows(rows.y, rows.height);
            paint_pass(pass, canvas, nullptr, band);
        } else {
            Canvas canvas(*engines[slot], frame);
            canvas.mask_scratch = &mask;
            canvas.set_rows(rows.y, rows.height);
            paint_pass(pass, canvas, &canvas, band);
        }
    });
}

}  // namespace

void paint_base(const UnderScene& scene, PixelCanvas& canvas, PixelRect area) {
    copy_capture_and_blurs(scene, canvas.pixmap, area);
    const double W = scene.image.width, H = scene.image.height;
    if (!scene.region) {
        fill_rect(canvas, {0, 0, W, H}, capture_dimming);
        return;
    }
    const Box r = *scene.region;
    draw_background_fills(scene, canvas, r);
    fill_rect(canvas, {0, 0, W, r.y0}, capture_dimming);
    fill_rect(canvas, {0, r.y1, W, H}, capture_dimming);
    fill_rect(canvas, {0, r.y0, r.x0, r.y1}, capture_dimming);
    fill_rect(canvas, {r.x1, r.y0, W, r.y1}, capture_dimming);
}

Status paint_under_in_bands(const UnderScene& scene, Pixmap& frame, TextEngine& engine,
                            std::span<const PixelRect> object_ink) {
    const std::size_t count = scene.objects.size();
    if (object_ink.size() != count || scene.drawn.size() != count)
        return fail("Frame objects and their ink do not match");
    const unsigned threads = frame_threads();
    const PixelRect whole{0, 0, frame.width, frame.height};
    try {
        // Strokes are mapped to the frame's pixels once, not once per band.
        std::vector<std::optional<DeviceStroke>> strokes(count);
        for (std::size_t i = 0; i < count; ++i)
            if (scene.drawn[i] && std::holds_alternative<Stroke>(scene.objects[i].kind) &&
                !intersection(object_ink[i], whole).empty())
                strokes[i] = prepare_stroke(scene.objects[i], Transform{}, frame.width, frame.height);

        // Everything up to the next text drawn alone goes in one pass, then that text on
        // this thread.
        Canvas whole_canvas(engine, frame);
        std::size_t first = 0;
        bool base = true;
        while (first <= count) {
            std::size_t end = first;
            double cost = 0;
            bool has_text = false;
            while (end < count && !(scene.drawn[end] && drawn_alone(engine, scene.objects[end]))) {
                if (scene.drawn[end] && !intersection(object_ink[end], whole).empty()) {
                    cost += object_cost(scene.objects[end]);
                    has_text = has_text || draws_text(scene.objects[end]);
                }
                ++end;
            }
            const Pass pass{scene, object_ink, strokes, base, first, end};
            if (threads >= 2 && (base || cost >= min_pooled_cost)) {
                const auto engines =
                    has_text ? helper_engines(engine, threads) : std::span<const std::unique_ptr<TextEngine>>();
                paint_pass_in_bands(pass, frame, engines, threads);
            } else {
                paint_pass(pass, whole_canvas, &whole_canvas, whole);
            }
            if (end < count && !intersection(object_ink[end], whole).empty())
                draw_scene_object_at(whole_canvas, scene.objects, end);
            base = false;
            first = end + 1;
        }
    } catch (const std::bad_alloc&) {
        return fail("Out of memory while drawing the frame");
    } catch (const std::length_error&) {
        return fail("Out of memory while drawing the frame");
    }
    return {};
}

}  // namespace qv
