/*
 * Decides whether two toolbar actions belong to one button: the kind must match, and for tools and
 * colours the relevant payload bytes must match too.
 */
#include "ui/toolbar/action.h"

namespace qv {

bool same_button(const Action& a, const Action& b) {
    if (a.kind != b.kind) return false;
    switch (a.kind) {
        case ActionKind::SelectTool:
            return a.payload[0] == b.payload[0];
        case ActionKind::SetColor:
        case ActionKind::CopyColorCode:
            return a.payload == b.payload;
        default:
            return true;
    }
}

}  // namespace qv
