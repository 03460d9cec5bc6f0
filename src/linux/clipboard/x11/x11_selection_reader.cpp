/*
 * Reads the CLIPBOARD selection into bytes in the first of the caller's formats that the owner
 * will give. read_x11_selection interns its atoms and returns nothing when no client owns the
 * selection. Otherwise one SelectionReader first asks for TARGETS, then asks for each candidate
 * format. Each conversion has the owner write into a property on our window, waits for
 * SelectionNotify, and reads and deletes that property. An INCR reply is followed by collecting
 * pieces until an empty one arrives. Every wait shares one deadline and cancel fd, and max_bytes
 * bounds each value.
 */
#include "linux/clipboard/x11/x11_selection_reader.h"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

namespace qv {
namespace {

class SelectionReader {
public:
    SelectionReader(X11SelectionWindow& window, xcb_atom_t clipboard, xcb_atom_t incr, xcb_atom_t property,
                    const ReadDeadline& deadline, std::size_t max_bytes)
        : window_(window),
          connection_(window.connection()),
          clipboard_(clipboard),
          incr_(incr),
          property_(property),
          deadline_(deadline),
          max_bytes_(max_bytes) {}

    // The property's type atom, the format (8, 16 or 32) the server reports, and the raw value
    // bytes.
    struct Value {
        xcb_atom_t type = XCB_NONE;
        std::uint8_t format = 0;
        std::vector<std::uint8_t> bytes;
    };

    // The clipboard converted to `target`, or nothing when the owner refuses.
    Result<std::optional<Value>> convert(xcb_atom_t target) {
        // Clears anything left from an earlier conversion, so the property holds only what the
        // owner writes for this request.
        xcb_delete_property(connection_, window_.window(), property_);
        xcb_convert_selection(connection_, window_.window(), clipboard_, target, property_, XCB_CURRENT_TIME);
        for (;;) {
            auto event = window_.next_event(deadline_.at, deadline_.cancel_fd);
            if (!event) return fail(event.error());
            if (!*event) return fail("the clipboard's owner did not answer in time");
            // The 0x7f mask drops the bit set on events delivered through SendEvent, which is how
            // owners send SelectionNotify; without it those answers would be skipped. Unrelated
            // events are dropped, not kept.
            if (((*event)->response_type & 0x7f) != XCB_SELECTION_NOTIFY) continue;
            const auto& notify = reinterpret_cast<const xcb_selection_notify_event_t&>(**event);
            if (notify.requestor != window_.window() || notify.selection != clipboard_) continue;
            // A property of None means the owner refused this target; the caller then tries its
            // next format.
            if (notify.property == XCB_NONE) return std::optional<Value>();
            break;
        }
        auto value = take_property();
        if (!value) return fail(value.error());
        // An INCR-typed reply means the owner sends the value in pieces; its own content is only a
        // size hint and is discarded.
        if (value->type != incr_) return std::optional<Value>(std::move(*value));
        return receive_incrementally();
    }

private:
    // Reads and deletes our property; deleting an INCR property asks for the first piece.
    Result<Value> take_property() {
        // max_bytes / 4 + 1 words lets a value one byte over the limit be seen. For example,
        // max_bytes 10 asks for 3 words (12 bytes): an 11-byte value comes back whole and fails
        // the size check below, while a 13-byte one leaves bytes_after at 1. The UINT32_MAX / 4
        // cap keeps the count in 32 bits.
        const std::uint32_t words =
            static_cast<std::uint32_t>(std::min<std::size_t>(max_bytes_ / 4 + 1, UINT32_MAX / 4));
        // The delete flag removes the property only when it is read whole (bytes_after zero); that
        // deletion is what tells an INCR owner to send its next piece.
        XcbPtr<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            connection_,
            xcb_get_property(connection_, 1, window_.window(), property_, XCB_GET_PROPERTY_TYPE_ANY, 0, words),
            nullptr));
        if (!reply) return fail(window_.connection_error());
        if (reply->bytes_after > 0) {
            // A partial read leaves the property in place, so it is removed here before failing.
            xcb_delete_property(connection_, window_.window(), property_);
            return fail(too_large());
        }
        Value value;
        value.type = reply->type;
        value.format = reply->format;
        const auto* data = static_cast<const std::uint8_t*>(xcb_get_property_value(reply.get()));
        const int length = xcb_get_property_value_length(reply.get());
        if (length > 0) value.bytes.assign(data, data + length);
        if (value.bytes.size() > max_bytes_) return fail(too_large());
        return value;
    }

