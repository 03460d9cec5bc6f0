/*
 * Opens a Wayland display connection. A descriptor handed over in WAYLAND_SOCKET is used when set;
 * otherwise the socket named by WAYLAND_DISPLAY is tried, relative to XDG_RUNTIME_DIR unless
 * absolute. used_handed_over_socket remembers the handed-over descriptor, so a later call that
 * sees the same number falls back to the named socket instead of reusing a descriptor the first
 * connection has since closed.
 */
#include "linux/virtual_pointer/wayland_connection.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "core/text/numbers.h"

namespace qv {

namespace {

// The descriptor a connection took from WAYLAND_SOCKET; the connection closed it, so the
// number may since name something else entirely.
std::atomic<int> used_handed_over_socket{-1};

Result<wl_display*> connect_named();

Result<wl_display*> connect_handed_over(std::string_view value) {
    // The number must fit an int, so e.g. "7" is accepted while a value above INT_MAX or
    // non-digits are refused.
    const std::optional<std::uint32_t> number = parse_digits_u32(value);
    if (!number || *number > static_cast<std::uint32_t>(std::numeric_limits<int>::max()))
        return fail("WAYLAND_SOCKET was set but contained garbage");
    const int fd = static_cast<int>(*number);
    if (used_handed_over_socket.load() == fd) return connect_named();
    // F_GETFD fails when no descriptor of that number is open.
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags < 0) return fail("WAYLAND_SOCKET was set but contained garbage");
    // The exchange lets only one of two concurrent calls take the descriptor; the other goes to
    // the named socket.
    if (used_handed_over_socket.exchange(fd) == fd) return connect_named();
    ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    wl_display* display = wl_display_connect_to_fd(fd);
    if (display == nullptr) return fail(Error::from_errno("WAYLAND_SOCKET"));
    return display;
}

Result<wl_display*> connect_named() {
    const char* name = std::getenv("WAYLAND_DISPLAY");
    // "wayland-0" when the variable is unset or empty; an absolute path is used as given.
    if (name == nullptr || *name == '\0') name = "wayland-0";
    std::string path = name;
    if (path.front() != '/') {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        if (runtime == nullptr || *runtime == '\0') return fail("Could not find wayland compositor");
        path = std::string(runtime) + "/" + path;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Leaves room for the terminating NUL, which the zeroed address already supplies after the
    // copy.
    if (path.size() >= sizeof address.sun_path) return fail("Could not find wayland compositor");
    path.copy(address.sun_path, path.size());

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return fail(Error::from_errno("socket"));
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return fail("Could not find wayland compositor");
    }
    wl_display* display = wl_display_connect_to_fd(fd);
    // On failure the library has already taken care of the descriptor.
    if (display == nullptr) return fail(Error::from_errno("Wayland connection"));
    return display;
}

}  // namespace

Result<wl_display*> connect_wayland_display() {
    // WAYLAND_SOCKET takes precedence, and a bad value there is an error rather than a fallback.
    if (const char* socket = std::getenv("WAYLAND_SOCKET")) return connect_handed_over(socket);
    return connect_named();
}

}  // namespace qv
