#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/bgra_image.h"
#include "core/error.h"

namespace qv {

// A clipboard helper that has taken the clipboard and now serves it on its own. Nothing
// waits for it: it ends when another program takes the clipboard.
struct ClipboardHelper {
    pid_t pid = -1;
};

// Forgets a helper, leaving it running. Its exit status is collected by a later copy,
// so helpers replaced one after another do not pile up as zombies.
void release_clipboard_helper(ClipboardHelper helper);

struct HelperLaunch {
    // The program to start with "--serve-clipboard"; empty for the running executable.
    std::string executable;
    // How long the helper may take to read the payload and take the clipboard.
    std::chrono::milliseconds ownership_timeout{10'000};
};

// Starts the clipboard helper, hands it `payload` through its standard input and waits
// until it reports that it owns the clipboard, so success means the content really is
// on the clipboard. A helper that fails reports its error, which is returned; one that
// does not answer in time is killed.
Result<ClipboardHelper> serve_clipboard(std::span<const std::uint8_t> payload, const HelperLaunch& launch = {});

// The image (B, G, R, A rows; alpha is ignored) or the text put on the clipboard by a
// helper, as above.
Result<ClipboardHelper> copy_image_to_clipboard(const BgraImage& image, const HelperLaunch& launch = {});
Result<ClipboardHelper> copy_text_to_clipboard(std::string_view text, const HelperLaunch& launch = {});

// The variable naming the descriptor on which a helper reports whether it took the
// clipboard: one byte '+' when it owns it, or '-' followed by its error text.
inline constexpr const char* clipboard_report_fd_variable = "QUORVELLE_CLIPBOARD_REPORT_FD";
inline constexpr int clipboard_report_fd = 3;

}  // namespace qv