    // Waits for each NEW_VALUE notification on our property, which needs the PropertyChange mask
    // set when the window was made. The first piece was already asked for when convert's
    // take_property deleted the INCR property. An empty piece ends the transfer.
    Result<std::optional<Value>> receive_incrementally() {
        Value whole;
        for (;;) {
            for (;;) {
                auto event = window_.next_event(deadline_.at, deadline_.cancel_fd);
                if (!event) return fail(event.error());
                if (!*event) return fail("the clipboard's owner did not finish in time");
                if (((*event)->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) continue;
                const auto& notify = reinterpret_cast<const xcb_property_notify_event_t&>(**event);
                if (notify.window == window_.window() && notify.atom == property_ &&
                    notify.state == XCB_PROPERTY_NEW_VALUE)
                    break;
            }
            auto piece = take_property();
            if (!piece) return fail(piece.error());
            if (piece->bytes.empty()) return std::optional<Value>(std::move(whole));
            // Written as a subtraction so it cannot overflow; whole never exceeds max_bytes_. With
            // max_bytes_ 100 and 90 bytes held, a 20-byte piece fails because 20 > 10.
            if (piece->bytes.size() > max_bytes_ - whole.bytes.size()) return fail(too_large());
            // Type and format come from the latest piece; if the first piece is already empty they
            // stay XCB_NONE and 0.
            whole.type = piece->type;
            whole.format = piece->format;
            whole.bytes.insert(whole.bytes.end(), piece->bytes.begin(), piece->bytes.end());
        }
    }

    Error too_large() const { return Error::plain(fmt::format("the clipboard holds more than {} bytes", max_bytes_)); }

    X11SelectionWindow& window_;
    xcb_connection_t* connection_;
    xcb_atom_t clipboard_, incr_, property_;
    // One deadline copied in at construction, so the TARGETS request and every candidate
    // conversion share the same limit in total.
    ReadDeadline deadline_;
    std::size_t max_bytes_;
};

}  // namespace

Result<std::optional<ClipboardData>> read_x11_selection(X11SelectionWindow& window,
                                                        std::span<const std::string_view> formats,
                                                        const ReadDeadline& deadline, std::size_t max_bytes) {
    // The order fixes the indices unpacked below. The fifth name is the property the owner writes
    // into. Formats follow, so wanted[i] is the atom of formats[i].
    std::vector<std::string_view> names = {"CLIPBOARD", "TARGETS", "INCR", "ATOM", "_QUORVELLE_SELECTION"};
    names.insert(names.end(), formats.begin(), formats.end());
    auto interned = window.atoms(names);
    if (!interned) return fail(interned.error());
    const xcb_atom_t clipboard = (*interned)[0], targets = (*interned)[1], incr = (*interned)[2],
                     atom_type = (*interned)[3], property = (*interned)[4];
    const std::span<const xcb_atom_t> wanted = std::span(*interned).subspan(5);

    xcb_connection_t* connection = window.connection();
    XcbPtr<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, clipboard), nullptr));
    if (!owner) return fail(window.connection_error());
    // No owner is an empty clipboard, not an error.
    if (owner->owner == XCB_NONE) return std::optional<ClipboardData>();

    SelectionReader reader(window, clipboard, incr, property, deadline, max_bytes);
    // Ask for the list of forms first, so a text is not read as Latin-1 when the owner
    // also has UTF-8; an owner that cannot list them is asked for each in turn.
    std::vector<std::size_t> candidates;
    auto listed = reader.convert(targets);
    if (!listed) return fail(listed.error());
    // A TARGETS answer is trusted only as a 32-bit ATOM list; anything else falls back to trying
    // every format.
    if (*listed && (*listed)->type == atom_type && (*listed)->format == 32) {
        const auto& bytes = (*listed)->bytes;
        // A trailing partial atom is dropped: 10 bytes give 2 atoms.
        std::vector<xcb_atom_t> offered(bytes.size() / 4);
        std::memcpy(offered.data(), bytes.data(), offered.size() * 4);
        // Candidates keep the caller's order of preference, not the owner's. If the owner lists
        // none of them, nothing is tried and the result is empty.
        for (std::size_t i = 0; i < wanted.size(); ++i) {
            if (std::find(offered.begin(), offered.end(), wanted[i]) != offered.end()) candidates.push_back(i);
        }
    } else {
        for (std::size_t i = 0; i < wanted.size(); ++i) candidates.push_back(i);
    }
    // The first format the owner converts wins. A refusal moves on to the next format, while any
    // error ends the whole read.
    for (std::size_t i : candidates) {
        auto value = reader.convert(wanted[i]);
        if (!value) return fail(value.error());
        if (*value) return std::optional<ClipboardData>(ClipboardData{i, std::move((*value)->bytes)});
    }
    return std::optional<ClipboardData>();
}

}  // namespace qv
