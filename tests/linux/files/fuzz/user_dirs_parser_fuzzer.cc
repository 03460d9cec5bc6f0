// Any bytes as a user-dirs file: the folder found for an entry is one line's value, with
// "$HOME" expanded, so it never holds a line break and never outgrows what expansion can
// add.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "linux/files/user_dirs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    constexpr std::string_view home = "/home/user name";
    for (std::string_view entry : {"XDG_PICTURES_DIR", "XDG_DESKTOP_DIR", ""}) {
        auto folder = qv::user_dir_from_text(text, entry, home);
        if (!folder) continue;
        if (folder->find('\n') != std::string::npos) std::abort();
        if (folder->size() > size / 5 * home.size() + size) std::abort();
    }
    return 0;
}
