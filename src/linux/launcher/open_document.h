#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "core/error.h"
#include "core/quorv/container.h"
#include "core/quorv/scene.h"

namespace qv {

// "Could not open {path}: {detail}" in the current interface language, as a `Visible` error.
Error format_open_error(const std::filesystem::path& path, std::string_view detail);

// The whole file at `path`, at most max_document_bytes long. It is opened once, without
// blocking, and must be a regular file, so a FIFO or a device never holds the program; a
// file that grows while it is read is refused, like one that is too large from the start
// ("document.damaged"). Every error is `Visible`, ready for the message window.
Result<std::vector<std::uint8_t>> read_document_file(const std::filesystem::path& path);

// The document message of `error` in the current interface language, as a `Visible` error.
Error document_error(DocumentError error);

// An editable image read from the command line, ready for the editor.
struct DocumentToOpen {
    std::filesystem::path path;
    Scene scene;
    std::vector<std::uint8_t> frame_png;
};

// Reads and checks the document at `path`. One the format admits but the editor cannot
// show within its drawing limits is refused here, before any window opens.
Result<DocumentToOpen> load_document(const std::filesystem::path& path);

}  // namespace qv
