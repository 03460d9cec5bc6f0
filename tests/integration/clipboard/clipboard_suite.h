#pragma once

// The clipboard tests that hold on every backend, run once per backend: each test program
// instantiates the suite with the session it reaches and the tools a user has there.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/error.h"
#include "linux/clipboard/clipboard_client.h"
#include "linux/clipboard/clipboard_text_paste.h"
#include "support/environment.h"

namespace qv::test {

// A reader that takes the start of a transfer and then stops reading, connected all along.
class StalledReader {
public:
    virtual ~StalledReader() = default;
    // Waits until the transfer has really begun.
    virtual bool started() = 0;
};

// An owner of the clipboard's text that follows the protocol but sends one byte every
// 1.5 s, for as long as it lives: each piece comes well within any per-piece wait.
class DrippingOwner {
public:
    virtual ~DrippingOwner() = default;
    // Waits until one more byte has gone to a reader than when asked.
    virtual bool sends_another() = 0;
};

struct ClipboardSession {
    const char* name;
    const char* display_variable;                           // what the session needs
    std::vector<const char*> hidden;                        // unset during the tests, so only this backend is in reach
    std::string (*paste_command)(const std::string& type);  // another program printing the clipboard
    void (*copy)(const std::string& bytes, const std::string& type);  // another program copying; waits until it owns
    void (*clear)();                                                  // the clipboard left without owner
    Result<std::unique_ptr<ClipboardClient>> (*open)();
    std::unique_ptr<StalledReader> (*stall)(const char* type);
    void (*leave_midway)(const char* type);    // a reader that goes away partway through a transfer
    std::unique_ptr<DrippingOwner> (*drip)();  // owns the clipboard once this returns
};

class Clipboard : public testing::TestWithParam<const ClipboardSession*> {
protected:
    void SetUp() override;
    const ClipboardSession& session() const { return *GetParam(); }
    std::string paste(const std::string& type);
    // What a text field's paste reads, waited for.
    ClipboardTextPaste::Outcome paste_outcome(std::chrono::milliseconds deadline = std::chrono::seconds(5));

private:
    std::vector<std::unique_ptr<ScopedEnv>> hidden_;
};

}  // namespace qv::test
