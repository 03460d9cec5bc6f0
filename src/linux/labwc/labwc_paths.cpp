#include "linux/labwc/labwc_paths.h"

#include <cstdlib>
#include <string>

#include "core/quorv/utf8.h"
#include "linux/labwc/config_file.h"

namespace qv {

namespace {

// A command line is a few kilobytes; this only keeps a hostile /proc entry from costing
// memory.
constexpr std::size_t cmdline_limit = 1 << 20;

std::optional<std::string_view> env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string_view(value);
}

std::filesystem::path config_base() {
    if (auto home = env("XDG_CONFIG_HOME"); home && !home->empty()) return *home;
    if (auto home = env("HOME")) return std::filesystem::path(*home) / ".config";
    return ".config";
}

bool is_process_id(std::string_view text) {
    if (text.empty() || text.size() > 10) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

}  // namespace

std::vector<std::filesystem::path> labwc_rc_xml_candidates(std::string_view folder_list) {
    std::vector<std::filesystem::path> candidates;
    for (std::size_t start = 0;;) {
        const std::size_t colon = folder_list.find(':', start);
        const std::string_view piece = folder_list.substr(start, colon - start);
        candidates.push_back(std::filesystem::path(piece) / "labwc" / "rc.xml");
        if (colon == std::string_view::npos) break;
        start = colon + 1;
    }
    return candidates;
}

bool labwc_merges_config(std::string_view pid) {
    // The id becomes part of a path: anything but digits could point it elsewhere.
    if (!is_process_id(pid)) return false;
    auto cmdline = read_bounded_file("/proc/" + std::string(pid) + "/cmdline", cmdline_limit);
    if (!cmdline || !*cmdline) return false;
    std::string_view rest = **cmdline;
    while (!rest.empty()) {
        const std::size_t nul = rest.find('\0');
        const std::string_view argument = rest.substr(0, nul);
        if (argument == "--merge-config" || argument == "-m") return true;
        if (nul == std::string_view::npos) break;
        rest.remove_prefix(nul + 1);
    }
    return false;
}

LabwcPaths labwc_config_paths() {
    LabwcPaths paths;
    const std::filesystem::path base = config_base();
    paths.rc = base / "labwc" / "rc.xml";
    paths.theme = base / "labwc" / "themerc-override";

    std::string_view folders = "/etc/xdg";
    if (auto list = env("XDG_CONFIG_DIRS"); list && !list->empty() && is_valid_utf8(*list)) folders = *list;
    paths.candidates = labwc_rc_xml_candidates(folders);

    if (auto pid = env("LABWC_PID")) paths.merge = labwc_merges_config(*pid);
    return paths;
}

}  // namespace qv
