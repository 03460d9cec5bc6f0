#pragma once

namespace qv {

class PortalRequestAhead;
class X11CaptureAhead;

// The capture the executable began first thing, by the path the session points to; both
// null when none was begun.
struct CaptureAhead {
    PortalRequestAhead* portal = nullptr;
    X11CaptureAhead* x11 = nullptr;
};

}  // namespace qv
