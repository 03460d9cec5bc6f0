#include <algorithm>
#include <cstdint>
#include <set>
#include <sstream>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "text/messages.h"

namespace qv {
namespace {

MessageId message(std::size_t row) { return static_cast<MessageId>(row); }
Language language(std::size_t row) { return static_cast<Language>(row); }

// The names inside "{...}" the way formatting reads them.
std::multiset<std::string> placeholders_in(std::string_view text) {
    std::multiset<std::string> names;
    for (std::size_t open = text.find('{'); open != std::string_view::npos; open = text.find('{', open)) {
        const std::size_t close = text.find('}', open + 1);
        if (close == std::string_view::npos) break;
        names.emplace(text.substr(open + 1, close - open - 1));
        open = close + 1;
    }
    return names;
}

std::set<std::string> distinct(const std::multiset<std::string>& names) { return {names.begin(), names.end()}; }

bool valid_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        const std::size_t n = b < 0x80                 ? 1
                              : b >= 0xC2 && b <= 0xDF ? 2
                              : b >= 0xE0 && b <= 0xEF ? 3
                              : b >= 0xF0 && b <= 0xF4 ? 4
                                                       : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (std::size_t k = 1; k < n; ++k) {
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        }
        i += n;
    }
    return true;
}

TEST(MessageTable, EveryTextIsPresentAndKeepsTheEnglishPlaceholders) {
    for (std::size_t m = 0; m < message_count; ++m) {
        const std::set<std::string> english = distinct(placeholders_in(message_text(Language::English, message(m))));
        const std::span<const std::string_view> recorded = message_placeholders(message(m));
        EXPECT_EQ(std::set<std::string>(recorded.begin(), recorded.end()), english) << message_key(message(m));
        EXPECT_EQ(recorded.size(), english.size()) << message_key(message(m));

        for (std::size_t l = 0; l < language_count; ++l) {
            SCOPED_TRACE(fmt::format("{} in {}", message(m), language_codes[l]));
            const std::string_view text = message_text(language(l), message(m));
            EXPECT_FALSE(text.empty());
            EXPECT_TRUE(valid_utf8(text));
            EXPECT_EQ(distinct(placeholders_in(text)), english);
            for (const std::string& name : english) {
                EXPECT_TRUE(!name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
                    return c >= 'a' && c <= 'z';
                })) << name;
            }
        }
    }
}

TEST(MessageTable, KeysAreDistinctDottedLowerCaseWords) {
    std::set<std::string_view> seen;
    for (std::size_t m = 0; m < message_count; ++m) {
        const std::string_view key = message_key(message(m));
        SCOPED_TRACE(key);
        EXPECT_TRUE(seen.insert(key).second);
        EXPECT_NE(key.find('.'), std::string_view::npos);
        EXPECT_NE(key.front(), '.');
        EXPECT_NE(key.back(), '.');
        EXPECT_EQ(key.find(".."), std::string_view::npos);
        EXPECT_TRUE(std::all_of(key.begin(), key.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
        }));
    }
}

TEST(MessageTable, CallersRelyOnTheseNumbers) {
    struct Case {
        std::uint16_t number;
        MessageId id;
        std::string_view key;
        std::string_view english;
    };
    const Case cases[] = {
        {0, MessageId::LanguageMenu, "language.menu", "Language"},
        {4, MessageId::KeyCtrl, "key.ctrl", "Ctrl"},
        {105, MessageId::MenuLanguageSystem, "menu.language_system", "System language"},
        {158, MessageId::ErrorUnexpected, "error.unexpected", "Something went wrong.\n{detail}"},
        {170, MessageId::ErrorSettingsUnreadable, "error.settings_unreadable",
         "Unsupported or damaged settings. The original file was preserved.\n{detail}"},
        {174, MessageId::ErrorNotEditableCapture, "error.not_editable_capture",
         "This capture cannot be saved as an editable image."},
        {208, MessageId::InstallerLanguageTitle, "installer.language.title", "Quorvelle language"},
        {276, MessageId::SettingsShapeDurationNote, "settings.shape_duration_note",
         "How long temporary shapes stay on screen."},
    };
    EXPECT_EQ(message_count, 277u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(static_cast<std::uint16_t>(c.id), c.number);
        EXPECT_EQ(message_key(c.id), c.key);
        EXPECT_EQ(message_text(Language::English, c.id), c.english);
    }
}

