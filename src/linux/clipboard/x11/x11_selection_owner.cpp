/*
 * Owns the X11 CLIPBOARD selection and answers other clients' requests for it. serve_x11_selection
 * interns the atoms, takes ownership stamped with a server time, checks that the server recorded
 * it as owner and calls on_owned. SelectionOwner then handles events until the selection is lost
 * and no transfer is left. Content that fits one property is written at once; larger content goes
 * as an INCR transfer, one piece per deletion of the reader's property, each piece with a stall
 * deadline.
 */
#include "linux/clipboard/x11/x11_selection_owner.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace qv {
namespace {

using Clock = std::chrono::steady_clock;

// A transfer too large for one property goes in pieces of this size: each waits for the
// reader to delete the previous one, so the pieces bound what either side buffers.
constexpr std::size_t incr_chunk_bytes = 1 << 20;

// formats[i] is the atom of content.formats[i], since both keep the order in which they were
// interned.
struct Atoms {
    xcb_atom_t clipboard, targets, timestamp, incr;
    std::vector<xcb_atom_t> formats;
};

// An INCR transfer to one reader's property.
struct Transfer {
    xcb_window_t requestor;
    xcb_atom_t property;
    // The requested target, used as the type of every piece.
    xcb_atom_t type;
    std::size_t offset = 0;
    bool finished = false;  // the final zero-length piece is written
    // Moved stall_timeout ahead by each piece; once it passes, the transfer is dropped.
    Clock::time_point deadline;
};

class SelectionOwner {
public:
    // single_limit_ chooses between one property and INCR, and chunk_ is capped by it so that
    // every piece fits in a property.
    SelectionOwner(X11SelectionWindow& window, const ClipboardContent& content, const Atoms& atoms,
                   xcb_timestamp_t owned_since, const ServeOptions& options)
        : window_(window),
          connection_(window.connection()),
          content_(content),
          atoms_(atoms),
          owned_since_(owned_since),
          options_(options),
          single_limit_(window.max_property_bytes()),
          chunk_(std::min(incr_chunk_bytes, single_limit_)) {}

    Status run() {
        // After the selection is lost the loop still runs until started transfers finish or stall,
        // but new requests are refused.
        while (!lost_ || !transfers_.empty()) {
            std::optional<Clock::time_point> deadline;
            for (const Transfer& t : transfers_) deadline = deadline ? std::min(*deadline, t.deadline) : t.deadline;
            // The wait ends at the earliest transfer deadline; when it runs out with no event,
            // drop_stalled removes the late transfers.
            auto event = window_.next_event(deadline);
            if (!event) return fail(event.error());
            if (*event) handle(**event);
            drop_stalled();
            if (xcb_connection_has_error(connection_)) return fail(window_.connection_error());
        }
        return {};
    }

private:
    void handle(const xcb_generic_event_t& event) {
        // The top bit marks events sent by another client and is masked so those are handled
        // alike; type 0 is an error reply.
        switch (event.response_type & 0x7f) {
            case 0: {
                // A reader's window vanished between its request and our answer: forget it.
                const auto& error = reinterpret_cast<const xcb_generic_error_t&>(event);
                forget_requestor(error.resource_id);
                break;
            }
            case XCB_SELECTION_REQUEST:
                answer(reinterpret_cast<const xcb_selection_request_event_t&>(event));
                break;
            case XCB_SELECTION_CLEAR: {
                const auto& clear = reinterpret_cast<const xcb_selection_clear_event_t&>(event);
                // Only a clear of CLIPBOARD for our own window counts as losing it.
                if (clear.selection == atoms_.clipboard && clear.owner == window_.window()) lost_ = true;
                break;
            }
            case XCB_PROPERTY_NOTIFY: {
                const auto& notify = reinterpret_cast<const xcb_property_notify_event_t&>(event);
                // Only deletions matter: a reader deletes the property to ask for the next piece.
                if (notify.state != XCB_PROPERTY_DELETE) break;
                auto it = std::find_if(transfers_.begin(), transfers_.end(), [&](const Transfer& t) {
                    return t.requestor == notify.window && t.property == notify.atom;
                });
                if (it != transfers_.end()) continue_transfer(it);
                break;
            }
            case XCB_DESTROY_NOTIFY:
                forget_requestor(reinterpret_cast<const xcb_destroy_notify_event_t&>(event).window);
                break;
            default:
                break;
        }
    }

