#pragma once

// The realistic desktop that make_desktop.sh draws (wallpaper, code editor, settings
// window, photo viewer, dock), decoded for benchmarks. Drawing takes from seconds (1080p)
// to minutes (8K), so each size is drawn once into the temporary folder and kept there.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "core/bgra_image.h"
#include "core/png/png_decoder.h"

namespace qv::bench {

// An empty image when the picture cannot be drawn (ImageMagick missing).
inline const BgraImage& real_desktop(std::uint32_t width, std::uint32_t height) {
    static std::map<std::pair<std::uint32_t, std::uint32_t>, BgraImage> cache;
    BgraImage& image = cache[{width, height}];
    if (!image.pixels.empty()) return image;
    const auto folder = std::filesystem::temp_directory_path() / "quorvelle-bench-desktops";
    std::filesystem::create_directories(folder);
    const auto picture = folder / (std::to_string(width) + "x" + std::to_string(height) + ".png");
    if (!std::filesystem::exists(picture)) {
        const auto partial = folder / (picture.filename().string() + ".partial.png");
        const std::string command = "DESKTOP_SCRATCH=" + folder.string() + " bash " + QV_BENCH_DIR +
                                    "/make_desktop.sh " + std::to_string(width) + " " + std::to_string(height) + " " +
                                    partial.string() + " >/dev/null 2>&1";
        std::fprintf(stderr, "drawing a %ux%u desktop into %s\n", width, height, folder.c_str());
        if (std::system(command.c_str()) != 0) return image;
        std::filesystem::rename(partial, picture);
    }
    if (auto decoded = decode_png_file(picture)) image = std::move(*decoded);
    return image;
}

}  // namespace qv::bench
