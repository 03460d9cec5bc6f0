/*
 * Works out where labwc's user and system configuration files lie and whether the running labwc
 * merges them. labwc_config_paths takes the user rc.xml and theme override from the config base,
 * builds the system candidates from XDG_CONFIG_DIRS or /etc/xdg, and reads the command line of the
 * process LABWC_PID names to learn about merging.
 */
#include "linux/labwc/labwc_paths.h"

#include <cstdlib>
#include <string>

#include "core/text/numbers.h"
#include "core/text/split.h"
#include "core/text/utf8.h"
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
    // An empty XDG_CONFIG_HOME counts as unset; with neither it nor HOME the base is the relative
    // ".config".
    if (auto home = env("XDG_CONFIG_HOME"); home && !home->empty()) return *home;
    if (auto home = env("HOME")) return std::filesystem::path(*home) / ".config";
    return ".config";
}

}  // namespace

std::vector<std::filesystem::path> labwc_rc_xml_candidates(std::string_view folder_list) {
    std::vector<std::filesystem::path> candidates;
    // The list's order is kept: "/etc/xdg:/usr/etc" gives "/etc/xdg/labwc/rc.xml" and then
    // "/usr/etc/labwc/rc.xml".
    for (std::string_view folder : Split(folder_list, ':')) {
        candidates.push_back(std::filesystem::path(folder) / "labwc" / "rc.xml");
    }
    return candidates;
}

bool labwc_merges_config(std::string_view pid) {
    // The id becomes part of a path: anything but digits could point it elsewhere.
    if (!parse_digits_u32(pid)) return false;
    auto cmdline = read_bounded_file("/proc/" + std::string(pid) + "/cmdline", cmdline_limit);
    if (!cmdline || !*cmdline) return false;
    // The cmdline file separates arguments with zero bytes, so each piece is one whole argument.
    for (std::string_view argument : Split(**cmdline, '\0')) {
        if (argument == "--merge-config" || argument == "-m") return true;
    }
    return false;
}

LabwcPaths labwc_config_paths() {
    LabwcPaths paths;
    const std::filesystem::path base = config_base();
    paths.rc = base / "labwc" / "rc.xml";
    paths.theme = base / "labwc" / "themerc-override";

    std::string_view folders = "/etc/xdg";
    // A list that is empty or not valid UTF-8 is ignored in favour of /etc/xdg.
    if (auto list = env("XDG_CONFIG_DIRS"); list && !list->empty() && is_valid_utf8(*list)) folders = *list;
    paths.candidates = labwc_rc_xml_candidates(folders);

    // Without LABWC_PID, merge stays false.
    if (auto pid = env("LABWC_PID")) paths.merge = labwc_merges_config(*pid);
    return paths;
}

}  // namespace qv
