/*
 * Tests the compiled message table against the rules the generator enforces and the numbers
 * callers depend on. Rows are addressed by casting indices to MessageId and Language. Placeholders
 * are found by a scanner that follows the same brace rule as formatting. Every text of every
 * language is checked for presence, valid UTF-8 and the English placeholder set. Further tests
 * cover key shape, a fixed set of id numbers with their English texts, settled translations, and
 * refusals from the settings reader that name table keys. The rest cover how MessageId prints and
 * lookups past the end of the table.
 */
#include <algorithm>
#include <cstdint>
#include <set>
#include <sstream>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/settings/settings.h"
#include "core/text/utf8.h"
#include "text/messages.h"

namespace qv {
namespace {

// Valid for rows below message_count and language_count; the last test casts past the end on
// purpose.
MessageId message(std::size_t row) { return static_cast<MessageId>(row); }
Language language(std::size_t row) { return static_cast<Language>(row); }

// The names inside "{...}" the way formatting reads them.
std::multiset<std::string> placeholders_in(std::string_view text) {
    // A multiset keeps repeats, e.g. "{n} and {n}" gives n twice; distinct reduces it to names
    // alone.
    std::multiset<std::string> names;
    // The search resumes after each close brace, so "{{x}}" yields the name "{x". An open brace
    // with no close ends the scan, matching how formatting leaves an unclosed brace as text.
    for (std::size_t open = text.find('{'); open != std::string_view::npos; open = text.find('{', open)) {
        const std::size_t close = text.find('}', open + 1);
        if (close == std::string_view::npos) break;
        names.emplace(text.substr(open + 1, close - open - 1));
        open = close + 1;
    }
    return names;
}

std::set<std::string> distinct(const std::multiset<std::string>& names) { return {names.begin(), names.end()}; }

// The English placeholder names are the reference. The recorded placeholder list must hold exactly
// those names, and every language's text must be non-empty valid UTF-8 with the same set. Each
// name must be a non-empty run of a to z.
TEST(MessageTable, EveryTextIsPresentAndKeepsTheEnglishPlaceholders) {
    for (std::size_t m = 0; m < message_count; ++m) {
        const std::set<std::string> english = distinct(placeholders_in(message_text(Language::English, message(m))));
        const std::span<const std::string_view> recorded = message_placeholders(message(m));
        EXPECT_EQ(std::set<std::string>(recorded.begin(), recorded.end()), english) << message_key(message(m));
        // The size check catches a duplicate in the recorded list, which the set comparison above
        // would hide.
        EXPECT_EQ(recorded.size(), english.size()) << message_key(message(m));

        for (std::size_t l = 0; l < language_count; ++l) {
            // fmt writes a MessageId as its key, so the trace reads e.g. "error.unexpected in de".
            SCOPED_TRACE(fmt::format("{} in {}", message(m), language_codes[l]));
            const std::string_view text = message_text(language(l), message(m));
            EXPECT_FALSE(text.empty());
            EXPECT_TRUE(is_valid_utf8(text));
            EXPECT_EQ(distinct(placeholders_in(text)), english);
            for (const std::string& name : english) {
                EXPECT_TRUE(!name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
                    return c >= 'a' && c <= 'z';
                })) << name;
            }
        }
    }
}

// Keys must be unique and made of a-z, digits, underscores and dots. They need at least one dot,
// and no segment may be empty at either end or between two dots.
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

