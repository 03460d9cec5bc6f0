#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace qv {

// Where labwc keeps the files the magnifier edits, and how the running labwc reads them.
struct LabwcPaths {
    std::filesystem::path rc;
    std::filesystem::path theme;
    std::vector<std::filesystem::path> candidates;  // system rc.xml files, in search order
    bool merge = false;                             // labwc was started to merge the system and user rc.xml
};

// From XDG_CONFIG_HOME, HOME, XDG_CONFIG_DIRS and the command line of the labwc process
// that LABWC_PID names. Never fails: what cannot be found falls back to the defaults.
LabwcPaths labwc_config_paths();

// Each piece of a colon-separated folder list joined with "labwc/rc.xml"; an empty piece
// gives the relative "labwc/rc.xml".
std::vector<std::filesystem::path> labwc_rc_xml_candidates(std::string_view folder_list);

// Whether the process whose id is `pid` (decimal digits only) was started with
// "--merge-config" or "-m".
bool labwc_merges_config(std::string_view pid);

}  // namespace qv
