/*
 * Keeps a least-recently-used cache of small pixel tiles, and decides whether a drawing can be
 * copied back from one instead of being drawn. draw_through_cache first runs the drawing on a
 * measuring probe canvas. The probe gathers the drawing's ink rectangles in `cache.ink` and hashes
 * its paint record relative to the origin. When a tile has the same key, offset and size, and the
 * pixels under it still match, its "over" bytes are copied in. Otherwise the drawing is drawn for
 * real, and the pixels before and after it are stored. find and insert stamp tiles from one shared
 * clock, and insert evicts the lowest stamps.
 */
#include "raster/canvas/face_cache.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/hash/sip_hasher13.h"
#include "raster/canvas/canvas.h"

namespace qv {

namespace {

// Only pixel bytes count; this is the figure that bytes_ adds up and byte_limit bounds.
std::size_t tile_bytes(const FaceCache::Tile& t) { return t.under.size() + t.over.size(); }

// Packs the rectangle's rows tightly, width × 4 bytes each, so a 3×2 rectangle becomes 24 bytes.
// `to` is resized so its buffer can be reused. The rectangle must lie inside the pixmap.
void copy_out(const Pixmap& pixmap, const PixelRect& r, std::vector<std::uint8_t>& to) {
    const std::size_t row = std::size_t{r.width} * 4;
    to.resize(row * r.height);
    for (std::uint32_t y = 0; y < r.height; ++y)
        std::memcpy(to.data() + y * row, pixmap.pixels.data() + (std::size_t{r.y} + y) * pixmap.stride() + r.x * 4u,
                    row);
}

// Stops at the first row that differs.
bool same_pixels(const Pixmap& pixmap, const PixelRect& r, const std::vector<std::uint8_t>& bytes) {
    const std::size_t row = std::size_t{r.width} * 4;
    for (std::uint32_t y = 0; y < r.height; ++y)
        if (std::memcmp(bytes.data() + y * row,
                        pixmap.pixels.data() + (std::size_t{r.y} + y) * pixmap.stride() + r.x * 4u, row) != 0)
            return false;
    return true;
}

// The reverse of copy_out: `bytes` must hold width × 4 × height bytes, packed in the same way.
void copy_in(Pixmap& pixmap, const PixelRect& r, const std::vector<std::uint8_t>& bytes) {
    const std::size_t row = std::size_t{r.width} * 4;
    for (std::uint32_t y = 0; y < r.height; ++y)
        std::memcpy(pixmap.pixels.data() + (std::size_t{r.y} + y) * pixmap.stride() + r.x * 4u, bytes.data() + y * row,
                    row);
}

}  // namespace

// The clamp to ±2^30 keeps the cast to int32 defined. A non-finite input gives -1, and
// note_paint_path marks any negative origin as not shiftable, so such a drawing is cached for its
// place only. For example, 3.7 gives 3 and -0.2 gives -1.
std::int32_t whole_pixel_floor(double v) {
    if (!std::isfinite(v)) return -1;
    return std::int32_t(std::clamp(std::floor(v), -1073741824.0, 1073741824.0));
}

// The clock and the hit and miss counts survive a clear.
void FaceCache::clear() {
    tiles_.clear();
    bytes_ = 0;
}

// This is a linear scan. A match is stamped as used even if the caller then rejects it because the
// pixels under it differ.
FaceCache::Tile* FaceCache::find(std::uint64_t record, std::uint32_t dx, std::uint32_t dy, std::uint32_t width,
                                 std::uint32_t height) {
    for (Tile& t : tiles_) {
        if (t.record == record && t.dx == dx && t.dy == dy && t.width == width && t.height == height) {
            t.last_use = ++clock_;
            return &t;
        }
    }
    return nullptr;
}

// Evicts the oldest stamp until the new tile fits. If the cache empties first, the tile goes in
// anyway. The last tile is swapped into each freed slot, so earlier pointers into tiles_ may then
// refer to another tile.
FaceCache::Tile& FaceCache::insert(Tile&& tile) {
    tile.last_use = ++clock_;
    const std::size_t incoming = tile_bytes(tile);
    while (!tiles_.empty() && bytes_ + incoming > byte_limit) {
        auto oldest = std::min_element(tiles_.begin(), tiles_.end(),
                                       [](const Tile& a, const Tile& b) { return a.last_use < b.last_use; });
        bytes_ -= tile_bytes(*oldest);
        *oldest = std::move(tiles_.back());
        tiles_.pop_back();
    }
    bytes_ += incoming;
    tiles_.push_back(std::move(tile));
    return tiles_.back();
}

void draw_through_cache(Canvas& canvas, FaceCache& cache, std::int32_t origin_x, std::int32_t origin_y,
                        const std::function<void(Canvas&)>& draw) {
    // Measuring and recording callers want every drawing call itself; a clip or transform
    // would make the tile's pixels depend on more than its record.
    if (canvas.measure_only || canvas.ink || canvas.paint_record || canvas.clip() ||
        !(canvas.transform == Transform::identity()) || !canvas.cairo())
        return draw(canvas);

    // The probe shares the pixmap but only measures, so the drawing runs twice on a miss.
    Canvas probe(canvas.engine, canvas.pixmap, canvas.transform, canvas.base_transform);
    probe.measure_only = true;
    cache.ink.clear();
    probe.ink = &cache.ink;
    // Origin-relative records are keyed (0,0), and records tied to a place are keyed (1,0), so the
    // two kinds hash apart.
    SipHasher13 record(0, 0);
    probe.paint_record = &record;
    probe.record_origin = Canvas::RecordOrigin{origin_x, origin_y};
    draw(probe);
    // With no record origin, the second pass hashes absolute points. A zero origin makes dx and dy
    // the box's own position.
    if (!probe.record_shiftable) {
        // Kept for this very place only: its record then holds the drawing as it lands, and
        // is told apart from shifted records by its own hash key.
        origin_x = origin_y = 0;
        cache.ink.clear();
        record = SipHasher13(1, 0);
        probe.record_origin.reset();
        draw(probe);
    }
    if (cache.ink.empty()) return draw(canvas);
    PixelRect box = cache.ink.front();
    for (const PixelRect& r : cache.ink) box = cover(box, r);
    // Ink is cut to the pixmap, and a cut tile does not say what the drawing is.
    const Pixmap& pixmap = canvas.pixmap;
    // A box that touches any edge of the pixmap may have been cut, and a box that starts before
    // the origin would give a negative offset. For example, with a width of 100, a box at x=90
    // with width 10 gives 100 >= 100, so the drawing is drawn directly.
    if (box.x == 0 || box.y == 0 || std::uint64_t{box.x} + box.width >= pixmap.width ||
        std::uint64_t{box.y} + box.height >= pixmap.height || std::int64_t{box.x} < origin_x ||
        std::int64_t{box.y} < origin_y)
        return draw(canvas);
    const auto dx = std::uint32_t(std::int64_t{box.x} - origin_x), dy = std::uint32_t(std::int64_t{box.y} - origin_y);
    const std::uint64_t key = record.finish();

    // Source-over depends on the destination, so a tile only stands in for the drawing when the
    // same pixels lie under it.
    if (FaceCache::Tile* tile = cache.find(key, dx, dy, box.width, box.height);
        tile && same_pixels(pixmap, box, tile->under)) {
        cache.count(true);
        canvas.begin_direct_access();
        copy_in(canvas.pixmap, box, tile->over);
        canvas.end_direct_access();
        return;
    }
    cache.count(false);
    FaceCache::Tile made{key, dx, dy, box.width, box.height, {}, {}, 0};
    // The "under" bytes are read before the drawing and the "over" bytes after it, so the tile
    // holds exactly this drawing's effect on these pixels.
    canvas.begin_direct_access();
    copy_out(pixmap, box, made.under);
    draw(canvas);
    canvas.begin_direct_access();
    copy_out(pixmap, box, made.over);
    // A tile with this key may exist whose "under" bytes did not match the pixels at the hit test.
    if (FaceCache::Tile* stale = cache.find(key, dx, dy, box.width, box.height)) {
        // The same drawing over other pixels: keep the newest, which is what the next
        // frame most likely draws over.
        stale->under = std::move(made.under);
        stale->over = std::move(made.over);
        return;
    }
    // A tile is kept only if it is at most 2 MiB. A 512×512 box is exactly 2 × 1,048,576 bytes, so
    // it is kept.
    if (tile_bytes(made) <= FaceCache::byte_limit / 8) cache.insert(std::move(made));
}

}  // namespace qv
