/*
 * Maps each NamedCursor to the theme names to try in order, its CSS name first and legacy
 * cursor-font names after it.
 */
#include "linux/shell/cursor_names.h"

namespace qv::shell {

std::vector<const char*> cursor_theme_names(NamedCursor cursor) {
    switch (cursor) {
        case NamedCursor::Default:
            return {css_name(cursor), "left_ptr"};
        case NamedCursor::Pointer:
            return {css_name(cursor), "hand2", "hand1"};
        case NamedCursor::Crosshair:
            return {css_name(cursor), "cross", "tcross"};
        case NamedCursor::Text:
            return {css_name(cursor), "xterm"};
        case NamedCursor::Move:
            return {css_name(cursor), "fleur", "all-scroll"};
        case NamedCursor::NsResize:
            return {css_name(cursor), "sb_v_double_arrow", "v_double_arrow"};
        case NamedCursor::EwResize:
            return {css_name(cursor), "sb_h_double_arrow", "h_double_arrow"};
        case NamedCursor::NeswResize:
            return {css_name(cursor), "fd_double_arrow", "size_bdiag"};
        case NamedCursor::NwseResize:
            return {css_name(cursor), "bd_double_arrow", "size_fdiag"};
    }
    // Reached only for a value outside the listed enumerators, which falls back to the plain
    // default shape.
    return {"default"};
}

}  // namespace qv::shell
