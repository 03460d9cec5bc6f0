// Any bytes as the text of settings.txt: refused with an error, or read into settings
// that the writer turns into a text the reader gives back unchanged.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/settings/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto settings = qv::parse_settings(text);
    if (!settings) {
        if (settings.error().display().empty()) std::abort();
        return 0;
    }
    // Older files may hold shortcuts the writer refuses; those are never written back.
    if (qv::refused_shortcut(*settings)) return 0;
    const std::string written = qv::format_settings(*settings);
    auto again = qv::parse_settings(written);
    if (!again || *again != *settings || qv::format_settings(*again) != written) std::abort();
    return 0;
}
