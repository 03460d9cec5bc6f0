#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.h"

namespace qv {

// The labwc magnifier lives in two marked blocks, one in labwc's rc.xml and one in its
// themerc-override. Everything here is text surgery on those files: which bytes the
// blocks are, where one goes in, and how to take them out again so that the user's file
// comes back byte for byte.

inline constexpr std::string_view xml_begin_marker = "<!-- quorvelle-magnifier begin";
inline constexpr std::string_view xml_end_marker = "<!-- quorvelle-magnifier end -->\n";
inline constexpr std::string_view theme_begin_marker = "# quorvelle-magnifier begin";
inline constexpr std::string_view theme_end_marker = "# quorvelle-magnifier end\n";
// On a begin marker: the file did not exist before the block was written.
inline constexpr std::string_view created_mark = " (file created by Quorvelle)";
// On a theme begin marker, after the created mark: the line feed just before the marker
// was written with the block (the user's last line had none), and goes with it.
inline constexpr std::string_view line_feed_mark = " (line feed added by Quorvelle)";
inline constexpr std::string_view rc_closing_tag = "</openbox_config>";
inline constexpr std::string_view mousebind_probe = "<mousebind";

// The whole of a new rc.xml before the block goes in.
inline constexpr std::string_view default_rc_header =
    "<?xml version=\"1.0\"?>\n"
    "<openbox_config xmlns=\"http://openbox.org/3.4/rc\">\n"
    "</openbox_config>\n";

struct BlockMarkers {
    std::string_view begin;
    std::string_view end;  // ends with its line feed
};
inline constexpr BlockMarkers xml_markers{xml_begin_marker, xml_end_marker};
inline constexpr BlockMarkers theme_markers{theme_begin_marker, theme_end_marker};

struct BlockRemoval {
    std::string text;
    bool created = false;  // a removed block carried the created mark
    bool removed = false;  // at least one complete block was taken out
};

// Takes out every complete block: a block runs from the last begin marker before an end
// marker through that end marker's line feed, so a stray begin marker earlier in the file
// never swallows the user's text up to our block. A begin marker without a complete end
// marker after it is left alone, and so is the text around it.
BlockRemoval remove_marked_blocks(std::string_view text, BlockMarkers markers);

// True when `text` holds either begin marker (a block, or what is left of one).
bool has_magnifier_block(std::string_view text);

// The rc.xml block. `default_bindings` keeps labwc's default mouse bindings, which a
// <mouse> section without any <mousebind> elsewhere would otherwise replace.
std::string rc_block(bool created, bool default_bindings, std::uint32_t size, std::uint32_t zoom);

// The themerc-override block, preceded by a line feed when `line_feed_added`.
std::string theme_block(bool created, bool line_feed_added);

// Where the rc.xml block goes into `text`: at the start of the line of the last closing
// tag when only white space stands before the tag on that line, else right before the tag.
Result<std::size_t> rc_insertion_point(std::string_view text);

}  // namespace qv
