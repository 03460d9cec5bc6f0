/*
 * Decides which editor sizes to write back by comparing them with the stored settings after the
 * monitor scale is taken out. preference_changes passes each stored setting through scaled_size to
 * tell whether the user touched it, and uses unscaled_size for the value to store.
 */
#include "ui/editor_window/editor_preferences.h"

#include <algorithm>
#include <cmath>

namespace qv {

std::uint32_t unscaled_size(double value, double scale, std::uint32_t low, std::uint32_t high) {
    // E.g. width 7 at scale 2 gives 3.5, which rounds to 4. A zero scale gives infinity, which
    // clamps to high, while 0/0 gives NaN and returns 0.
    double v = std::round(value / scale);
    if (std::isnan(v)) return 0;
    return std::uint32_t(std::clamp(v, double(low), double(high)));
}

double scaled_size(std::uint32_t stored, double scale, double low, double high) {
    double v = std::round(double(stored) * scale);
    if (std::isnan(v)) return low;
    return std::clamp(v, low, high);
}

PreferenceChanges preference_changes(const Settings& settings, double width, double eraser_size, double applied_scale,
                                     std::optional<Rgb> custom_color) {
    PreferenceChanges changes;
    std::uint32_t width_to_save = unscaled_size(width, applied_scale, 1, 40);
    std::uint32_t eraser_to_save = unscaled_size(eraser_size, applied_scale, 4, 128);
    bool width_untouched = width == scaled_size(settings.capture_stroke_width, applied_scale, 1, 40);
    bool eraser_untouched = eraser_size == scaled_size(settings.capture_eraser_size, applied_scale, 4, 128);
    // A value is written only when it was touched and still differs after unscaling, so an edit
    // that unscales back to the stored number writes nothing.
    if (!width_untouched && width_to_save != settings.capture_stroke_width) changes.width = width_to_save;
    if (!eraser_untouched && eraser_to_save != settings.capture_eraser_size) changes.eraser_size = eraser_to_save;
    changes.custom_color = custom_color;
    return changes;
}

}  // namespace qv
