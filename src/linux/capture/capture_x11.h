#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "core/bgra_image.h"
#include "core/error.h"

struct xcb_connection_t;
struct xcb_setup_t;
struct xcb_screen_t;

namespace qv {

// The root window's pixels as the X server sent them: B, G, R and a fourth byte the
// server may fill with anything. Holds the server's reply itself (or the shared memory it
// wrote them into), so a caller that drops the fourth byte anyway (the PNG encoder) needs
// no copy of a frame-sized buffer.
class X11Screenshot {
public:
    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    std::span<const std::uint8_t> pixels() const { return {data_, size_}; }

    // The pixels in a `BgraImage` of their own, alpha forced to 255.
    Result<BgraImage> to_image() const;
    // Gives the reply's memory back to the system only when the process ends: freeing a
    // frame-sized buffer costs more than the process has left to do.
    void keep_until_exit();

private:
    friend Result<X11Screenshot> grab_x11_root();
    friend std::optional<Result<X11Screenshot>> grab_shared(xcb_connection_t*, const xcb_setup_t*, const xcb_screen_t*);
    struct Free {
        Free() noexcept : keep(false) {}
        bool keep;
        std::size_t mapped = 0;  // a shared segment's length; 0 for a reply of the socket
        void operator()(void* reply) const;
    };
    std::unique_ptr<void, Free> reply_;
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
};

// The whole root window of the display DISPLAY names: written by the server into shared
// memory where it can, else sent as one core GetImage reply.
Result<X11Screenshot> grab_x11_root();

// The whole X11 screen as an image with alpha 255.
Result<BgraImage> capture_x11();

// What the capture checks in the server's answer, kept apart from the connection.
struct X11ImageFormat {
    std::uint8_t depth = 0;           // of the reply
    std::uint8_t bits_per_pixel = 0;  // of the first pixmap format of that depth; 0 when none
    bool msb_first = false;           // the server's image byte order
    // The colour masks of the reply's visual; all zero when the visual is unknown.
    std::uint32_t red_mask = 0, green_mask = 0, blue_mask = 0;
};

// Whether the reply's bytes can be read as B, G, R and padding. 32 bits per pixel in
// LSBFirst order is not enough: a depth-30 visual also has 32 bits per pixel but 10-bit
// channels, so the depth must be 24 or 32 or the visual must have 8-bit channels.
bool x11_format_is_bgrx(const X11ImageFormat& format);

// width × height × 4 in 64 bits, compared with the bytes the reply carried.
bool x11_image_size_matches(std::uint16_t width, std::uint16_t height, std::uint64_t data_bytes);

}  // namespace qv
