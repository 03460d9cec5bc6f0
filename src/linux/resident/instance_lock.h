#pragma once

#include <filesystem>
#include <optional>

#include "core/error.h"

namespace qv {

// The single-instance lock of one runtime folder, held until the object is destroyed.
class InstanceLock {
public:
    InstanceLock(InstanceLock&& other) noexcept;
    InstanceLock& operator=(InstanceLock&&) = delete;
    ~InstanceLock();

private:
    friend Result<std::optional<InstanceLock>> take_instance_lock();
    explicit InstanceLock(int fd) : fd_(fd) {}
    int fd_;
};

// quorvelle.lock in XDG_RUNTIME_DIR; "XDG_RUNTIME_DIR is not set" when it is unset or
// empty (an empty value would put the lock in whatever folder the program started in).
Result<std::filesystem::path> instance_lock_path();

// Takes the lock without waiting. Nothing when another process holds it; an error for
// every other failure (no runtime folder, a file that cannot be opened or locked).
Result<std::optional<InstanceLock>> take_instance_lock();

}  // namespace qv
