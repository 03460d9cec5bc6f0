#pragma once

#include <cstdint>

#include "core/blur/blur_job.h"
#include "core/error.h"
#include "linux/editor/editor_app.h"

namespace qv {

// Draws one whole frame of the editor over a fresh copy of the capture and presents it,
// copying only what changed since the last frame. Without a window or surface nothing is
// presented and that is not an error.
Status render_editor_frame(EditorApp& app);

// Changes whenever the job's rectangle or radius does, so a cached blur is reused exactly
// while its region stays put.
std::uint64_t blur_fingerprint(const BlurJob& job);

}  // namespace qv
