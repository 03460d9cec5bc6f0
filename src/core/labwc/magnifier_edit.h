#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace qv {

// What the user's labwc files and labwc's system configuration hold when the magnifier
// is switched on. A file that does not exist is nullopt.
struct MagnifierOnInput {
    std::optional<std::string_view> user_rc;
    std::optional<std::string_view> user_theme;
    std::string_view first_system_rc;  // the first readable system rc.xml, or empty
    std::string_view system_config;    // what labwc reads of the system rc.xml files
    bool merge = false;                // labwc merges the system and user files
    std::uint32_t size = 240;
    std::uint32_t zoom = 2;
};

struct MagnifierOnTexts {
    std::string rc;
    std::string theme;
};

// The two files with exactly one block each: older blocks are replaced, and a file that
// the program created keeps saying so.
Result<MagnifierOnTexts> magnifier_on_texts(const MagnifierOnInput& input);

// What taking the blocks out does to one file.
struct FileEdit {
    enum class Kind : unsigned char { Keep, Write, Remove };
    Kind kind = Kind::Keep;
    std::string text;  // for Write
};

// rc.xml without its blocks. A file the program created goes once only the default header
// or an unchanged copy of the first system rc.xml is left.
FileEdit rc_without_magnifier(std::string_view rc, std::string_view first_system_rc);
// themerc-override without its block; a file the program created goes once it is empty.
FileEdit theme_without_magnifier(std::string_view theme);

}  // namespace qv
