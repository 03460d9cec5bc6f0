#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "core/error.h"
#include "linux/capture/capture_ahead.h"
#include "linux/capture/x11_capture_ahead.h"
#include "linux/files/own_executable.h"
#include "linux/launcher/command_line.h"
#include "linux/portal/portal_request.h"
#include "program_entry.h"

// The executable is small on purpose: the program itself is a library loaded at run time.
// A capture begins first, and the drawing, text and windowing libraries (tens of
// milliseconds of loading and relocating) load while the portal or the X server works.

namespace {

// Beside the executable in the build tree; in the library folder once installed.
qv::Result<QuorvelleProgramMain> load_program() {
    qv::Result<std::string> executable = qv::own_executable_path();
    if (!executable) return qv::fail(executable.error());
    const std::filesystem::path folder = std::filesystem::path(*executable).parent_path();
    std::string why;
    for (const std::filesystem::path& library :
         {folder / QV_PROGRAM_LIBRARY_NAME, folder / QV_PROGRAM_LIBRARY_FROM_BIN / QV_PROGRAM_LIBRARY_NAME}) {
        void* handle = ::dlopen(library.c_str(), RTLD_LAZY | RTLD_LOCAL);
        if (handle == nullptr) {
            // The installed place is the last one tried: its reason is the one worth telling.
            const char* error = ::dlerror();
            why = error != nullptr ? error : library.string();
            continue;
        }
        if (void* entry = ::dlsym(handle, quorvelle_program_main_name))
            return reinterpret_cast<QuorvelleProgramMain>(entry);
        return qv::fail(library.string() + " has no program in it");
    }
    return qv::fail(why);
}

}  // namespace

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
    qv::Result<QuorvelleProgramMain> program = load_program();
    if (!program) {
        std::fprintf(stderr, "quorvelle: cannot load the program library: %s\n", program.error().display().c_str());
        return 1;
    }
    const qv::CaptureAhead ahead{portal ? &*portal : nullptr, x11 ? &*x11 : nullptr};
    return (*program)(&line, &ahead);
}
