#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "core/geometry/pixel_rect.h"

namespace qv {

class Canvas;

// Small drawings kept as the pixels they left, so a drawing made again over the same pixels
// (at the same place, or shifted by whole pixels) costs two copies instead of rasterising.
// A tile is used only when the drawing's record (relative to its origin) and the pixels
// beneath it are both the same as when it was made, so what it puts back is exactly what
// drawing would have painted.
class FaceCache {
public:
    struct Tile {
        std::uint64_t record = 0;
        std::uint32_t dx = 0, dy = 0;  // the tile's corner less the origin
        std::uint32_t width = 0, height = 0;
        std::vector<std::uint8_t> under;  // the pixels before the drawing, rows packed
        std::vector<std::uint8_t> over;   // and after it
        std::uint64_t last_use = 0;
    };

    // The bytes of all tiles are kept under this; the least recently used go first.
    static constexpr std::size_t byte_limit = 16u << 20;

    std::size_t size() const { return tiles_.size(); }
    std::size_t bytes() const { return bytes_; }
    std::uint64_t hits() const { return hits_; }
    std::uint64_t misses() const { return misses_; }
    void clear();

    // Scratch for the measuring pass, kept to avoid allocating per drawing.
    std::vector<PixelRect> ink;

    Tile* find(std::uint64_t record, std::uint32_t dx, std::uint32_t dy, std::uint32_t width, std::uint32_t height);
    Tile& insert(Tile&& tile);
    void count(bool hit) { ++(hit ? hits_ : misses_); }

private:
    std::vector<Tile> tiles_;
    std::size_t bytes_ = 0;
    std::uint64_t clock_ = 0;
    std::uint64_t hits_ = 0, misses_ = 0;
};

// The whole pixel at or before `v`, as an origin for draw_through_cache; a value that is not
// finite gives an origin nothing is cached under.
std::int32_t whole_pixel_floor(double v);

// Runs `draw` on the canvas through `cache`. `origin_x`, `origin_y` is a whole-pixel point
// at or left of and above everything the drawing paints; a drawing that cannot be recorded
// relative to it (text, images, transforms, points before it) is kept for its place only.
// The drawing is drawn directly whenever a tile cannot stand for it: while the canvas only
// measures or records, under a clip or transform, or at the pixmap's edge.
void draw_through_cache(Canvas& canvas, FaceCache& cache, std::int32_t origin_x, std::int32_t origin_y,
                        const std::function<void(Canvas&)>& draw);

}  // namespace qv
