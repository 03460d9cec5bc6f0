#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <variant>

#include "core/bgra_image.h"
#include "core/error.h"

namespace qv {

// Told the capture's width and height as soon as the server has given them, before the
// pixels come: a caller may prepare frame-sized work meanwhile.
using CaptureSizeKnown = std::function<void(std::uint32_t width, std::uint32_t height)>;

// A shared-memory segment the X server wrote the root into: mapped here, unmapped when
// the screenshot goes.
class SharedPixels {
public:
    SharedPixels() = default;
    SharedPixels(std::uint8_t* data, std::size_t bytes) : data_(data), bytes_(bytes) {}
    SharedPixels(SharedPixels&& other) noexcept;
    SharedPixels& operator=(SharedPixels&& other) noexcept;
    ~SharedPixels();

    std::uint8_t* data() const { return data_; }
    std::size_t size() const { return bytes_; }
    // The mapping stays until the process ends.
    void release() { data_ = nullptr; }

private:
    std::uint8_t* data_ = nullptr;
    std::size_t bytes_ = 0;
};

// The root window's pixels as the X server sent them, in one reply: B, G, R and a fourth
// byte that is whatever the server put there (0 or 255 on the servers met so far).
class X11Screenshot {
public:
    X11Screenshot() = default;
    X11Screenshot(X11Screenshot&&) noexcept = default;
    X11Screenshot& operator=(X11Screenshot&&) noexcept = default;
    ~X11Screenshot();

    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    std::span<const std::uint8_t> pixels() const { return pixels_; }

    // The pixels copied once into an image of their own, alpha set to 255. Fails only
    // when memory runs out.
    Result<BgraImage> take_image() &&;
    // Gives the pixels' memory back to the system only when the process ends: freeing a
    // frame-sized buffer costs more than the process has left to do.
    void keep_until_exit();

private:
    friend Result<X11Screenshot> grab_x11_root(const CaptureSizeKnown&);
    struct ServerReply {
        void* reply = nullptr;  // malloc'd by libxcb
        ServerReply() = default;
        explicit ServerReply(void* r) : reply(r) {}
        ServerReply(ServerReply&& other) noexcept : reply(other.reply) { other.reply = nullptr; }
        ServerReply& operator=(ServerReply&& other) noexcept;
        ~ServerReply();
    };
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    std::span<const std::uint8_t> pixels_;  // into `source_`, which never moves its bytes
    std::variant<std::monostate, ServerReply, SharedPixels> source_;
    bool keep_ = false;
};

// The whole root window of the display DISPLAY names, read with a single GetImage: into
// shared memory where the server offers the MIT-SHM extension, else the core request. One
// request is served whole before the server draws for any other client, so the picture
// belongs to one moment even while the screen changes.
Result<X11Screenshot> grab_x11_root(const CaptureSizeKnown& size_known = {});

// The whole X11 screen as an image with alpha 255.
Result<BgraImage> capture_x11(const CaptureSizeKnown& size_known = {});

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
