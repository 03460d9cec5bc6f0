/*
 * Tests select_interface_language. Ordinary runs take the language stored in the settings file, or
 * else the locale, which LANG sets to German here. Helper roles stay English whatever the settings
 * hold. The fixture saves and restores XDG_CONFIG_HOME and the locale variables, and points the
 * settings at a temporary folder for this process. It also resets the current language to English
 * around each test, so one test's choice cannot leak into the next.
 */
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/settings/settings.h"
#include "core/settings/settings_store.h"
#include "linux/launcher/entry.h"
#include "text/current_language.h"

namespace {

using qv::Language;

// Points the settings folder and the locale at values of the test's own, and puts back
// what was there before.
class LanguageStepTest : public testing::Test {
protected:
    void SetUp() override {
        // Recording absence as nullopt lets TearDown unset a variable that was unset before,
        // instead of leaving it set to an empty value.
        for (const char* name : {"XDG_CONFIG_HOME", "LC_ALL", "LC_MESSAGES", "LANG"}) {
            const char* value = std::getenv(name);
            saved_.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
        }
        // The pid keeps test processes that run at the same time apart, and remove_all clears
        // anything left over by an earlier run that had the same pid.
        config_ = std::filesystem::path(testing::TempDir()) / ("language_step_" + std::to_string(getpid()));
        std::filesystem::remove_all(config_);
        std::filesystem::create_directories(config_);
        setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
        // LC_ALL and LC_MESSAGES take precedence over LANG, so both are removed to leave LANG in
        // charge.
        unsetenv("LC_ALL");
        unsetenv("LC_MESSAGES");
        setenv("LANG", "de_DE.UTF-8", 1);
        qv::set_current_language(Language::English);
    }
    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        std::filesystem::remove_all(config_);
        qv::set_current_language(Language::English);
    }
    void store_language(Language language) {
        qv::Settings settings;
        // Settings holds the language as a byte, so the enum is stored in that form.
        settings.language = static_cast<std::uint8_t>(language);
        std::filesystem::create_directories(qv::settings_dir());
        ASSERT_TRUE(qv::write_settings_file(qv::settings_file_path(), settings));
    }

    std::filesystem::path config_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(LanguageStepTest, OrdinaryRunsFollowTheSettingThenTheLocale) {
    // No settings file: the locale decides.
    qv::select_interface_language(std::vector<std::string>{"quorvelle", "--capture"});
    EXPECT_EQ(qv::current_language(), Language::German);

    store_language(Language::French);
    qv::select_interface_language(std::vector<std::string>{"quorvelle"});
    EXPECT_EQ(qv::current_language(), Language::French);

    // A settings file that cannot be read leaves the language to the locale, silently.
    std::filesystem::remove(qv::settings_file_path());
    // A folder in place of the settings file makes reading it fail.
    std::filesystem::create_directories(qv::settings_file_path());
    qv::select_interface_language(std::vector<std::string>{"quorvelle", "--capture"});
    EXPECT_EQ(qv::current_language(), Language::German);
}

TEST_F(LanguageStepTest, HelperRolesStayEnglish) {
    store_language(Language::French);
    // The last list has no program path, which shows the helper flag is recognised even as the
    // first argument.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"quorvelle", "--notice", "x"},
                                                 {"quorvelle", "--confirmation", "x"},
                                                 {"quorvelle", "--serve-clipboard"},
                                                 {"quorvelle", "--linux-x11-probe"},
                                                 {"--notice"}}) {
        qv::select_interface_language(args);
        EXPECT_EQ(qv::current_language(), Language::English) << args.back();
    }
}

}  // namespace
