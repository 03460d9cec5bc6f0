/*
 * Passes an editor launch on to run_editor_role, moving the start settings in and storing its
 * returned status in the out-parameter.
 */
#include "linux/launcher/editor_library.h"
#include "linux/launcher/editor_roles.h"

void quorvelle_run_editor_role(qv::Mode mode, const qv::CommandLine& line, const qv::CaptureAhead& ahead,
                               qv::StartSettings& settings, qv::Status& status) {
    status = qv::run_editor_role(mode, line, ahead, std::move(settings));
}
