#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/document/scene_object.h"
#include "core/geometry/box.h"
#include "core/geometry/pixel_rect.h"
#include "core/paths/object_outline.h"
#include "raster/canvas/pixmap.h"

namespace qv {

// What lies under the annotation objects in a frame: when any of it differs from the last
// frame, the next frame is drawn whole.
struct UnderLayers {
    const std::uint8_t* image = nullptr;  // the capture's pixels, by identity
    std::size_t image_bytes = 0;
    const std::uint8_t* frame = nullptr;  // the buffer the frame is drawn into, by identity
    std::optional<Box> region;
    std::vector<FillEntry> background;
    std::vector<std::vector<Polyline>> background_holes;
    std::vector<std::array<std::uint64_t, 2>> blurs;  // id and geometry fingerprint, in order
    friend bool operator==(const UnderLayers&, const UnderLayers&) = default;
};

// One part of the interface as painted: where, and a digest of everything it painted.
struct InterfacePaint {
    std::vector<PixelRect> ink;
    std::uint64_t paint = 0;
    friend bool operator==(const InterfacePaint&, const InterfacePaint&) = default;
};

// The last frame as drawn, so that the next one redraws only where something changed: a
// drag repaints the dragged object's old and new place, not the whole scene.
struct DrawnFrame {
    bool valid = false;  // the frame buffer holds exactly the frame described here
    UnderLayers under;
    std::vector<SceneObject> objects;   // the whole list as it was drawn
    std::vector<bool> drawn;            // per object: painted (the edited text is not)
    std::vector<PixelRect> object_ink;  // per object: the pixels its paint may have changed
    // The interface above the objects, part by part in drawing order.
    std::vector<InterfacePaint> interface;
    // Pixels around a repainted area that an object painted whole reaches into, saved while
    // it is painted; kept so that its pages are touched only once.
    std::vector<std::uint8_t> border;
    // What lies beneath the interface with only the first `below_count` objects painted, kept
    // while those stay as they are (none kept when 0): a repaint copies them from here
    // instead of painting each again, which a scene of many objects cannot afford on every
    // frame of a hover or of a shape drawn over them.
    Pixmap below;
    std::size_t below_count = 0;
};

}  // namespace qv
