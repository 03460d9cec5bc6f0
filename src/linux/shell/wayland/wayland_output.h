#pragma once

#include <cstdint>
#include <string>

#include "linux/shell/shell.h"

struct wl_output;
struct zxdg_output_v1;
struct zxdg_output_manager_v1;

namespace qv::shell {

// What the compositor tells of one output, through wl_output and, when offered,
// xdg-output (the logical position and size).
struct WaylandOutput {
    std::uint32_t global = 0;
    wl_output* output = nullptr;
    zxdg_output_v1* xdg = nullptr;
    std::string name;
    std::int32_t x = 0, y = 0;  // from the output's geometry
    std::int32_t mode_width = 0, mode_height = 0, refresh = 0;
    std::int32_t transform = 0;
    std::int32_t scale = 1;
    bool has_logical = false;
    std::int32_t logical_x = 0, logical_y = 0, logical_width = 0, logical_height = 0;
    bool done = false;

    Monitor monitor() const;
};

// Starts listening to `output`, whose `output` proxy is bound; the object must stay at
// its address while it listens.
void listen_to_output(WaylandOutput& output);
// Asks for the output's logical geometry (once).
void add_xdg_output(zxdg_output_manager_v1* manager, WaylandOutput& output);
void destroy_output(WaylandOutput& output);

}  // namespace qv::shell