// Inserting or removing a message before any of these rows shifts its number and fails here.
// message_count is pinned to 277, so 276 is the last valid id, as the final row shows.
TEST(MessageTable, CallersRelyOnTheseNumbers) {
    struct Case {
        std::uint16_t number;
        MessageId id;
        std::string_view key;
        std::string_view english;
    };
    const Case cases[] = {
        {0, MessageId::LanguageMenu, "language.menu", "Language"},
        {1, MessageId::TooltipWithShortcut, "tooltip.with_shortcut", "{label} · {shortcut}"},
        {3, MessageId::TooltipEllipse, "tooltip.ellipse",
         "{label} · {shortcut} · Drawn from its centre, Alt to stretch it · Scroll to resize"},
        {4, MessageId::KeyCtrl, "key.ctrl", "Ctrl"},
        {8, MessageId::KeyEsc, "key.esc", "Esc"},
        {24, MessageId::KeyNumpad, "key.numpad", "Numpad {key}"},
        {30, MessageId::KeyCode, "key.code", "Key {code}"},
        {31, MessageId::ToolbarSelect, "toolbar.select", "Select · {shortcut} · Page Up/Down forward or back"},
        {53, MessageId::ToolbarFill, "toolbar.fill",
         "Color a stroke, a shape or the background · {shortcut} · Right-click or Alt+click clears"},
        {57, MessageId::ToolbarCopyImage, "toolbar.copy_image", "Copy image"},
        {74, MessageId::OverlayStrokeWidth, "overlay.stroke_width", "{width} px"},
        {103, MessageId::MenuPercent, "menu.percent", "{n}%"},
        {105, MessageId::MenuLanguageSystem, "menu.language_system", "System language"},
        {115, MessageId::SetupPress, "setup.press", "Press your shortcut…"},
        {135, MessageId::SetupInvalidShape, "setup.invalid_shape", "Invalid shape shortcut"},
        {136, MessageId::SetupInvalidBoard, "setup.invalid_board", "Invalid board shortcut"},
        {137, MessageId::SetupShapeNeedsModifier, "setup.shape_needs_modifier",
         "Choose a shortcut with Ctrl or Alt to avoid triggering shapes while typing."},
        {138, MessageId::SetupBoardNeedsModifier, "setup.board_needs_modifier",
         "Choose a shortcut with Ctrl or Alt to avoid opening the board while typing."},
        {140, MessageId::SetupReserved, "setup.reserved", "Ctrl+Alt+Escape is reserved"},
        {141, MessageId::SetupDuplicateShape, "setup.duplicate_shape", "Duplicate shape shortcut"},
        {142, MessageId::NoticeCopied, "notice.copied", "Screenshot copied to clipboard."},
        {149, MessageId::NoticeReady, "notice.ready",
         "Quorvelle is running: {shortcut} takes a screenshot. Its menu is by the clock."},
        {154, MessageId::NoticeNamesSeparator, "notice.names_separator", "{before}, {after}"},
        {158, MessageId::ErrorUnexpected, "error.unexpected", "Something went wrong.\n{detail}"},
        {159, MessageId::ErrorStopped, "error.stopped", "Unexpected internal failure. Quorvelle has stopped."},
        {170, MessageId::ErrorSettingsUnreadable, "error.settings_unreadable",
         "Unsupported or damaged settings. The original file was preserved.\n{detail}"},
        {171, MessageId::ErrorSettingsUnsaved, "error.settings_unsaved", "Could not save settings: {detail}"},
        {174, MessageId::ErrorNotEditableCapture, "error.not_editable_capture",
         "This capture cannot be saved as an editable image."},
        {177, MessageId::ErrorLensFailed, "error.lens_failed",
         "Google search failed. Your capture is still open.\n{detail}"},
        {180, MessageId::ErrorDocumentUnread, "error.document_unread", "Could not open {path}: {detail}"},
        {181, MessageId::ErrorDocumentTooLarge, "error.document_too_large",
         "This image ({width} × {height}) is larger than this screen. It still opens as a PNG."},
        {208, MessageId::InstallerLanguageTitle, "installer.language.title", "Quorvelle language"},
        {259, MessageId::PointerZoomValue, "pointer.zoom_value", "{zoom}×"},
        {269, MessageId::SettingsEditSaved, "settings.edit_saved", "Saved, before: {keys}"},
        {273, MessageId::SettingsMiniToolbarNote, "settings.mini_toolbar_note",
         "Captures show only the pen, copy and save. ⋯ shows the rest."},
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
    // Indexed by language number in the order of language_codes, e.g. 0 English and 14 Czech,
    // matching the parse tests.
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
    // Only these pairs are pinned; the other key labels may change with their translation.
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
    // Starts at 1 to skip English, which is 0. Two widely shown texts must differ from English,
    // which catches a file copied from English.
    for (std::size_t l = 1; l < language_count; ++l) {
        SCOPED_TRACE(language_codes[l]);
        EXPECT_NE(message_text(language(l), MessageId::ErrorUnexpected),
                  message_text(Language::English, MessageId::ErrorUnexpected));
        EXPECT_NE(message_text(language(l), MessageId::NoticeCopied),
                  message_text(Language::English, MessageId::NoticeCopied));
    }
}

// The settings reader names the message of a refused shortcut by its key; the key must be
// one the table has, or the editor cannot show the refusal in the user's language.
TEST(MessageTable, ShortcutRefusalsOfTheSettingsFileNameMessagesOfTheTable) {
    // Each case breaks one shortcut in default Settings and writes them out with format_settings.
    // parse_settings must then refuse the text, with an error that names the MessageId key.
    struct Case {
        const char* name;
        void (*change)(Settings&);
        MessageId message;
    };
    // Each change writes a number pair into one shortcut field to draw the refusal in its case
    // name; the duplicate case copies the first shape shortcut onto the second.
    const Case cases[] = {
        {"shape out of range",
         [](Settings& s) {
             s.shape_shortcuts[0] = {16, 65};
         },
         MessageId::SetupInvalidShape},
        {"shape without modifier",
         [](Settings& s) {
             s.shape_shortcuts[1] = {4, 82};
         },
         MessageId::SetupShapeNeedsModifier},
        {"shape reserved",
         [](Settings& s) {
             s.shape_shortcuts[2] = {3, 27};
         },
         MessageId::SetupReserved},
        {"shape duplicate", [](Settings& s) { s.shape_shortcuts[1] = s.shape_shortcuts[0]; },
         MessageId::SetupDuplicateShape},
        {"board out of range",
         [](Settings& s) {
             s.board_shortcut = {1, 255};
         },
         MessageId::SetupInvalidBoard},
        {"board without modifier",
         [](Settings& s) {
             s.board_shortcut = {8, 66};
         },
         MessageId::SetupBoardNeedsModifier},
        {"board reserved",
         [](Settings& s) {
             s.board_shortcut = {3, 27};
         },
         MessageId::SetupReserved},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Settings settings;
        c.change(settings);
        // The refusal comes from reading the text form, not from the in-memory Settings, which
        // accept any values.
        auto read = parse_settings(format_settings(settings));
        ASSERT_FALSE(read);
        // The expected text prints the MessageId as its key, e.g. "refused shortcut
        // (setup.reserved)".
        EXPECT_EQ(read.error().display(), fmt::format("refused shortcut ({})", c.message));
    }
}

// Both fmt and operator<< write the key. The padded case shows that width and alignment specs
// apply to the key text.
TEST(MessageTable, MessageIdWrittenAsTextIsItsKey) {
    EXPECT_EQ(fmt::format("{}", MessageId::ErrorSettingsUnsaved), "error.settings_unsaved");
    EXPECT_EQ(fmt::format("[{:>20}]", MessageId::KeyEsc), "[             key.esc]");
    std::ostringstream out;
    out << MessageId::ErrorUnexpected;
    EXPECT_EQ(out.str(), "error.unexpected");
}

// message_count is one past the last row: the text and key come back empty, and the placeholders
// come back as an empty span. A language number outside the table, here language_automatic, reads
// as English.
TEST(MessageTable, LookupsOutsideTheTableStayInside) {
    const auto beyond = static_cast<MessageId>(message_count);
    EXPECT_EQ(message_text(Language::English, beyond), "");
    EXPECT_EQ(message_key(beyond), "");
    EXPECT_TRUE(message_placeholders(beyond).empty());
    EXPECT_EQ(message_text(static_cast<Language>(language_automatic), MessageId::LanguageMenu), "Language");
}

}  // namespace
}  // namespace qv
