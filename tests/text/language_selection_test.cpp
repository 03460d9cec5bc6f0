/*
 * Tests how a language setting is read from text and how the language in force is chosen from a
 * setting and a locale string. parse_language_code accepts only a whole code from the table. It
 * trims white space, including some Unicode spaces, folds only A-Z, and returns language_automatic
 * for anything else. language_from_locale consults the locale only when the setting is automatic.
 * It falls back to English for a locale it does not recognise and for a setting outside the table.
 */
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "text/language_selection.h"

namespace qv {
namespace {

// Short name for the "follow the system" value; parse_language_code returns it for any text that
// is not a whole code.
constexpr std::uint8_t automatic = language_automatic;

TEST(ParseLanguageCode, CodesCaseAndWhiteSpace) {
    struct Case {
        std::string text;
        std::uint8_t expected;
    };
    // Expected numbers are positions in language_codes, e.g. "cs" is 14 and "zh-hant" in any case
    // is 10. A bare "pt" or "zh" is not a code, since only the full tag is. The three-byte "de\0"
    // fails because its length differs from "de".
    const Case cases[] = {
        {"en", 0},
        {"zh-Hans", 1},
        {"cs", 14},
        {"  ZH-hant ", 10},
        {"pt-br", 4},
        {"PT-BR", 4},
        {"\t\nde\r\n", 5},
        {"\u3000ja\u00a0", 6},  // ideographic space and no-break space are white space too
        {"\u2028ko\u2029", 9},
        {"pt", automatic},
        {"auto", automatic},
        {"", automatic},
        {"   ", automatic},
        {"zh", automatic},
        {"zh_Hans", automatic},
        {"e n", automatic},
        {"xen", automatic},
        {"1en", automatic},
        {"en-", automatic},
        {"\u200bde", automatic},      // a zero-width space is not white space
        {"\u212a\u006f", automatic},  // Kelvin sign: only A-Z fold
        {std::string("de\0", 3), automatic},
    };
    for (const Case& c : cases) {
        // PrintToString escapes the white space and non-ASCII bytes, so the trace shows which
        // input failed.
        SCOPED_TRACE(testing::PrintToString(c.text));
        EXPECT_EQ(parse_language_code(c.text), c.expected);
    }
}

// Round trip over the whole table: each code must parse to its own index, so a code's position in
// language_codes is its language number.
TEST(ParseLanguageCode, EveryCodeReadsBackAsItsLanguage) {
    for (std::size_t l = 0; l < language_count; ++l) {
        EXPECT_EQ(parse_language_code(language_codes[l]), l) << language_codes[l];
    }
}

// The first field is the stored setting. Any index inside the table wins over the locale, e.g. 3
// with zh_TW gives Spanish. 200 falls back to English instead of reaching past the table.
TEST(LanguageFromLocale, FollowsTheLocaleOnlyWhenAutomatic) {
    struct Case {
        std::uint8_t setting;
        std::string locale;
        Language expected;
    };
    // Chinese is split by script and region: Hant, TW, HK and MO give Traditional, and anything
    // else gives Simplified. When a tag carries two scripts, the later one decides. In "zh__TW"
    // the empty subtag holds the region's place, so TW is not read as the region. Any pt locale
    // gives PortugueseBrazil. C, POSIX, an empty locale or an unsupported one gives English.
    const Case cases[] = {
        {automatic, "zh_TW.UTF-8", Language::ChineseTraditional},
        {automatic, "zh_CN.UTF-8", Language::ChineseSimplified},
        {automatic, "zh_HK", Language::ChineseTraditional},
        {automatic, "zh_MO", Language::ChineseTraditional},
        {automatic, "zh_SG", Language::ChineseSimplified},
        {automatic, "zh-Hant", Language::ChineseTraditional},
        {automatic, "zh-Hans-TW", Language::ChineseSimplified},
        {automatic, "zh-Hant-CN", Language::ChineseTraditional},
        {automatic, "zh-HANT-hans", Language::ChineseSimplified},  // the later script wins
        {automatic, "zh_tw", Language::ChineseTraditional},
        {automatic, "zh__TW", Language::ChineseSimplified},  // an empty subtag takes the region's place
        {automatic, "zh_CN_TW", Language::ChineseSimplified},
        {automatic, "ZH_TW@stroke", Language::ChineseTraditional},
        {automatic, "zh", Language::ChineseSimplified},
        {automatic, "zh.UTF-8", Language::ChineseSimplified},
        {automatic, "de_DE@euro", Language::German},
        {automatic, "FR", Language::French},
        {automatic, "pt_PT", Language::PortugueseBrazil},
        {automatic, "pt_BR.UTF-8", Language::PortugueseBrazil},
        {automatic, "ru_RU.UTF-8", Language::Russian},
        {automatic, "es_MX", Language::Spanish},
        {automatic, "ja_JP.eucJP", Language::Japanese},
        {automatic, "pl_PL", Language::Polish},
        {automatic, "ko_KR.UTF-8", Language::Korean},
        {automatic, "tr_TR", Language::Turkish},
        {automatic, "uk_UA.UTF-8", Language::Ukrainian},
        {automatic, "it_IT", Language::Italian},
        {automatic, "cs_CZ.UTF-8", Language::Czech},
        {automatic, "en_GB.UTF-8", Language::English},
        {automatic, "C", Language::English},
        {automatic, "C.UTF-8", Language::English},
        {automatic, "POSIX", Language::English},
        {automatic, "", Language::English},
        {automatic, "nb_NO", Language::English},
        {automatic, "ukr", Language::English},
        {automatic, "_DE", Language::English},
        {automatic, ".de", Language::English},
        {automatic, "d", Language::English},
        {3, "zh_TW", Language::Spanish},
        {0, "de_DE.UTF-8", Language::English},
        {14, "", Language::Czech},
        {200, "de_DE", Language::English},  // not a language: nothing outside the table is in force
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.setting) << " " << testing::PrintToString(c.locale));
        EXPECT_EQ(language_from_locale(c.setting, c.locale), c.expected);
    }
}

}  // namespace
}  // namespace qv
