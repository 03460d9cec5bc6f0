#include "linux/launcher/instant_screenshot.h"

#include <utility>

#include "core/png/png_encoder.h"
#include "linux/capture/capture_screen.h"
#include "linux/files/output_name.h"
#include "linux/files/user_dirs.h"

namespace qv {

Status run_instant_screenshot(const CaptureAhead& ahead) {
    // Made ready while the server sends the pixels, which this thread would only wait for:
    // medians of 25 alternated runs on 8 CPUs, 4K 85.8 to 80.8 ms, 1080p 34.4 to 33.2 ms;
    // on 2 CPUs within the noise at 1080p, and at 4K from 9 % slower to 4 % faster in five sets.
    PngEncodeMemory memory;
    Result<ScreenPixels> shot = capture_screen_pixels(
        ahead, [&memory](std::uint32_t width, std::uint32_t height) { memory = prepare_png_encode(width, height); });
    if (!shot) return fail(shot.error());
    const std::filesystem::path folder = xdg_user_dir("XDG_DESKTOP_DIR", "Desktop");
    // The encoder reads the server's reply directly: it drops the fourth byte anyway.
    auto png = encode_png_bgrx(shot->pixels, shot->width, shot->height, std::move(memory));
    if (!png) return fail(png.error());
    auto saved = write_to_free_output_name(*png, folder, false);
    if (!saved) return fail(saved.error());
    // The process ends right after this; the system takes the memory back faster.
    shot->keep_until_exit();
    return {};
}

}  // namespace qv
