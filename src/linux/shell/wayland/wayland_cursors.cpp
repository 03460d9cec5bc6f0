/*
 * Draws the Wayland pointer image on one shared surface. The image is either a shape from the
 * user's Xcursor theme or a shared-memory buffer built from RGBA pixels. setup must run before
 * show or create, since it provides the shm object and the surface. show derives an integer scale
 * and uses the custom cursor if it is a WaylandCustomCursor, else the first theme name that
 * resolves; it then hands the buffer to attach, which commits it and sets it on the pointer.
 * Themes are loaded on first use and cached per scale, failed loads included, and destroyed with
 * the object.
 */
#include "linux/shell/wayland/wayland_cursors.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <wayland-client.h>
#include <wayland-cursor.h>

#include "linux/shell/cursor_names.h"
#include "linux/shell/cursor_pixels.h"

namespace qv::shell {
namespace {

void buffer_release(void*, wl_buffer*) {}
// The buffer is shown again and again; its releases need no answer.
constexpr wl_buffer_listener cursor_buffer_listener{buffer_release};

}  // namespace

// The buffer is destroyed only here, so it lives as long as the last shared_ptr to the cursor.
WaylandCustomCursor::~WaylandCustomCursor() {
    if (buffer != nullptr) wl_buffer_destroy(buffer);
}

WaylandCursors::~WaylandCursors() {
    // Null entries are scales whose theme failed to load. They stay in the map so the load is not
    // retried, and are skipped here.
    for (auto& [scale, theme] : themes_) {
        if (theme != nullptr) wl_cursor_theme_destroy(theme);
    }
    if (surface_ != nullptr) wl_surface_destroy(surface_);
}

void WaylandCursors::setup(wl_compositor* compositor, wl_shm* shm) {
    shm_ = shm;
    surface_ = wl_compositor_create_surface(compositor);
}

wl_cursor_theme* WaylandCursors::theme(int scale) {
    // A cached entry, even a null one from a failed load, is returned without loading again.
    if (auto found = themes_.find(scale); found != themes_.end()) return found->second;
    // The base size is 24 unless XCURSOR_SIZE holds a value from 1 to 256. atoi gives 0 for text
    // that is not a number, which keeps 24.
    int size = 24;
    if (const char* env = std::getenv("XCURSOR_SIZE")) {
        const int value = std::atoi(env);
        if (value > 0 && value <= 256) size = value;
    }
    // The theme is loaded at the scaled pixel size, so size 24 at scale 2 loads 48-pixel images. A
    // null XCURSOR_THEME asks libwayland-cursor for its default theme.
    wl_cursor_theme* theme = wl_cursor_theme_load(std::getenv("XCURSOR_THEME"), size * scale, shm_);
    themes_[scale] = theme;
    return theme;
}

void WaylandCursors::attach(wl_pointer* pointer, std::uint32_t serial, wl_buffer* buffer, std::uint32_t width,
                            std::uint32_t height, std::uint32_t hot_x, std::uint32_t hot_y, int scale) {
    // A buffer scale that does not divide the image is a protocol error: show it unscaled.
    const auto s = static_cast<std::uint32_t>(scale);
    // A 48x48 image at scale 2 keeps buffer scale 2; a 25x25 image at scale 2 falls back to 1.
    const int buffer_scale = (width % s == 0 && height % s == 0) ? scale : 1;
    wl_surface_set_buffer_scale(surface_, buffer_scale);
    wl_surface_attach(surface_, buffer, 0, 0);
    // INT32_MAX marks the whole buffer damaged, whatever its size.
    wl_surface_damage_buffer(surface_, 0, 0, INT32_MAX, INT32_MAX);
    wl_surface_commit(surface_);
    // The hotspot is given in surface coordinates, so the buffer-pixel hotspot is divided by the
    // buffer scale: hotspot 10 at buffer scale 2 becomes 5.
    wl_pointer_set_cursor(pointer, serial, surface_, static_cast<std::int32_t>(hot_x) / buffer_scale,
                          static_cast<std::int32_t>(hot_y) / buffer_scale);
}

void WaylandCursors::show(wl_pointer* pointer, std::uint32_t serial, double window_scale, const CustomCursor* custom,
                          std::optional<NamedCursor> named) {
    // A fractional scale is rounded up, so 1.25 gives 2, and the result is at least 1 even for a
    // scale of 0.
    const int scale = std::max(1, static_cast<int>(std::ceil(window_scale)));
    // A null pointer, or a cursor of another type, fails the cast and falls through to the theme.
    if (const auto* own = dynamic_cast<const WaylandCustomCursor*>(custom)) {
        attach(pointer, serial, own->buffer, own->width, own->height, own->hot_x, own->hot_y, scale);
        return;
    }
    wl_cursor_theme* loaded = theme(scale);
    wl_cursor* cursor = nullptr;
    // Names are tried in order and the first one the theme has is kept. With no theme loaded, no
    // lookup is made. A missing named shape means Default.
    for (const char* name : cursor_theme_names(named.value_or(NamedCursor::Default))) {
        if (loaded != nullptr && cursor == nullptr) cursor = wl_cursor_theme_get_cursor(loaded, name);
    }
    if (cursor == nullptr || cursor->image_count == 0) {
        // No theme: hide the pointer rather than leave another client's image on it.
        wl_pointer_set_cursor(pointer, serial, nullptr, 0, 0);
        return;
    }
    // Only the first image is shown, so an animated theme cursor stays on its first frame.
    wl_cursor_image* image = cursor->images[0];
    attach(pointer, serial, wl_cursor_image_get_buffer(image), image->width, image->height, image->hotspot_x,
           image->hotspot_y, scale);
}

Result<std::shared_ptr<CustomCursor>> WaylandCursors::create(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                                             std::uint32_t height, std::uint32_t hot_x,
                                                             std::uint32_t hot_y) {
    Result<std::vector<std::uint32_t>> words = cursor_pixels(rgba, width, height, hot_x, hot_y);
    // Any error from converting the pixels into 32-bit words is returned as it is.
    if (!words) return fail(words.error());
    // Four bytes per word. The pool takes this byte size, and the buffer takes width * 4 as its
    // stride.
    const std::size_t bytes = words->size() * 4;
    // An anonymous memory file backs the pool; MFD_CLOEXEC keeps the descriptor out of child
    // processes.
    int fd = memfd_create("quorvelle-cursor", MFD_CLOEXEC);
    if (fd < 0) return std::unexpected(Error::from_errno("memfd_create"));
    if (ftruncate(fd, static_cast<off_t>(bytes)) != 0) {
        Error e = Error::from_errno("ftruncate");
        close(fd);
        return std::unexpected(e);
    }
    void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (memory == MAP_FAILED) {
        Error e = Error::from_errno("mmap");
        close(fd);
        return std::unexpected(e);
    }
    std::memcpy(memory, words->data(), bytes);
    // The pixels are copied in and this mapping is dropped at once. The pool is made from the file
    // descriptor, which is closed right after the pool is created.
    munmap(memory, bytes);
    wl_shm_pool* pool = wl_shm_create_pool(shm_, fd, static_cast<std::int32_t>(bytes));
    close(fd);
    auto cursor = std::make_shared<WaylandCustomCursor>();
    cursor->buffer =
        wl_shm_pool_create_buffer(pool, 0, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height),
                                  static_cast<std::int32_t>(width * 4), WL_SHM_FORMAT_ARGB8888);
    // Destroying the pool leaves the buffer made from it usable; the shared memory is released
    // only once that buffer is gone too.
    wl_shm_pool_destroy(pool);
    wl_buffer_add_listener(cursor->buffer, &cursor_buffer_listener, nullptr);
    cursor->width = width;
    cursor->height = height;
    cursor->hot_x = hot_x;
    cursor->hot_y = hot_y;
    return std::shared_ptr<CustomCursor>(std::move(cursor));
}

}  // namespace qv::shell
