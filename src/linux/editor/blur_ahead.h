#pragma once

#include <cstdint>
#include <thread>

namespace qv {

// Makes the blur's workers and working buffers ready for regions up to a capture's size on
// a thread of its own, so the user's first blur costs what later ones do and the first
// frame waits for none of it. The thread is joined when this goes; a failure (memory
// short) only leaves the first blur to make its own buffers.
class BlurAhead {
public:
    BlurAhead() = default;
    // Starts the preparation for regions up to width × height; only the first call counts.
    void start(std::uint32_t width, std::uint32_t height);
    BlurAhead(const BlurAhead&) = delete;
    BlurAhead& operator=(const BlurAhead&) = delete;
    ~BlurAhead();

private:
    std::thread thread_;
};

}  // namespace qv
