#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/geometry/box.h"
#include "core/geometry/pixel_rect.h"

namespace qv {

// A monitor as the window shell reports it: position and size in physical pixels and its
// scale factor. On Wayland the position is the output's logical position times its own
// scale, which is not the grid a capture of the whole desktop is taken on.
struct ReportedMonitor {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    double scale = 1.0;
};

enum class MonitorGrid : std::uint8_t {
    // X11: monitors already lie on the pixel grid the capture was taken on.
    Physical,
    // Wayland: monitors are laid out in logical pixels, and a whole-desktop capture is that
    // logical layout scaled by one factor (the largest output scale).
    Logical,
};

// The monitors as rectangles on the capture's pixel grid, in the shell's order, with the
// top-left of their bounding box at 0, 0. On the logical grid each output's logical
// rectangle is scaled by capture width / logical union width (without a capture width, by
// the largest output scale, the factor a whole-desktop capture is taken at) and rounded to
// whole pixels.
std::vector<Box> monitors_in_capture_pixels(std::span<const ReportedMonitor> monitors, MonitorGrid grid,
                                            std::optional<std::uint32_t> capture_width);

enum class DocumentFit : std::uint8_t { Monitor, Window, TooLarge };

struct DocumentPlacement {
    DocumentFit fit = DocumentFit::TooLarge;
    std::size_t monitor = 0;  // with DocumentFit::Monitor: the monitor the frame fills
    std::int32_t x = 0;       // where the frame's top-left corner goes on the desktop
    std::int32_t y = 0;
};

// Where an editable image whose frame was saved at (origin_x, origin_y) with size
// width × height opens on the desktop `monitors` (capture-pixel rectangles): on the
// layout it was saved on, else on a monitor of its size, else centred on the first monitor
// or the desktop; full screen on a monitor it fills exactly, else in a window when some
// monitor can hold it, else it is too large.
DocumentPlacement place_document(std::span<const Box> monitors, std::int32_t origin_x, std::int32_t origin_y,
                                 std::uint32_t width, std::uint32_t height);

// When the desktop has two or more monitors whose union is exactly the capture's size, the
// rectangle of the capture under `current`; nothing otherwise.
std::optional<PixelRect> capture_crop(std::span<const Box> monitors, std::optional<std::size_t> current,
                                      std::uint32_t capture_width, std::uint32_t capture_height);

}  // namespace qv