    void answer(const xcb_selection_request_event_t& request) {
        // Obsolete readers leave the property empty and expect the target's name.
        const xcb_atom_t property = request.property == XCB_NONE ? request.target : request.property;
        const bool ours = request.selection == atoms_.clipboard && request.owner == window_.window();
        // A request stamped before we owned the clipboard was meant for the previous owner.
        const bool too_old = request.time != XCB_CURRENT_TIME && request.time < owned_since_;
        // Refusals answer with property None, so the reader learns at once that no data is coming.
        if (lost_ || !ours || too_old) return notify(request, XCB_NONE);

        // TARGETS lists the two built-in targets and then every format.
        if (request.target == atoms_.targets) {
            std::vector<xcb_atom_t> list = {atoms_.targets, atoms_.timestamp};
            list.insert(list.end(), atoms_.formats.begin(), atoms_.formats.end());
            xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_ATOM, 32,
                                static_cast<std::uint32_t>(list.size()), list.data());
            return notify(request, property);
        }
        if (request.target == atoms_.timestamp) {
            xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_INTEGER, 32,
                                1, &owned_since_);
            return notify(request, property);
        }
        if (std::find(atoms_.formats.begin(), atoms_.formats.end(), request.target) == atoms_.formats.end()) {
            return notify(request, XCB_NONE);
        }
        const std::span<const std::uint8_t> bytes = content_.bytes;
        // Content up to single_limit_ goes in one property of 8-bit items.
        if (bytes.size() <= single_limit_) {
            xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, request.requestor, property, request.target, 8,
                                static_cast<std::uint32_t>(bytes.size()), bytes.data());
            return notify(request, property);
        }
        start_transfer(request, property);
    }

    void start_transfer(const xcb_selection_request_event_t& request, xcb_atom_t property) {
        // Watch the reader's window first, so its deletion of the INCR property is seen.
        const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection_, request.requestor, XCB_CW_EVENT_MASK, &events);
        // The size is a lower bound for the reader's buffer; larger sizes are clamped.
        const std::uint32_t size = static_cast<std::uint32_t>(std::min<std::size_t>(content_.bytes.size(), UINT32_MAX));
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, request.requestor, property, atoms_.incr, 32, 1, &size);
        // A new request on the same property replaces an unfinished one.
        std::erase_if(transfers_,
                      [&](const Transfer& t) { return t.requestor == request.requestor && t.property == property; });
        transfers_.push_back(
            Transfer{request.requestor, property, request.target, 0, false, Clock::now() + options_.stall_timeout});
        notify(request, property);
    }

    // Each deletion writes the next piece of up to chunk_ bytes, e.g. 2.5 MiB with 1 MiB pieces
    // goes as 1, 1 and 0.5 MiB and then a zero-length piece, whose deletion ends the transfer.
    void continue_transfer(std::vector<Transfer>::iterator it) {
        Transfer& t = *it;
        if (t.finished) {
            // The reader took the final empty piece: the transfer is complete.
            const xcb_window_t requestor = t.requestor;
            transfers_.erase(it);
            stop_watching_if_idle(requestor);
            return;
        }
        const std::size_t n = std::min(chunk_, content_.bytes.size() - t.offset);
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, t.requestor, t.property, t.type, 8,
                            static_cast<std::uint32_t>(n), content_.bytes.data() + t.offset);
        t.offset += n;
        t.finished = n == 0;
        t.deadline = Clock::now() + options_.stall_timeout;
        xcb_flush(connection_);
    }

    void notify(const xcb_selection_request_event_t& request, xcb_atom_t property) {
        // SendEvent always carries 32 bytes.
        std::array<char, 32> buffer{};
        xcb_selection_notify_event_t event{};
        event.response_type = XCB_SELECTION_NOTIFY;
        event.time = request.time;
        event.requestor = request.requestor;
        event.selection = request.selection;
        event.target = request.target;
        event.property = property;
        static_assert(sizeof event <= sizeof buffer);
        std::memcpy(buffer.data(), &event, sizeof event);
        // With no event mask the event goes to the client that created the requestor window;
        // property None tells it the request was refused.
        xcb_send_event(connection_, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, buffer.data());
        xcb_flush(connection_);
    }

    void forget_requestor(xcb_window_t requestor) {
        // The window is gone, so its event mask is left alone.
        std::erase_if(transfers_, [&](const Transfer& t) { return t.requestor == requestor; });
    }

    void drop_stalled() {
        const auto now = Clock::now();
        std::vector<xcb_window_t> dropped;
        // Requestors are collected first and checked after the erase, so stop_watching_if_idle
        // sees the list without the dropped transfers.
        std::erase_if(transfers_, [&](const Transfer& t) {
            if (t.deadline > now) return false;
            dropped.push_back(t.requestor);
            return true;
        });
        for (xcb_window_t requestor : dropped) stop_watching_if_idle(requestor);
    }

    void stop_watching_if_idle(xcb_window_t requestor) {
        // Watching stops only when no transfer to that window remains.
        if (std::any_of(transfers_.begin(), transfers_.end(),
                        [&](const Transfer& t) { return t.requestor == requestor; }))
            return;
        // The window may be gone already; the error that causes is ignored like any other.
        const std::uint32_t events = XCB_EVENT_MASK_NO_EVENT;
        xcb_change_window_attributes(connection_, requestor, XCB_CW_EVENT_MASK, &events);
        xcb_flush(connection_);
    }

    X11SelectionWindow& window_;
    xcb_connection_t* connection_;
    // content_, atoms_ and options_ refer to values in serve_x11_selection's frame, which outlives
    // run.
    const ClipboardContent& content_;
    const Atoms& atoms_;
    xcb_timestamp_t owned_since_;
    const ServeOptions& options_;
    std::size_t single_limit_;
    std::size_t chunk_;
    std::vector<Transfer> transfers_;
    // Set by the SelectionClear; from then on every request is refused.
    bool lost_ = false;
};

}  // namespace