// Rows whose wording is settled for every release, key names as the keyboards print them.
TEST(MessageTable, SettledTranslations) {
    const std::string_view language_menu[language_count] = {
        "Language", "语言", "Язык", "Idioma", "Idioma", "Sprache", "言語",  "Langue",
        "Język",    "언어", "語言", "Dil",    "Мова",   "Lingua",  "Jazyk",
    };
    const std::string_view system_language[language_count] = {
        "System language", "系统语言",       "Язык системы",      "Idioma del sistema", "Idioma do sistema",
        "Systemsprache",   "システムの言語", "Langue du système", "Język systemu",      "시스템 언어",
        "系統語言",        "Sistem dili",    "Мова системи",      "Lingua di sistema",  "Jazyk systému",
    };
    for (std::size_t l = 0; l < language_count; ++l) {
        SCOPED_TRACE(language_codes[l]);
        EXPECT_EQ(message_text(language(l), MessageId::LanguageMenu), language_menu[l]);
        EXPECT_EQ(message_text(language(l), MessageId::MenuLanguageSystem), system_language[l]);
    }

    struct Case {
        Language language;
        MessageId id;
        std::string_view text;
    };
    const Case keys[] = {
        {Language::German, MessageId::KeyCtrl, "Strg"},      {Language::Spanish, MessageId::KeyShift, "Mayús"},
        {Language::German, MessageId::KeyShift, "Umschalt"}, {Language::French, MessageId::KeyShift, "Maj"},
        {Language::Italian, MessageId::KeyShift, "Maiusc"},  {Language::French, MessageId::KeyEsc, "Échap"},
    };
    for (const Case& c : keys) {
        SCOPED_TRACE(fmt::format("{} in {}", c.id, language_code(c.language)));
        EXPECT_EQ(message_text(c.language, c.id), c.text);
    }
}

// Every language is really translated: its own name for the menu is not English, and
// neither is the error every failure ends in.
TEST(MessageTable, EveryLanguageHasItsOwnTexts) {
    for (std::size_t l = 1; l < language_count; ++l) {
        SCOPED_TRACE(language_codes[l]);
        EXPECT_NE(message_text(language(l), MessageId::ErrorUnexpected),
                  message_text(Language::English, MessageId::ErrorUnexpected));
        EXPECT_NE(message_text(language(l), MessageId::NoticeCopied),
                  message_text(Language::English, MessageId::NoticeCopied));
    }
}

TEST(MessageTable, MessageIdWrittenAsTextIsItsKey) {
    EXPECT_EQ(fmt::format("{}", MessageId::ErrorSettingsUnsaved), "error.settings_unsaved");
    EXPECT_EQ(fmt::format("[{:>20}]", MessageId::KeyEsc), "[             key.esc]");
    std::ostringstream out;
    out << MessageId::ErrorUnexpected;
    EXPECT_EQ(out.str(), "error.unexpected");
}

TEST(MessageTable, LookupsOutsideTheTableStayInside) {
    const auto beyond = static_cast<MessageId>(message_count);
    EXPECT_EQ(message_text(Language::English, beyond), "");
    EXPECT_EQ(message_key(beyond), "");
    EXPECT_TRUE(message_placeholders(beyond).empty());
    EXPECT_EQ(message_text(static_cast<Language>(language_automatic), MessageId::LanguageMenu), "Language");
}

}  // namespace
}  // namespace qv
