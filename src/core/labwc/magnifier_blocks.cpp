/*
 * Builds and takes apart the marked magnifier blocks in labwc's rc.xml and themerc-override text.
 * rc_block and theme_block write a begin marker, optional flag marks, the settings and an end
 * marker. remove_marked_blocks later finds those markers, reads the flags back through flags_at
 * and erases each block, along with the line feed the theme block recorded adding.
 * rc_insertion_point chooses where the rc.xml block is spliced in.
 */
#include "core/labwc/magnifier_blocks.h"

#include <fmt/format.h>

#include "core/text/white_space.h"

namespace qv {

namespace {

struct BeginFlags {
    bool created = false;
    bool line_feed_added = false;
};

// Expects the created mark first and the line feed mark after it or in its place, the order
// theme_block writes them; any other text after the marker leaves both flags false.
BeginFlags flags_at(std::string_view block, std::string_view begin_marker) {
    BeginFlags flags;
    std::string_view rest = block.substr(begin_marker.size());
    if (rest.starts_with(created_mark)) {
        flags.created = true;
        rest.remove_prefix(created_mark.size());
    }
    flags.line_feed_added = rest.starts_with(line_feed_mark);
    return flags;
}

}  // namespace

BlockRemoval remove_marked_blocks(std::string_view text, BlockMarkers markers) {
    BlockRemoval result{std::string(text)};
    std::string& out = result.text;
    // Searches again from the start after each erase, so every complete block goes; each pass
    // shortens the text, so the loop ends.
    for (;;) {
        const std::size_t first_begin = out.find(markers.begin);
        if (first_begin == std::string::npos) break;
        const std::size_t end = out.find(markers.end, first_begin);
        if (end == std::string::npos) break;
        // Uses the begin marker nearest before the end marker: with a stray begin marker at offset
        // 10 and a block spanning 500 to 600, only the text from 500 onwards is erased.
        const std::size_t begin = out.rfind(markers.begin, end);
        const BeginFlags flags = flags_at(std::string_view(out).substr(begin), markers.begin);
        std::size_t start = begin;
        // The preceding line feed goes only when the block recorded adding it, so a line break of
        // the user's stays.
        if (flags.line_feed_added && start > 0 && out[start - 1] == '\n') --start;
        out.erase(start, end + markers.end.size() - start);
        result.created = result.created || flags.created;
        result.removed = true;
    }
    return result;
}

bool has_magnifier_block(std::string_view text) {
    return text.contains(xml_begin_marker) || text.contains(theme_begin_marker);
}

std::string rc_block(bool created, bool default_bindings, std::uint32_t size, std::uint32_t zoom) {
    std::string block;
    block += xml_begin_marker;
    if (created) block += created_mark;
    block += ": Quorvelle's magnifier, removed when it is switched off -->\n";
    block += "<mouse>\n";
    if (default_bindings) block += "  <default />\n";
    block +=
        "  <context name=\"All\">\n"
        "    <mousebind button=\"Task\" action=\"Press\">\n"
        "      <action name=\"ToggleMagnify\" />\n"
        "    </mousebind>\n"
        "  </context>\n"
        "</mouse>\n"
        "<magnifier>\n";
    block += fmt::format("  <width>{}</width>\n  <height>{}</height>\n  <initScale>{}</initScale>\n", size, size, zoom);
    block +=
        "  <increment>1</increment>\n"
        "  <useFilter>no</useFilter>\n"
        "  <shape>circle</shape>\n"
        "  <feather>4</feather>\n"
        "</magnifier>\n";
    block += xml_end_marker;
    return block;
}

std::string theme_block(bool created, bool line_feed_added) {
    std::string block;
    if (line_feed_added) block += '\n';
    block += theme_begin_marker;
    if (created) block += created_mark;
    if (line_feed_added) block += line_feed_mark;
    block += "\nmagnifier.border.width: 0\n";
    block += theme_end_marker;
    return block;
}

Result<std::size_t> rc_insertion_point(std::string_view text) {
    const std::size_t tag = text.rfind(rc_closing_tag);
    if (tag == std::string_view::npos) return fail("labwc's rc.xml has no </openbox_config>");
    const std::size_t newline = text.rfind('\n', tag);
    const std::size_t line_start = newline == std::string_view::npos ? 0 : newline + 1;
    // The block ends with the end marker's line feed, so inserting at the line start leaves the
    // closing tag, with its indent, on a line of its own.
    return trim_white_space(text.substr(line_start, tag - line_start)).empty() ? line_start : tag;
}

}  // namespace qv
