#include <optional>

#include "linux/capture/capture_ahead.h"
#include "linux/capture/x11_capture_ahead.h"
#include "linux/launcher/command_line.h"
#include "linux/launcher/entry.h"
#include "linux/portal/portal_request.h"

// A capture begins first thing: the portal's request or the X11 capture runs while the
// settings are read and, for the editor, while its library and the drawing, text and
// windowing libraries load (about 10 ms with the files in the page cache).
int main(int, char** argv) {
    const qv::CommandLine line = qv::read_command_line(argv);
    std::optional<qv::PortalRequestAhead> portal;
    std::optional<qv::X11CaptureAhead> x11;
    if (std::optional<qv::CapturePath> path = qv::capture_path_at_start(line.args)) {
        if (*path == qv::CapturePath::PortalOnly)
            portal.emplace();
        else
            // The instant screenshot encodes the server's pixels as they came.
            x11.emplace(qv::select_mode(line.args) == qv::Mode::Instant ? qv::X11CaptureAhead::Form::ServerPixels
                                                                        : qv::X11CaptureAhead::Form::Image);
    }
    return qv::run_entry(line, qv::CaptureAhead{portal ? &*portal : nullptr, x11 ? &*x11 : nullptr});
}
