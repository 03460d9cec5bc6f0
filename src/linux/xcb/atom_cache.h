#pragma once

#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <xcb/xcb.h>

#include "core/error.h"

namespace qv {

// Atoms of one connection by name, each interned once for the connection's life.
class AtomCache {
public:
    explicit AtomCache(xcb_connection_t* connection) : connection_(connection) {}

    // The atoms of `names`, in order; those not known yet are interned in one round trip.
    // Fails only when the connection does.
    Result<std::vector<xcb_atom_t>> intern(std::span<const std::string_view> names);
    Result<xcb_atom_t> intern(std::string_view name);

private:
    xcb_connection_t* connection_;
    std::unordered_map<std::string, xcb_atom_t> atoms_;
};

}  // namespace qv
