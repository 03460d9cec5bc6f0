#include "linux/editor/editor_frame_under.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>

#include "core/threads/available_cpus.h"
#include "core/threads/worker_pool.h"
#include "raster/canvas/path.h"
#include "raster/canvas/primitives.h"
#include "raster/scene/draw_scene_object.h"
#include "raster/scene/scene_bands.h"
#include "raster/text/text_engine.h"
#include "ui/editor/editor_ui_state.h"

namespace qv {
namespace {

// The pixel work of a frame shares the pool with the blur and the PNG encoder, which use
// at most this many threads too.
constexpr unsigned max_frame_threads = 8;

// Bands much thinner than this cost more in objects cut several times than they gain.
constexpr std::uint32_t min_band_rows = 24;

void copy_capture_and_blurs(const UnderScene& scene, PixelRect area) {
    const EditorApp& app = scene.app;
    Pixmap& frame = scene.app.frame_buffer;
    const std::uint8_t* image = app.edit.image.pixels.data();
    const std::size_t stride = frame.stride();
    // Full rows are one block in both buffers.
    if (area.x == 0 && area.width == frame.width) {
        std::memcpy(frame.pixels.data() + area.y * stride, image + area.y * stride, area.height * stride);
    } else {
        for (std::uint32_t y = area.y; y < area.y + area.height; ++y)
            std::memcpy(frame.pixels.data() + y * stride + std::size_t{area.x} * 4,
                        image + y * stride + std::size_t{area.x} * 4, std::size_t{area.width} * 4);
    }
    for (const BlurJob& job : scene.jobs) {
        auto entry = std::find_if(app.blur_cache.begin(), app.blur_cache.end(),
                                  [&](const BlurCacheEntry& e) { return e.id == job.seed; });
        const PixelRect part = intersection(job.rect, area);
        if (entry == app.blur_cache.end() || part.empty()) continue;
        const std::size_t row_bytes = std::size_t{entry->width} * 4;
        for (std::uint32_t y = part.y; y < part.y + part.height; ++y) {
            std::memcpy(frame.pixels.data() + y * stride + std::size_t{part.x} * 4,
                        entry->rgba.data() + (y - job.rect.y) * row_bytes + std::size_t{part.x - job.rect.x} * 4,
                        std::size_t{part.width} * 4);
        }
    }
}

void draw_background_fills(const UnderScene& scene, Canvas& canvas, const Box& r) {
    constexpr double float_max = 3.4028234663852886e38;
    bool drawable = box_is_finite(r) && r.x0 <= r.x1 && r.y0 <= r.y1 && std::fabs(r.x0) < float_max &&
                    std::fabs(r.y0) < float_max && std::fabs(r.x1) < float_max && std::fabs(r.y1) < float_max;
    if (!drawable) return;
    const std::vector<FillEntry>& background = scene.app.edit.ui.state.background;
    for (std::size_t k = 0; k < background.size() && k < scene.background_holes.size(); ++k) {
        const FillEntry& entry = background[k];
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

// Texts go through the engine's layout and glyph caches, which are not shared between
// threads.
bool uses_text_engine(const SceneObject& object) { return std::holds_alternative<Text>(object.kind); }

unsigned frame_threads() { return std::clamp(available_cpu_count().value_or(1), 1u, max_frame_threads); }

// What painting each row of the frame roughly costs, in microseconds as measured on a
// 1080p frame: copying and dimming the row, and each object's work spread evenly over the
// rows its ink spans. A freehand stroke, rasterised into a mask of its own first, costs
// several times a shape; a text little.
std::vector<double> row_costs(const Pixmap& frame, const std::vector<SceneObject>& objects,
                              const std::vector<bool>& drawn, std::span<const PixelRect> object_ink) {
    std::vector<double> change(std::size_t{frame.height} + 1, 0.0);
    for (std::size_t i = 0; i < objects.size(); ++i) {
        const PixelRect ink = intersection(object_ink[i], PixelRect{0, 0, frame.width, frame.height});
        if (!drawn[i] || ink.empty()) continue;
        const SceneObject& o = objects[i];
        double cost = std::holds_alternative<Stroke>(o.kind) ? 150 : std::holds_alternative<Text>(o.kind) ? 5 : 20;
        cost += 20 * double(o.fill.size());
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

}  // namespace

void paint_base(const UnderScene& scene, Canvas& canvas, PixelRect area) {
    copy_capture_and_blurs(scene, area);
    const CaptureEdit& edit = scene.app.edit;
    const double W = edit.image.width, H = edit.image.height;
    if (!edit.ui.region) {
        fill_rect(canvas, {0, 0, W, H}, capture_dimming);
        return;
    }
    const Box r = *region_box(edit.ui);
    draw_background_fills(scene, canvas, r);
    fill_rect(canvas, {0, 0, W, r.y0}, capture_dimming);
    fill_rect(canvas, {0, r.y1, W, H}, capture_dimming);
    fill_rect(canvas, {0, r.y0, r.x0, r.y1}, capture_dimming);
    fill_rect(canvas, {r.x1, r.y0, W, r.y1}, capture_dimming);
}

Status paint_under_in_bands(const UnderScene& scene, std::span<const PixelRect> object_ink) {
    EditorApp& app = scene.app;
    Pixmap& frame = app.frame_buffer;
    const std::vector<SceneObject>& objects = app.edit.ui.state.objects;
    if (object_ink.size() != objects.size() || scene.drawn.size() != objects.size())
        return fail("Frame objects and their ink do not match");
    const unsigned threads = frame_threads();
    std::vector<PixelRect> whole;
    for (std::size_t i = 0; i < objects.size(); ++i)
        if (scene.drawn[i] && keeps_whole_in_bands(objects[i])) whole.push_back(object_ink[i]);
    // Bands of about equal cost, a few per thread: threads take the next band as they
    // finish one, so one that runs late takes fewer.
    const std::uint32_t wanted = threads < 2 ? 1 : threads * 4;
    const std::vector<PixelRect> bands =
        cut_into_bands(frame.width, frame.height, std::clamp<std::uint32_t>(frame.height / min_band_rows, 1, wanted),
                       whole, threads < 2 ? std::vector<double>() : row_costs(frame, objects, scene.drawn, object_ink));
    std::mutex text_lock;
    std::atomic<bool> out_of_memory{false};
    auto paint_band = [&](std::size_t b) {
        const PixelRect band = bands[b];
        try {
            Canvas canvas(*app.text_engine, frame);
            canvas.set_rows(band.y, band.height);
            // Kept by each thread from frame to frame: a fill with holes builds its mask here.
            thread_local CoverageMask mask;
            canvas.mask_scratch = &mask;
            paint_base(scene, canvas, band);
            for (std::size_t i = 0; i < objects.size(); ++i) {
                if (!scene.drawn[i] || intersection(object_ink[i], band).empty()) continue;
                if (uses_text_engine(objects[i])) {
                    const std::lock_guard engine_owner(text_lock);
                    draw_scene_object_at(canvas, objects, i);
                } else {
                    draw_scene_object_at(canvas, objects, i);
                }
            }
        } catch (const std::bad_alloc&) {
            out_of_memory.store(true, std::memory_order_relaxed);
        } catch (const std::length_error&) {
            out_of_memory.store(true, std::memory_order_relaxed);
        }
    };
    if (threads < 2) {
        for (std::size_t b = 0; b < bands.size(); ++b) paint_band(b);
    } else {
        shared_worker_pool().run(bands.size(), paint_band, threads);
    }
    if (out_of_memory.load()) return fail("Out of memory while drawing the frame");
    return {};
}

}  // namespace qv
