#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>

#include "linux/shell/shell.h"

struct wl_buffer;
struct wl_compositor;
struct wl_cursor_theme;
struct wl_pointer;
struct wl_shm;
struct wl_surface;

namespace qv::shell {

// A cursor made from pixels: a shared-memory buffer of premultiplied ARGB pixels.
class WaylandCustomCursor final : public CustomCursor {
public:
    ~WaylandCustomCursor() override;
    wl_buffer* buffer = nullptr;
    std::uint32_t width = 0, height = 0, hot_x = 0, hot_y = 0;
};

// The pointer's image: one surface that shows either a shape of the user's cursor theme
// (loaded once per scale) or a cursor made from pixels.
class WaylandCursors {
public:
    WaylandCursors() = default;
    ~WaylandCursors();
    WaylandCursors(const WaylandCursors&) = delete;
    WaylandCursors& operator=(const WaylandCursors&) = delete;

    void setup(wl_compositor* compositor, wl_shm* shm);
    Result<std::shared_ptr<CustomCursor>> create(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                                 std::uint32_t height, std::uint32_t hot_x, std::uint32_t hot_y);
    // Shows `custom`, else `named`, on a pointer that entered with `serial` a window at
    // `scale`.
    void show(wl_pointer* pointer, std::uint32_t serial, double scale, const CustomCursor* custom,
              std::optional<NamedCursor> named);

private:
    wl_cursor_theme* theme(int scale);
    void attach(wl_pointer* pointer, std::uint32_t serial, wl_buffer* buffer, std::uint32_t width, std::uint32_t height,
                std::uint32_t hot_x, std::uint32_t hot_y, int scale);

    wl_shm* shm_ = nullptr;
    wl_surface* surface_ = nullptr;
    std::unordered_map<int, wl_cursor_theme*> themes_;
};

}  // namespace qv::shell