Status serve_x11_selection(X11SelectionWindow& window, const ClipboardContent& content,
                           const std::function<void()>& on_owned, const ServeOptions& options) {
    // The four fixed names come first, so the format atoms start at index 4 of the interned list.
    std::vector<std::string_view> names = {"CLIPBOARD", "TARGETS", "TIMESTAMP", "INCR"};
    for (const std::string& format : content.formats) names.push_back(format);
    auto interned = window.atoms(names);
    if (!interned) return fail(interned.error());
    Atoms atoms{(*interned)[0], (*interned)[1], (*interned)[2], (*interned)[3],
                std::vector<xcb_atom_t>(interned->begin() + 4, interned->end())};

    // Ownership stamped with CurrentTime could not be compared with other clients'
    // requests, so take a real time from the server first.
    auto now = window.server_time(std::chrono::seconds(5));
    if (!now) return fail(now.error());
    xcb_connection_t* connection = window.connection();
    // The server ignores an ownership change stamped earlier than the last one, so the owner is
    // read back to confirm it.
    xcb_set_selection_owner(connection, window.window(), atoms.clipboard, *now);
    XcbPtr<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atoms.clipboard), nullptr));
    if (!owner) return fail(window.connection_error());
    // Any other owner means the claim did not take, and on_owned is not called.
    if (owner->owner != window.window()) return fail("the X server did not give us the clipboard");
    on_owned();

    SelectionOwner serving(window, content, atoms, *now, options);
    return serving.run();
}

}  // namespace qv
