#include "linux/xcb/atom_cache.h"

#include <optional>

#include "linux/xcb/display_connection.h"
#include "linux/xcb/xcb_reply.h"

namespace qv {

Result<std::vector<xcb_atom_t>> AtomCache::intern(std::span<const std::string_view> names) {
    // Every request goes out before the first reply is awaited: one round trip in all.
    std::vector<std::optional<xcb_intern_atom_cookie_t>> cookies(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (atoms_.contains(std::string(names[i]))) continue;
        cookies[i] = xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(names[i].size()), names[i].data());
    }
    std::vector<xcb_atom_t> result(names.size(), XCB_ATOM_NONE);
    bool failed = false;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (!cookies[i]) {
            result[i] = atoms_.at(std::string(names[i]));
            continue;
        }
        // Every cookie is collected even after a failure, so no reply is left behind.
        XcbPtr<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection_, *cookies[i], nullptr));
        if (!reply) {
            failed = true;
            continue;
        }
        result[i] = reply->atom;
        atoms_.emplace(std::string(names[i]), reply->atom);
    }
    if (failed) return fail(connection_lost_error(connection_));
    return result;
}

Result<xcb_atom_t> AtomCache::intern(std::string_view name) {
    auto result = intern(std::span(&name, 1));
    if (!result) return fail(result.error());
    return result->front();
}

}  // namespace qv
