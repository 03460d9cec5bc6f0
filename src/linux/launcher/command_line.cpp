/*
 * Reads argv into text arguments and picks the program's mode from them. read_command_line walks
 * argv with next_lossy_arg and keeps the first argument after the program path unchanged.
 * select_mode tests the flags in a fixed priority before falling back to a document, a capture or
 * the resident mode.
 */
#include "linux/launcher/command_line.h"

#include <algorithm>

#include "core/text/utf8.h"
#include "linux/capture/capture_path.h"

namespace qv {

std::string lossy_text(std::string_view raw) {
    std::string text;
    text.reserve(raw.size());
    for (std::size_t at = 0; at < raw.size();) {
        const Utf8Char c = decode_utf8(raw, at);
        const bool invalid = c.invalid();
        if (invalid)
            text += "\xEF\xBF\xBD";
        else
            text.append(raw.substr(at, c.length));
        // A zero length still moves on by one byte, so the loop always reaches the end.
        at += c.length == 0 ? 1 : c.length;
    }
    return text;
}

std::optional<std::string> next_lossy_arg(char**& argv) {
    if (argv == nullptr || *argv == nullptr) return std::nullopt;
    // The pointer is advanced through the reference, so repeated calls walk argv up to its null
    // end.
    return lossy_text(*argv++);
}

CommandLine read_command_line(char** argv) {
    CommandLine line;
    // raw_first is set only when argv holds the program path and at least one argument.
    if (argv != nullptr && argv[0] != nullptr && argv[1] != nullptr) line.raw_first = argv[1];
    while (auto arg = next_lossy_arg(argv)) line.args.push_back(std::move(*arg));
    return line;
}

bool has_flag(std::span<const std::string> args, std::string_view flag) {
    return std::any_of(args.begin(), args.end(), [&](const std::string& arg) { return arg == flag; });
}

Mode select_mode(std::span<const std::string> args) {
    if (has_flag(args, "--serve-clipboard")) return Mode::ClipboardHelper;
    if (has_flag(args, "--notice") || has_flag(args, "--confirmation")) return Mode::MessageWindow;
    if (has_flag(args, "--linux-diagnostic")) return Mode::Diagnostic;
    if (has_flag(args, "--linux-x11-probe")) return Mode::X11Probe;
    if (has_flag(args, "--linux-magnifier-probe")) return Mode::MagnifierProbe;
    if (has_flag(args, "--linux-magnifier-off")) return Mode::MagnifierOff;
    if (has_flag(args, "--instant")) return Mode::Instant;
    // A second argument that is not a "--" flag, including "-" or an empty one, is a document path
    // unless an earlier test already chose a mode, so "prog pic.quorv --capture" gives Document.
    if (args.size() > 1 && (args[1].size() < 2 || !args[1].starts_with("--"))) return Mode::Document;
    if (has_flag(args, "--capture")) return Mode::Capture;
    return Mode::Resident;
}

std::optional<CapturePath> capture_path_at_start(std::span<const std::string> args) {
    // Only Capture and Instant start a capture, so for every other mode nothing is returned and no
    // path is chosen.
    if (const Mode mode = select_mode(args); mode != Mode::Capture && mode != Mode::Instant) return std::nullopt;
    return choose_capture_path();
}

}  // namespace qv
