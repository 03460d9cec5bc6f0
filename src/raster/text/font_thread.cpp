#include "raster/text/font_thread.h"

#include <system_error>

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
    result.duration =
        end > start ? std::chrono::duration_cast<std::chrono::nanoseconds>(end - start) : std::chrono::nanoseconds{0};
    return result;
}

FontThread& FontThread::operator=(FontThread&& other) noexcept {
    if (thread_.joinable()) thread_.join();
    thread_ = std::move(other.thread_);
    slot_ = std::move(other.slot_);
    return *this;
}

FontThread::~FontThread() {
    if (thread_.joinable()) thread_.join();
}

FontThread spawn_font_thread() {
    FontThread handle;
    try {
        handle.slot_ = std::make_shared<FontThread::Slot>();
        handle.thread_ = std::thread([slot = handle.slot_] {
            try {
                slot->result = load_fonts_timed();
            } catch (...) {
                // Left empty: the joining thread loads the fonts itself.
            }
        });
    } catch (const std::exception&) {
        return FontThread{};
    }
    return handle;
}

TextEngine join_font_thread(FontThread handle) {
    if (handle.thread_.joinable()) handle.thread_.join();
    if (handle.slot_ && handle.slot_->result && handle.slot_->result->font_system)
        return TextEngine(std::move(handle.slot_->result->font_system), handle.slot_->result->duration);
    auto fonts = load_font_system();
    warm_up(*fonts);
    return TextEngine(std::move(fonts));
}

void detach_font_thread(FontThread handle) {
    // The thread holds its own share of the slot, so its result has somewhere to go.
    if (handle.thread_.joinable()) handle.thread_.detach();
}

}  // namespace qv
