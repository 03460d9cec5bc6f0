#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qv {

// The local path a "file://" URI names, as raw bytes (not necessarily UTF-8), or nothing
// when the URI is not one this program reads from: another scheme, a bad percent escape,
// a host other than "localhost", or a decoded path that is not absolute or holds a NUL.
// '?' and '#' are plain path bytes; a '%' with fewer than two bytes after it is literal.
std::optional<std::string> file_uri_to_path(std::string_view uri);

}  // namespace qv
