/*
 * Checks the wrapping functions of raster/text/wrap_text.h against a direct greedy reference,
 * reference_wrap, built only on measure_text, and against fixed expectations. The reference splits
 * the text at line feeds. For each line it keeps cutting off the longest piece it can: at the last
 * word start it reached, else after the longest prefix that fits, else after one character. It
 * trims trailing white space from every line. Tests mix shared_engine and fresh_engine, so caches
 * are either reused across tests or start empty.
 */
#include "raster/text/wrap_text.h"

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "core/text/utf8.h"
#include "core/text/white_space.h"
#include "support/fonts/fonts.h"

namespace qv {
namespace {

using Lines = std::vector<std::string>;

// Copies each view into an owned string, so results compare with Lines and no longer point into
// the wrapped text.
Lines strings(const std::vector<std::string_view>& lines) { return Lines(lines.begin(), lines.end()); }

// The greedy wrapping rule written out directly, measuring every candidate piece with
// measure_text: slow, but obviously the rule. The engine must produce the same lines.
Lines reference_wrap(TextEngine& engine, std::string_view text, double size, double width) {
    Lines out;
    // Only the width, the first of measure_text's pair, matters for wrapping.
    auto measure = [&](std::string_view t) { return measure_text(engine, t, TextStyle::Annotation, size).first; };
    std::size_t start = 0;
    while (true) {
        std::size_t end = text.find('\n', start);
        // The last line takes everything after the final line feed, so a text ending in a line
        // feed gives a trailing empty line.
        std::string_view line =
            text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        std::string_view rest = line;
        while (true) {
            std::string_view t = trim_trailing_white_space(rest);
            // A line that is empty after trimming, fits, or is one UTF-8 character wide is emitted
            // whole; the lone character may be wider than the width, which keeps the loop moving.
            if (t.empty() || decode_utf8(t, 0).length == t.size() || measure(t) <= width) {
                out.emplace_back(t);
                break;
            }
            // A word start is a non-white-space character right after white space; in_space starts
            // false, so the first character of rest never counts.
            bool in_space = false;
            std::optional<std::size_t> candidate, fit_end;
            for (std::size_t q = 0; q < rest.size();) {
                const std::size_t p = q;
                const Utf8Char c = decode_utf8(rest, q);
                q += c.length;
                if (in_space && !is_white_space(c.code)) candidate = p;
                in_space = is_white_space(c.code);
                // Trailing white space is trimmed before measuring, so spaces never push a prefix
                // past the width; candidate was already set for the character that overflows.
                if (measure(trim_trailing_white_space(rest.substr(0, q))) > width) break;
                fit_end = q;
            }
            // With width 0 on "ab cd": "a" and "b" come out one character each; in " cd" the word
            // start at c gives piece 1, an empty line after trimming; then "c" and "d".
            std::size_t piece = candidate ? *candidate : fit_end ? *fit_end : decode_utf8(rest, 0).length;
            out.emplace_back(trim_trailing_white_space(rest.substr(0, piece)));
            // The white space before a word-start cut ends the earlier piece and was trimmed from
            // it.
            rest.remove_prefix(piece);
        }
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return out;
}

TEST(WrapTextLines, WithoutWrapSplitsAtLineFeedsOnly) {
    TextEngine& engine = test::shared_engine();
    struct Case {
        const char* text;
        Lines lines;
    };
    for (const Case& c : {Case{"", {""}}, Case{"ab\ncd", {"ab", "cd"}}, Case{"ab\n", {"ab", ""}},
                          Case{"  lead  \n\ttab \t", {"  lead", "\ttab"}}, Case{"a\rb\n", {"a\rb", ""}},
                          Case{"\n\n", {"", "", ""}}, Case{"nbsp\u00a0\u3000", {"nbsp"}}}) {
        SCOPED_TRACE(c.text);
        // Without wrapping the width 1 is ignored; trailing tabs, U+00A0 and U+3000 are trimmed,
        // leading white space and '\r' are kept.
        EXPECT_EQ(strings(wrap_text_lines(engine, c.text, false, 20, 1)), c.lines);
    }
}

TEST(WrapTextLines, BreaksAtWordStartsToFitTheWidth) {
    TextEngine& engine = test::shared_engine();
    const double size = 20;
    // The wider of the two words, so hello + 1 fits either word alone.
    const double hello = std::max(measure_text(engine, "hello", TextStyle::Annotation, size).first,
                                  measure_text(engine, "world", TextStyle::Annotation, size).first);
    const double both = measure_text(engine, "hello world", TextStyle::Annotation, size).first;

    EXPECT_EQ(strings(wrap_text_lines(engine, "hello world", true, size, both)), (Lines{"hello world"}));
    EXPECT_EQ(strings(wrap_text_lines(engine, "hello world", true, size, both - 0.5)), (Lines{"hello", "world"}));
    // The run of spaces is trimmed from the first line and not carried to the second.
    EXPECT_EQ(strings(wrap_text_lines(engine, "hello    world  ", true, size, hello + 1)), (Lines{"hello", "world"}));
    EXPECT_EQ(strings(wrap_text_lines(engine, "     ", true, size, 1)), (Lines{""}));

    // A word wider than the width is cut between characters, each piece fitting.
    const std::string word = "incomprehensibilities";
    auto pieces = strings(wrap_text_lines(engine, word, true, size, hello));
    ASSERT_GT(pieces.size(), 1u);
    std::string joined;
    for (const auto& piece : pieces) {
        joined += piece;
        // A single character may be wider than the width, so only longer pieces must fit.
        if (piece.size() > 1) {
            EXPECT_LE(measure_text(engine, piece, TextStyle::Annotation, size).first, hello);
        }
    }
    // Joining the pieces back must give the word: nothing lost, nothing repeated.
    EXPECT_EQ(joined, word);

    // Width 0: one character a line, and the space before each later word a line of its own.
    EXPECT_EQ(strings(wrap_text_lines(engine, "ab cd", true, size, 0)), (Lines{"a", "b", "", "c", "d"}));
}

// With `shared`, the lines of every text are broken on several threads, each with fonts of
// its own; the text of all the others joined, twice, shows it over many lines at once.
TEST(WrapTextLines, MatchesTheRuleExactly) {
    std::vector<std::string> texts = {
        "The quick brown fox jumps over the lazy dog.",
        "AVAVAVA WAWAWA Ty To Yo Te LT AV VA.",  // kerning pairs across every break
        "office affine efficient fluffier",      // ligature candidates
        "  leading spaces and\ttabs\tand  double  spaces  ",
        "supercalifragilisticexpialidocious antidisestablishmentarianism",
        "中文的文字没有空格但仍然需要换行才能放进文本框里面",
        "日本語と English が混ざった文章です。",
        "한국어 문장도 단어 사이에 공백이 있습니다",
        "مرحبا بالعالم هذا نص عربي طويل",
        "Combining: e\u0301e\u0301e\u0301 n\u0303o\u0308 a\u030a",
        "Invalid \xFF\xFE bytes \xC3 inside",
        std::string("NUL\0 and other \x01\x1b controls \0\0 here", 34),
        "Mixed\u00a0no\u2009break\u3000spaces here",
        "line one is long enough to wrap\nshort\n\nline three wraps as well, twice over",
        "x",
        "",
    };
    std::string joined;
    // The separator alternates by the parity of joined's length, so some lines end in "\r\n" and
    // keep the '\r' as text.
    for (const std::string& text : texts) joined += text + (joined.size() % 2 ? "\n" : "\r\n");
    texts.push_back(joined + "\n" + joined);  // each line twice, broken once
    for (const bool shared : {false, true}) {
        TextEngine engine = test::fresh_engine();
        engine.shared_shaping_bytes = shared ? 0 : std::numeric_limits<std::size_t>::max();
        for (double size : {12.0, 20.0, 33.3}) {
            // Width 0 forces character-by-character cuts; 1000 lets most lines fit whole.
            for (double width : {0.0, 15.0, 47.5, 80.0, 123.25, 200.0, 1000.0}) {
                for (const std::string& text : texts) {
                    SCOPED_TRACE(testing::Message() << (shared ? "shared, " : "") << "size " << size << " width "
                                                    << width << ": " << text);
                    ASSERT_EQ(strings(wrap_text_lines(engine, text, true, size, width)),
                              reference_wrap(engine, text, size, width));
                }
            }
        }
    }
}

TEST(WrapTextLines, MatchesTheRuleAtEveryWidth) {
    TextEngine engine = test::fresh_engine();
    const std::vector<std::string> texts = {
        "Kerning: AWAY To Tyrol, VAT PAY. Yo-yo WAVE LTA fly off",
        "a bb ccc dddd eeeee ffffff ggggggg hhhhhhhh iiiiiiiii",
        "ويكيبيديا موسوعة حرة يمكن للجميع تحريرها",
        // Clusters of several characters, whose prefixes shape differently from the whole.
        "\u1100\u1161\u11A8\u1100\u1161\u11A8 \u1112\u1161\u11AB\u1100\u1173\u11AF\u1100\u1161\u11A8",
        "\U0001F468\u200D\U0001F469\u200D\U0001F467\U0001F1E9\U0001F1EA \U0001F44D\U0001F3FD ok",
        "\u0E20\u0E32\u0E29\u0E32\u0E44\u0E17\u0E22 \u0915\u094D\u0937\u0924\u094D\u0930\u093F\u092F",
        // A fraction slash turns every digit before it into a smaller numerator.
        "12345678901234\u20445 and 99999999\u20449999999 more words x 1\u2044 2\u20443\u20444 \u20445",
        "ffi ffl\u00ADsoft\u200Bzero\u200Dwidth a\rb\tc\u2028d \uFE0F\u20E3",
    };
    for (const std::string& text : texts)
        for (double width = 3; width < 420; width += 6.7) {
            SCOPED_TRACE(testing::Message() << "width " << width << ": " << text);
            ASSERT_EQ(strings(wrap_text_lines(engine, text, true, 17, width)), reference_wrap(engine, text, 17, width));
        }
}

// Scripts whose pieces shape differently alone: vowel signs placed left of or around
// their consonant (Tamil), conjuncts and reordered vowels (Devanagari), tone marks
// stacked on their base (Thai), joining forms and ligatures (Arabic). A piece cut inside
// a cluster starts with a mark that shapes on its own.
TEST(WrapTextLines, ComplexScriptsNeverRunPastTheWidth) {
    TextEngine engine = test::fresh_engine();
    struct Script {
        const char* font;  // the file that must shape it, so the check means something
        std::string text;
    };
    const std::vector<Script> scripts = {
        {"Lohit-Tamil.ttf",
         "தமிழ் மொழி உலகின் மிகப் பழமையான மொழிகளில் ஒன்றாகும். இது இந்தியா, இலங்கை, "
         "சிங்கப்பூர் ஆகிய நாடுகளில் பேசப்படுகிறது. கொண்டாட்டம் பொங்கல் திருநாளில் தொடங்குகிறது."},
        {"Lohit-Devanagari.ttf",
         "हिन्दी भारत की सबसे अधिक बोली जाने वाली भाषा है। क्षत्रिय, द्वितीय और श्रीमान जैसे शब्दों में "
         "संयुक्ताक्षर होते हैं। विद्यार्थियों ने प्रतियोगिता में हिस्सा लिया।"},
        {"tlwg",
         "ภาษาไทยเป็นภาษาราชการของประเทศไทย น้ำใจของคนไทยเป็นที่รู้จักกันดี "
         "ผู้ใหญ่บ้านกำลังเดินทางไปตลาดเพื่อซื้อผักและผลไม้"},
        {"Amiri",
         "اللغة العربية من أكثر اللغات انتشارا في العالم، ويتحدث بها أكثر من أربعمائة مليون إنسان. "
         "لا إله إلا الله، والكتابة تتصل حروفها ببعضها."},
    };
    const double size = 24;
    for (const Script& script : scripts) {
        bool shaped = false;
        // The test fails rather than passing trivially when a fallback font shapes the script.
        for (const std::string& file : font_files_used(engine, script.text, TextStyle::Annotation, size))
            shaped = shaped || file.find(script.font) != std::string::npos;
        ASSERT_TRUE(shaped) << script.font << " is not installed (scripts/install-deps.sh installs it)";
        for (double width = 20; width <= 400; width += 2.75) {
            SCOPED_TRACE(testing::Message() << "width " << width << ": " << script.text);
            const Lines lines = strings(wrap_text_lines(engine, script.text, true, size, width));
            for (const std::string& line : lines) {
                // Lines of one character are allowed past the width, as in the reference.
                if (decode_utf8(line, 0).length < line.size()) {
                    EXPECT_LE(measure_text(engine, line, TextStyle::Annotation, size).first, width) << line;
                }
            }
            // Fitting is not enough: the breaks must also match the reference.
            ASSERT_EQ(lines, reference_wrap(engine, script.text, size, width));
        }
    }
}

TEST(WrapTextLines, OddWidthsBehaveAsComparisonsSay) {
    TextEngine& engine = test::shared_engine();
    const std::string text = "two words";
    // Negative widths and -infinity fit nothing and +infinity fits everything; with NaN both <=
    // and > are false, and the engine must follow the same comparisons as the reference.
    for (double width : {-5.0, std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                         std::numeric_limits<double>::quiet_NaN()}) {
        SCOPED_TRACE(width);
        EXPECT_EQ(strings(wrap_text_lines(engine, text, true, 20, width)), reference_wrap(engine, text, 20, width));
    }
}

TEST(WrapTextLines, LongTextsLeaveTheLayoutCacheAlone) {
    TextEngine engine = test::fresh_engine();
    std::string text;
    // About 8000 bytes of words, with a line feed after every thirteenth word.
    for (int i = 0; text.size() < 8000; ++i) text += "word" + std::to_string(i % 97) + (i % 13 ? " " : "\n");
    const auto first = strings(wrap_text_lines(engine, text, true, 18, 240));
    // Wrapping a long text must not fill layout_cache with entries.
    EXPECT_LT(engine.layout_cache.size(), 4u);
    // A second run over the same engine must give the same lines.
    EXPECT_EQ(strings(wrap_text_lines(engine, text, true, 18, 240)), first);
    // Every line fits and no text was lost.
    std::size_t chars = 0;
    for (const auto& line : first) {
        chars += line.size();
        if (decode_utf8(line, 0).length < line.size()) {
            EXPECT_LE(measure_text(engine, line, TextStyle::Annotation, 18).first, 240);
        }
    }
    // Line bytes exclude the line feeds and trimmed spaces, so the total is below text.size();
    // above 80% catches lost text, e.g. more than 6400 of 8000 bytes.
    EXPECT_GT(chars, text.size() * 8 / 10);
}

TEST(WrapText, MeasuresTheWrappedLines) {
    TextEngine& engine = test::shared_engine();
    // Empty text is one line: no width, one line height of 24 at size 20.
    EXPECT_EQ(wrap_text(engine, "", 20, 100), (std::pair<double, double>{0.0, 24.0}));
    const double hello = measure_text(engine, "hello", TextStyle::Annotation, 20).first;
    const double world = measure_text(engine, "world", TextStyle::Annotation, 20).first;
    const double wider = std::max(hello, world);
    auto [w, h] = wrap_text(engine, "hello world", 20, wider + 2);
    // The width is the widest line, not the limit passed in.
    EXPECT_EQ(w, wider);
    // Two lines at size 20 are 48 high.
    EXPECT_EQ(h, 48.0);
    EXPECT_EQ(wrap_text(engine, "hello world", 20, wider + 2), (std::pair<double, double>{w, h}));
}

TEST(WrapText, PiecesAreTheLinesWithTheirTrailingWhiteSpace) {
    TextEngine& engine = test::shared_engine();
    const std::vector<std::string> texts = {
        "alpha beta gamma delta epsilon", "words   with   gaps\n\n   \ntail ", "", "\n", "unbreakablewordthatislong",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        const auto lines = wrap_text_lines(engine, text, true, 20, 90);
        // Pieces are [start, end) byte ranges into text, one for each wrapped line.
        const auto pieces = wrap_text_pieces(engine, text, 20, 90);
        ASSERT_EQ(pieces.size(), lines.size());
        std::size_t expected_start = 0;
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            const auto [start, end] = pieces[i];
            EXPECT_EQ(start, expected_start);
            const std::string_view piece = std::string_view(text).substr(start, end - start);
            // Each piece keeps its trailing white space; trimming it must give the matching line.
            EXPECT_EQ(trim_trailing_white_space(piece), lines[i]);
            EXPECT_EQ(piece.find('\n'), std::string_view::npos);
            // The next piece starts where this one ends, or after its line feed.
            expected_start = end < text.size() && text[end] == '\n' ? end + 1 : end;
        }
        // The ranges cover the whole text, so even "\n" ends with an empty piece at its end.
        EXPECT_EQ(pieces.back().second, text.size());
    }
}

}  // namespace
}  // namespace qv
