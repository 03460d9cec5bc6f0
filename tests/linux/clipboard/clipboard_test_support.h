#pragma once

// Shared by the clipboard's unit and integration tests: environment changes scoped to a
// test, running the real program with a payload, and decoding what a reader got back.

#include <png.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/bgra_image.h"
#include "linux/clipboard/clipboard_payload.h"
#include "support/bytes.h"
#include "support/environment.h"

namespace qv::test {

template <class T>
struct FreeDeleter {
    void operator()(T* p) const { std::free(p); }
};
// An xcb reply or event, released with free().
template <class T>
using XcbReply = std::unique_ptr<T, FreeDeleter<T>>;

// A scratch file that is removed at the end of the scope.
class TempFile {
public:
    explicit TempFile(const std::vector<std::uint8_t>& bytes) {
        char pattern[] = "/tmp/quorvelle-clipboard-test.XXXXXX";
        const int fd = ::mkstemp(pattern);
        path_ = pattern;
        std::size_t done = 0;
        while (fd >= 0 && done < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        if (fd >= 0) ::close(fd);
    }
    ~TempFile() { ::unlink(path_.c_str()); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// The header of an image payload announcing `width` by `height` pixels.
inline std::vector<std::uint8_t> image_header(std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> header{clipboard_payload_image};
    for (std::uint32_t value : {width, height}) {
        for (int i = 0; i < 4; ++i) header.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
    return header;
}

struct HelperRun {
    int status = -1;
    std::string output;  // standard output and error together
};

// Runs `quorvelle --serve-clipboard` with `payload` on its standard input, in the
// environment of this process, and waits for it to end.
inline HelperRun run_helper_to_end(const std::vector<std::uint8_t>& payload, const std::string& env_prefix = "") {
    TempFile input(payload);
    HelperRun run;
    run.output =
        run_capture(env_prefix + " '" QV_BINARY "' --serve-clipboard < " + input.path() + " 2>&1", &run.status);
    return run;
}

// Waits for a helper started by this process and returns its exit status (-1 when it
// did not exit normally).
inline int wait_for_exit(pid_t pid) {
    int raw = 0;
    while (::waitpid(pid, &raw, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// A 4-byte-per-pixel image of noise, so its PNG hardly compresses.
inline BgraImage noise_image(std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
    BgraImage image;
    image.width = width;
    image.height = height;
    image.pixels.resize(std::size_t{width} * height * 4);
    std::mt19937 random(seed);
    for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
        const std::uint32_t value = random();
        image.pixels[i] = static_cast<std::uint8_t>(value);
        image.pixels[i + 1] = static_cast<std::uint8_t>(value >> 8);
        image.pixels[i + 2] = static_cast<std::uint8_t>(value >> 16);
        image.pixels[i + 3] = 255;
    }
    return image;
}

// Decodes a PNG into B, G, R, A bytes (alpha 255 where the file has none); nothing when
// it is not a PNG.
inline std::optional<BgraImage> decode_png_for_test(const std::vector<std::uint8_t>& png_bytes) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, png_bytes.data(), png_bytes.size())) return std::nullopt;
    png.format = PNG_FORMAT_BGRA;
    BgraImage image;
    image.width = png.width;
    image.height = png.height;
    image.pixels.resize(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr)) {
        png_image_free(&png);
        return std::nullopt;
    }
    return image;
}

inline std::vector<std::uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace qv::test
