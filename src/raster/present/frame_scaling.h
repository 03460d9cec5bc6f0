#pragma once

#include <cstdint>
#include <vector>

#include "core/geometry/pixel_rect.h"
#include "raster/canvas/pixmap.h"

namespace qv {

// The frame pixels one window pixel shows along one axis, with their weights (out of
// `ScaleTaps::unit`). A window shorter than the frame averages the frame's pixels over the
// stretch each of its pixels covers, so thin strokes and text stay whole and smooth; one as
// long copies; a longer one repeats the nearest frame pixel, so nothing turns soft.
struct ScaleTaps {
    static constexpr std::uint32_t unit = 256;
    std::uint32_t first = 0;  // the first frame pixel
    std::uint32_t count = 0;  // the frame pixels from `first` on, all inside the frame
};

// Taps of window pixel `index` (below `window_len`) on an axis of `frame_len` frame pixels;
// the weights go to `weights`, which holds room for `max_scale_taps`. Both lengths are above 0.
ScaleTaps scale_taps(std::uint32_t frame_len, std::uint32_t window_len, std::uint32_t index, std::uint16_t* weights);

// The most frame pixels a window pixel can show along an axis.
std::uint32_t max_scale_taps(std::uint32_t frame_len, std::uint32_t window_len);

// The window's picture of a frame of another size, made one window row at a time for a run
// of window columns. Keeps its working rows, so one scaler serves a whole present.
class FrameScaler {
public:
    // Window columns [x, x + width) of a window of `window_width` × `window_height` pixels;
    // the frame holds all its pixels and neither it nor the window is empty.
    FrameScaler(const Pixmap& frame, std::uint32_t window_width, std::uint32_t window_height, std::uint32_t x,
                std::uint32_t width);

    // Window row `y` of those columns, as words 0x00RRGGBB, into `out`.
    void row(std::uint32_t y, std::uint32_t* out);

private:
    const Pixmap& frame_;
    std::uint32_t window_height_;
    std::uint32_t x_, width_;
    bool halving_;                 // exactly two frame pixels per window pixel both ways
    std::uint32_t tap_pairs_ = 0;  // pairs of weights per window column, the last ones 0 where unused
    std::vector<ScaleTaps> columns_;
    // Per window column and pair of taps t, t + 1: their weights, scaled, four times over each.
    std::vector<std::uint16_t> column_weights_;
    std::uint32_t span_first_ = 0, span_count_ = 0;  // the frame columns the window columns show
    std::vector<std::uint16_t> row_weights_;
    std::vector<const std::uint8_t*> row_starts_;
    std::vector<std::uint16_t> sums_;  // the span's column sums over the row's taps, 4 channels each
};

// The window pixels whose words depend on the frame pixels inside `r` (frame pixels), for a
// frame of `frame_width` × `frame_height` shown in a window of `window_width` × `window_height`.
PixelRect window_pixels_of(PixelRect r, std::uint32_t frame_width, std::uint32_t frame_height,
                           std::uint32_t window_width, std::uint32_t window_height);

}  // namespace qv
