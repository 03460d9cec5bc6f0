#pragma once

namespace qv {

class PortalRequestAhead;
class X11CaptureAhead;

// The capture the executable began before the program was loaded, by the path the
// session points to; both null when none was begun.
//
// The executable and the program's library each hold their own copies of the code these
// share, inline statics included: the two sides meet through threads, mutexes and
// condition variables only, never std::atomic's wait and notify, whose table of waiters
// each copy keeps to itself.
struct CaptureAhead {
    PortalRequestAhead* portal = nullptr;
    X11CaptureAhead* x11 = nullptr;
};

}  // namespace qv
