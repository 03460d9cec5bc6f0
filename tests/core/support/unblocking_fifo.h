#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <utility>

#include <gtest/gtest.h>

namespace qv::test {

// Makes a FIFO at `path` and runs `read`, which is expected to open it, on another thread.
// A read that blocks waiting for a writer fails the test after ten seconds instead of
// hanging it: the FIFO is then given a writer that leaves at once, so the call returns.
template <class Read>
auto read_beside_a_fifo(const std::filesystem::path& path, Read read) {
    EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
    auto result = std::async(std::launch::async, std::move(read));
    if (result.wait_for(std::chrono::seconds(10)) == std::future_status::timeout) {
        ADD_FAILURE() << "reading " << path << " blocked on the FIFO";
        int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0) ::close(writer);
    }
    return result.get();
}

}  // namespace qv::test
