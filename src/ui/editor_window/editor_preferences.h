#pragma once

#include <cstdint>
#include <optional>

#include "core/document/scene_object.h"
#include "core/settings/settings.h"

namespace qv {

// What an editor run changed of the preferences it started from, to be written back when
// it closes.
struct PreferenceChanges {
    std::optional<std::uint32_t> width;        // capture stroke width, 1..40
    std::optional<std::uint32_t> eraser_size;  // 4..128
    std::optional<Rgb> custom_color;
    bool any() const { return width || eraser_size || custom_color; }
};

// The editor's sizes include the monitor scale they were last fitted to (`applied_scale`).
// A value counts as changed only when it differs from the stored setting carried through
// the same scaling, so a setting that the scaling had to clamp (30 at scale 2 shows as 40)
// is not written back degraded when the user never touched it.
PreferenceChanges preference_changes(const Settings& settings, double width, double eraser_size, double applied_scale,
                                     std::optional<Rgb> custom_color);

// A size shown at `scale` stored back at scale 1: rounded, halves away from zero, clamped;
// not a number gives 0.
std::uint32_t unscaled_size(double value, double scale, std::uint32_t low, std::uint32_t high);

// A stored size fitted to `scale` the way the editor fits it: rounded and clamped.
double scaled_size(std::uint32_t stored, double scale, double low, double high);

}  // namespace qv
