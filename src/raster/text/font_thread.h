#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include "raster/text/text_engine.h"

namespace qv {

// What the font thread hands back: the loaded fonts and how long loading took.
struct FontLoadResult {
    std::unique_ptr<FontSystem> font_system;
    std::chrono::nanoseconds duration{0};
};

// Loads the font system and measures the time it took on the monotonic clock. Also lays out
// a word in each style so that the first frame does not pay for the first layouts.
FontLoadResult load_fonts_timed();

// The font thread: loading every installed font takes long, so it overlaps the capture.
// A default-constructed handle stands for a thread that could not be started.
class FontThread {
public:
    FontThread() = default;
    FontThread(FontThread&&) noexcept = default;
    FontThread& operator=(FontThread&&) noexcept;
    ~FontThread();

private:
    struct Slot {
        std::optional<FontLoadResult> result;
    };
    std::thread thread_;
    std::shared_ptr<Slot> slot_;

    friend FontThread spawn_font_thread();
    friend TextEngine join_font_thread(FontThread handle);
    friend void detach_font_thread(FontThread handle);
};

// Starts loading the fonts on a thread of their own.
FontThread spawn_font_thread();

// Waits for the font thread and builds the engine from its fonts. When the thread could not
// start or failed, loads the fonts on the calling thread instead (`font_load_time` zero):
// an engine always comes back.
TextEngine join_font_thread(FontThread handle);

// Lets the font thread run on without waiting for it, for a process that ends before it
// needs text: its result is dropped when the thread finishes.
void detach_font_thread(FontThread handle);

}  // namespace qv
