/*
 * Loads the font system while timing it, then shapes "Ag" in both styles at 16 pixels so the first
 * real layouts find the fonts already loaded. spawn_font_thread runs that loader on a FontThread;
 * join_font_thread takes its result, or loads on the calling thread when the taken result is
 * missing or holds no font system; detach_font_thread abandons the handle.
 */
#include "raster/text/font_thread.h"

#include "raster/text/font_system.h"

namespace qv {
namespace {

void warm_up(FontSystem& fonts) {
    for (TextStyle style : {TextStyle::Interface, TextStyle::Annotation}) shape_line(fonts, "Ag", style, 16.0f);
}

}  // namespace

FontLoadResult load_fonts_timed() {
    const auto start = std::chrono::steady_clock::now();
    FontLoadResult result{load_font_system(), {}};
    warm_up(*result.font_system);
    const auto end = std::chrono::steady_clock::now();
    // The duration is clamped so it is never negative.
    result.duration =
        end > start ? std::chrono::duration_cast<std::chrono::nanoseconds>(end - start) : std::chrono::nanoseconds{0};
    return result;
}

FontThread spawn_font_thread() { return FontThread(load_fonts_timed); }

TextEngine join_font_thread(FontThread handle) {
    if (Result<FontLoadResult> loaded = handle.take(); loaded && loaded->font_system)
        return TextEngine(std::move(loaded->font_system), loaded->duration);
    // The fallback engine is built without a duration, so its load time reads as zero.
    auto fonts = load_font_system();
    warm_up(*fonts);
    return TextEngine(std::move(fonts));
}

void detach_font_thread(FontThread handle) { handle.abandon(); }

}  // namespace qv
