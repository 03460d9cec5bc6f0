#include "core/labwc/magnifier_edit.h"

#include "core/labwc/magnifier_blocks.h"

namespace qv {

namespace {

// A line feed goes between the user's last line and the theme block, or the begin marker
// would become part of that line's value. Not after a damaged end marker of ours, though:
// the line feed would complete it, and removal would then pair it with the wrong begin.
bool needs_line_feed(std::string_view text) {
    if (text.empty() || text.back() == '\n') return false;
    return !text.ends_with(theme_end_marker.substr(0, theme_end_marker.size() - 1));
}

}  // namespace

Result<MagnifierOnTexts> magnifier_on_texts(const MagnifierOnInput& input) {
    std::string base;
    std::string reference;
    bool created = true;
    if (input.user_rc) {
        BlockRemoval old = remove_marked_blocks(*input.user_rc, xml_markers);
        base = std::move(old.text);
        created = old.created;
        // The old block's own mousebind counts: labwc has been reading it all along.
        if (input.merge) reference = input.system_config;
        reference += *input.user_rc;
    } else {
        base = input.merge || input.first_system_rc.empty() ? std::string(default_rc_header)
                                                            : std::string(input.first_system_rc);
        reference = input.system_config;
    }
    Result<std::size_t> at = rc_insertion_point(base);
    if (!at) return std::unexpected(at.error());

    MagnifierOnTexts texts;
    texts.rc = base.substr(0, *at);
    texts.rc += rc_block(created, !reference.contains(mousebind_probe), input.size, input.zoom);
    texts.rc.append(base, *at);

    if (!input.user_theme) {
        texts.theme = theme_block(true, false);
    } else {
        BlockRemoval old = remove_marked_blocks(*input.user_theme, theme_markers);
        const bool line_feed = needs_line_feed(old.text);
        texts.theme = std::move(old.text);
        texts.theme += theme_block(old.created, line_feed);
    }
    return texts;
}

FileEdit rc_without_magnifier(std::string_view rc, std::string_view first_system_rc) {
    BlockRemoval removal = remove_marked_blocks(rc, xml_markers);
    if (!removal.removed) return {};
    if (removal.created && (removal.text == default_rc_header || removal.text == first_system_rc))
        return {FileEdit::Kind::Remove, {}};
    return {FileEdit::Kind::Write, std::move(removal.text)};
}

FileEdit theme_without_magnifier(std::string_view theme) {
    BlockRemoval removal = remove_marked_blocks(theme, theme_markers);
    if (!removal.removed) return {};
    if (removal.created && removal.text.empty()) return {FileEdit::Kind::Remove, {}};
    return {FileEdit::Kind::Write, std::move(removal.text)};
}

}  // namespace qv
