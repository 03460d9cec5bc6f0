#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "linux/capture/capture_path.h"

namespace qv {

// The arguments as the dispatcher tests them, the program path first, each converted to
// text (invalid UTF-8 replaced by U+FFFD), and the first argument after the program path
// exactly as the system gave it, since a document's path need not be text.
struct CommandLine {
    std::vector<std::string> args;
    std::optional<std::string> raw_first;
};

// `raw` with every byte that starts no valid UTF-8 sequence replaced by U+FFFD.
std::string lossy_text(std::string_view raw);

// One step over argv: the next argument as lossy text, or nothing at its end.
std::optional<std::string> next_lossy_arg(char**& argv);

CommandLine read_command_line(char** argv);

bool has_flag(std::span<const std::string> args, std::string_view flag);

// The modes in the order the dispatcher tries them.
enum class Mode : std::uint8_t {
    ClipboardHelper,
    MessageWindow,
    Diagnostic,
    X11Probe,
    MagnifierProbe,
    MagnifierOff,
    Instant,
    Document,  // from here on the old settings folder has been migrated first
    Capture,
    Resident,
};

// The first mode whose test matches the arguments.
Mode select_mode(std::span<const std::string> args);

// When these arguments start a capture (the editor's or the instant screenshot's), the
// path its picture comes by in this session:
// the capture can begin before the rest of the program has loaded.
std::optional<CapturePath> capture_path_at_start(std::span<const std::string> args);

}  // namespace qv
