#pragma once

#include <memory>
#include <span>
#include <vector>

#include "linux/shell/shell.h"

namespace qv::test {

// A loop that never runs, for driving the editor's handlers without a display: the
// handlers only ask it to exit.
class IdleLoop : public shell::EventLoop {
public:
    shell::Backend backend() const override { return shell::Backend::X11; }
    Result<std::unique_ptr<shell::Window>> create_window(const shell::WindowAttributes&) override {
        return std::unexpected(Error::plain("no display for this loop"));
    }
    std::vector<shell::Monitor> monitors() const override { return {}; }
    Result<std::shared_ptr<shell::CustomCursor>> create_custom_cursor(std::span<const std::uint8_t>, std::uint32_t,
                                                                      std::uint32_t, std::uint32_t,
                                                                      std::uint32_t) override {
        return std::unexpected(Error::plain("no display for this loop"));
    }

protected:
    Status dispatch_pending() override { return {}; }
    Status wait(std::optional<shell::Clock::time_point>) override { return {}; }
};

}  // namespace qv::test
