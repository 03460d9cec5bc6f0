#pragma once

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace qv::test {

// The value of an environment variable an integration test cannot run without. A missing
// environment is a failure, never a skip: a test that silently does nothing proves nothing.
inline std::string required_env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
        ADD_FAILURE() << name << " is not set: run this test through scripts/test-env.sh (make test)";
        return {};
    }
    return value;
}

// Runs a shell command and returns its standard output; `status` receives the exit status.
std::string run_capture(const std::string& command, int* status = nullptr);

}  // namespace qv::test
