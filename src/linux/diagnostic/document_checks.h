#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

#include "core/error.h"
#include "core/geometry/box.h"
#include "linux/editor/editor_app.h"
#include "linux/shell/shell.h"

namespace qv {

// A small editable capture: a flat image, a region and one rectangle, drawn as a user
// would, so that reopening it has something to edit.
CaptureEdit make_probe_document(std::uint32_t width, std::uint32_t height);

// The probe child's edit (first object selected and moved one pixel right) applied to
// `edit`, then whether the document at `path` holds exactly that: the same objects, the
// same region and the same capture pixels.
Result<bool> check_document_round_trip(const std::filesystem::path& path, CaptureEdit& edit);

// The widest monitor's width in whole pixels, taken from the rectangles an opened document
// is placed on (a rotated monitor's width, not its mode's; on Wayland at the capture's
// scale); nothing without monitors.
std::optional<std::uint32_t> widest_monitor_width(std::span<const Box> monitors);

// The bytes of `edit` as an editable document, the capture kept whole.
Result<std::vector<std::uint8_t>> probe_document_bytes(TextEngine& engine, const CaptureEdit& edit);

// Saves the live editor as an editable document and reopens it, and two probe documents,
// in children of this program: each must land where its size says and round-trip.
Status check_document_placement(EditorApp& app, const std::filesystem::path& folder, shell::EventLoop& loop);

// The size of the image on the clipboard now, read in its PNG form.
Result<std::pair<std::uint32_t, std::uint32_t>> read_clipboard_image_size();

}  // namespace qv
