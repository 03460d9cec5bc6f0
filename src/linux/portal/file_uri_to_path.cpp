#include "linux/portal/file_uri_to_path.h"

#include "core/text/hex.h"

namespace qv {

std::optional<std::string> file_uri_to_path(std::string_view uri) {
    constexpr std::string_view scheme = "file://";
    if (!uri.starts_with(scheme)) return std::nullopt;
    std::string_view rest = uri.substr(scheme.size());
    // "localhost" is this machine: the path begins at the slash after it. Any other host
    // leaves a relative path, refused below, instead of a file read relative to whatever
    // folder the program runs in.
    constexpr std::string_view localhost = "localhost/";
    if (rest.starts_with(localhost)) rest.remove_prefix(localhost.size() - 1);

    std::string path;
    path.reserve(rest.size());
    for (std::size_t at = 0; at < rest.size(); ++at) {
        if (rest[at] == '%' && rest.size() - at > 2) {
            const int high = hex_digit_value(rest[at + 1]), low = hex_digit_value(rest[at + 2]);
            if (high < 0 || low < 0) return std::nullopt;
            path += static_cast<char>(high * 16 + low);
            at += 2;
        } else {
            path += rest[at];
        }
    }
    // A NUL would cut the path short at the system call, so another file would be read
    // and deleted than the one the URI names.
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) return std::nullopt;
    return path;
}

}  // namespace qv
