#include "linux/portal/portal_request.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <system_error>
#include <vector>

#include <sdbus-c++/sdbus-c++.h>

#include "linux/portal/file_uri_to_path.h"
#include "linux/portal/parse_portal_response.h"

namespace qv {
namespace {

constexpr const char* portal_name = "org.freedesktop.portal.Desktop";
constexpr const char* portal_path = "/org/freedesktop/portal/desktop";
constexpr const char* request_interface = "org.freedesktop.portal.Request";
constexpr const char* bus_driver = "org.freedesktop.DBus";
// sd-bus reads this as "no time limit".
constexpr std::uint64_t no_timeout = UINT64_MAX;

// No path in the rule: the portal may answer on the handle it returns instead of the
// computed path, and its answer can come before the reply that names that handle. Its
// signals are sent to this connection alone, so the rule lets nothing else through; the
// path and the sender are checked when the answer is taken.
std::string response_rule() {
    return "type='signal',sender='" + std::string(portal_name) + "',interface='" + request_interface +
           "',member='Response'";
}

struct ReceivedResponse {
    std::string sender;
    std::string path;
    Result<PortalResponse> body;
};

// What the bus has delivered so far. Filled by the library's callbacks, which run on this
// thread inside processPendingRequest.
struct Exchange {
    std::deque<ReceivedResponse> responses;
    bool replied = false;
    std::optional<Error> call_error;
    std::string portal_sender;       // the unique name that answered the call
    std::string handle;              // the request path the portal returned
    std::set<std::string> vanished;  // unique names that have left the portal's name
};

// Milliseconds for poll() until the library's next deadline, -1 for none.
int poll_timeout_ms(std::uint64_t deadline_usec) {
    if (deadline_usec == UINT64_MAX) return -1;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const std::uint64_t now_usec = std::uint64_t(now.tv_sec) * 1'000'000 + std::uint64_t(now.tv_nsec) / 1000;
    if (deadline_usec <= now_usec) return 0;
    const std::uint64_t ms = (deadline_usec - now_usec + 999) / 1000;
    return ms > 60'000 ? 60'000 : static_cast<int>(ms);
}

Result<PortalResponse> wait_for_response(sdbus::IConnection& connection, sdbus::IProxy& portal,
                                         const std::string& request_path) {
    Exchange exchange;
    auto on_response = [&exchange](sdbus::Message& message) {
        try {
            exchange.responses.push_back({message.getSender(), message.getPath(), parse_portal_response(message)});
        } catch (...) {
            // A message the library cannot even describe is not the portal's answer.
        }
    };
    auto on_owner_change = [&exchange](sdbus::Message& message) {
        try {
            if (message.getSender() != bus_driver) return;
            std::string name, old_owner, new_owner;
            message >> name >> old_owner >> new_owner;
            if (name == portal_name && !old_owner.empty()) exchange.vanished.insert(old_owner);
        } catch (...) {
        }
    };

    std::vector<sdbus::Slot> slots;
    try {
        // Both subscriptions are in place before the call, so no answer can slip past.
        slots.push_back(connection.addMatch(response_rule(), on_response));
        slots.push_back(connection.addMatch(std::string("type='signal',sender='") + bus_driver +
                                                "',path='/org/freedesktop/DBus',interface='" + bus_driver +
                                                "',member='NameOwnerChanged',arg0='" + portal_name + "'",
                                            on_owner_change));
    } catch (const sdbus::Error& error) {
        return fail(dbus_error(error));
    }

    sdbus::PendingAsyncCall pending;
    try {
        auto call = portal.createMethodCall("org.freedesktop.portal.Screenshot", "Screenshot");
        std::map<std::string, sdbus::Variant> options;
        options.emplace("handle_token", sdbus::Variant(portal_handle_token(::getpid())));
        options.emplace("interactive", sdbus::Variant(false));
        call << std::string() << options;
        pending = portal.callMethod(
            call,
            [&exchange](sdbus::MethodReply& reply, const sdbus::Error* error) {
                exchange.replied = true;
                if (error != nullptr) {
                    exchange.call_error = dbus_error(*error);
                    return;
                }
                try {
                    exchange.portal_sender = reply.getSender();
                    sdbus::ObjectPath handle;
                    reply >> handle;
                    exchange.handle = handle;
                } catch (...) {
                    // The handle is only a second place to listen; the computed path stays.
                }
            },
            no_timeout);
    } catch (const sdbus::Error& error) {
        return fail(dbus_error(error));
    }

    for (;;) {
        if (exchange.call_error) return fail(*exchange.call_error);
        if (exchange.replied) {
            // Answers that came before the reply wait here until their sender is known.
            while (!exchange.responses.empty()) {
                ReceivedResponse response = std::move(exchange.responses.front());
                exchange.responses.pop_front();
                const bool our_path =
                    response.path == request_path || (!exchange.handle.empty() && response.path == exchange.handle);
                if (our_path && response.sender == exchange.portal_sender) return std::move(response.body);
            }
            if (exchange.vanished.contains(exchange.portal_sender)) return fail("the screenshot portal closed");
        }

        try {
            while (connection.processPendingRequest()) {
                if (exchange.call_error || (exchange.replied && !exchange.responses.empty())) break;
            }
        } catch (const sdbus::Error& error) {
            if (!exchange.replied) return fail(dbus_error(error));
            return fail("the screenshot portal closed");
        }
        if (exchange.call_error || (exchange.replied && !exchange.responses.empty())) continue;
        if (exchange.replied && exchange.vanished.contains(exchange.portal_sender)) continue;

        sdbus::IConnection::PollData poll_data;
        try {
            poll_data = connection.getEventLoopPollData();
        } catch (const sdbus::Error& error) {
            if (!exchange.replied) return fail(dbus_error(error));
            return fail("the screenshot portal closed");
        }
        pollfd watched{poll_data.fd, static_cast<short>(poll_data.events), 0};
        const int ready = ::poll(&watched, 1, poll_timeout_ms(poll_data.timeout_usec));
        if (ready < 0 && errno != EINTR) return fail(Error::from_errno("waiting for the screenshot portal"));
    }
}

}  // namespace

std::string portal_handle_token(long process_id) { return "quorvelle_" + std::to_string(process_id); }

std::string portal_request_path(std::string_view unique_name, std::string_view token) {
    std::string sender;
    std::size_t at = 0;
    while (at < unique_name.size() && unique_name[at] == ':') ++at;
    for (; at < unique_name.size(); ++at) sender += unique_name[at] == '.' ? '_' : unique_name[at];
    return "/org/freedesktop/portal/desktop/request/" + sender + "/" + std::string(token);
}

Result<PortalResponse> request_portal_screenshot() {
    // The connection outlives the proxy and the subscriptions made on it (declared first,
    // released last); all of them go when this call returns, so the bus is not held while
    // the file is read.
    std::unique_ptr<sdbus::IConnection> connection;
    try {
        connection = sdbus::createSessionBusConnection();
    } catch (const sdbus::Error& error) {
        return fail(dbus_error(error));
    }
    std::string unique_name;
    try {
        unique_name = connection->getUniqueName();
    } catch (const sdbus::Error&) {
    }
    if (unique_name.empty()) return fail("no D-Bus name");
    const std::string request_path = portal_request_path(unique_name, portal_handle_token(::getpid()));

    std::unique_ptr<sdbus::IProxy> portal;
    try {
        portal = sdbus::createProxy(*connection, portal_name, portal_path);
    } catch (const sdbus::Error& error) {
        return fail(dbus_error(error));
    }
    return wait_for_response(*connection, *portal, request_path);
}

Result<std::string> portal_answer_file(const PortalResponse& response) {
    auto uri_entry = response.results.find("uri");
    if (uri_entry == response.results.end()) return fail("the portal returned no file");
    std::string uri;
    try {
        uri = uri_entry->second.get<std::string>();
    } catch (const sdbus::Error& error) {
        return fail(dbus_error(error));
    }
    std::optional<std::string> path = file_uri_to_path(uri);
    if (!path) return fail("unexpected screenshot location");
    return std::move(*path);
}

PortalRequestAhead::PortalRequestAhead()
    : answer_([requested = requested_] {
          requested->store(true);
          return request_portal_screenshot();
      }) {}

PortalRequestAhead::~PortalRequestAhead() {
    // An answer never taken, or a request never made, leaves nothing to clean up.
    if (!answer_.pending() || (!answer_.running() && !requested_->load())) return;
    Result<PortalResponse> taken = answer_.take();
    if (!taken || taken->code != 0) return;
    const PortalResponse& answer = *taken;
    // Only a regular file is the portal's picture; anything else at that name is left alone.
    if (Result<std::string> path = portal_answer_file(answer)) {
        struct stat named {};
        if (lstat(path->c_str(), &named) == 0 && S_ISREG(named.st_mode)) ::unlink(path->c_str());
    }
}

Result<PortalResponse> PortalRequestAhead::take() {
    if (!answer_.pending()) return fail("the screenshot answer was already taken");
    return answer_.take();
}

}  // namespace qv
