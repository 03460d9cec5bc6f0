// Feeds arbitrary rc.xml and themerc-override texts through a switch-on, a second
// switch-on and the clean-up. Beyond not crashing, a file that holds nothing of ours must
// come back byte for byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/labwc/magnifier_blocks.h"
#include "core/labwc/magnifier_edit.h"
#include "core/text/utf8.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::string_view input(reinterpret_cast<const char*>(data + 2), size - 2);
    // The files are checked as UTF-8 when they are read.
    if (!qv::is_valid_utf8(input)) return 0;
    const std::size_t split = input.empty() ? 0 : (data[0] | (data[1] << 8)) % (input.size() + 1);
    // Most inputs would lack the closing tag the block goes before.
    std::string rc_text(input.substr(0, split));
    if (data[1] & 1) rc_text += "</openbox_config>";
    const std::string_view rc = rc_text;
    const std::string_view theme = input.substr(split);

    qv::MagnifierOnInput on;
    on.user_rc = rc;
    on.user_theme = theme;
    on.first_system_rc = theme;
    on.system_config = theme;
    on.merge = data[0] & 1;
    auto texts = qv::magnifier_on_texts(on);
    if (!texts) return 0;
    on.user_rc = texts->rc;
    on.user_theme = texts->theme;
    auto again = qv::magnifier_on_texts(on);
    check(again.has_value());

    const qv::FileEdit rc_off = qv::rc_without_magnifier(again->rc, theme);
    const qv::FileEdit theme_off = qv::theme_without_magnifier(again->theme);
    check(rc_off.kind != qv::FileEdit::Kind::Keep && theme_off.kind != qv::FileEdit::Kind::Keep);
    if (!rc.contains("quorvelle-magnifier")) check(rc_off.text == rc);
    if (!theme.contains("quorvelle-magnifier")) check(theme_off.text == theme);
    return 0;
}
