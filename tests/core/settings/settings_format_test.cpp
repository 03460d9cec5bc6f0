/*
 * Tests the text format of settings.txt through parse_settings and format_settings.
 * full_file_lines holds a version-21 file in which every line differs from its default, and
 * full_file_record holds the same record built by hand. lines_of_version cuts that file down to
 * the line count of an older version. From these, the tests check per-version defaults, the exact
 * default text, that writing reaches a fixed point, line ends, header and line-count rules, UTF-8
 * checking, the order in which line checks report errors, each line's grammar, lenient forms, the
 * arrow shortcut migration and the shape shortcut rules.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/settings/settings.h"

namespace qv {
namespace {

// A version-21 file in which every line holds something other than its default, so that a
// default in a parsed record can only come from a line the file does not have.
std::vector<std::string> full_file_lines() {
    // Index 0 is the header, so the numbers in the comments are indices into this vector:
    // lines[29] is the pointer line.
    return {
        "quorvelle-settings-21",
        "6",                                                                        // 1 capture shortcut modifiers
        "44",                                                                       // 2 capture shortcut key
        "1",                                                                        // 3 drawing style
        "2f,68,6f,6d,65",                                                           // 4 save folder "/home"
        "1",                                                                        // 5 live capture
        "5000",                                                                     // 6 presentation duration
        "0a0b0c",                                                                   // 7 presentation colour
        "112233",                                                                   // 8 drawing colour
        "2",                                                                        // 9 input display position
        "2,65",                                                                     // 10 arrow
        "2,82",                                                                     // 11 rectangle
        "2,67",                                                                     // 12 ellipse
        "12",                                                                       // 13 presentation stroke width
        "40",                                                                       // 14 presentation arrow size
        "10,20",                                                                    // 15 input display offset
        "1",                                                                        // 16 input display lock
        "445566",                                                                   // 17 custom colour
        "0",                                                                        // 18 startup
        "7",                                                                        // 19 capture stroke width
        "4,44",                                                                     // 20 instant capture shortcut
        "1",                                                                        // 21 instant capture sound
        "0",                                                                        // 22 input display layout
        "150",                                                                      // 23 input display size
        "1",                                                                        // 24 save format
        "3,66",                                                                     // 25 board shortcut
        "1",                                                                        // 26 board visible
        "30",                                                                       // 27 eraser size
        "de",                                                                       // 28 language
        "2,50,90,3,1,4,2,3,aabbcc,ddeeff,2,0,3:65,3,300,45,1,-,0,10,300,4,2:70,1",  // 29 pointer
        "1",                                                                        // 30 wheel hint seen
        "1",                                                                        // 31 mini toolbar
        "1",                                                                        // 32 mini toolbar folded
        "1",                                                                        // 33 OBS mirror
    };
}

// What full_file_lines() holds, written out by hand.
Settings full_file_record() {
    Settings s;
    s.capture_shortcut = {6, 44};
    s.drawing_style = 1;
    s.save_folder = "/home";
    s.live_capture = 1;
    s.presentation_duration = 5000;
    s.presentation_color = {0x0a, 0x0b, 0x0c};
    s.drawing_color = {0x11, 0x22, 0x33};
    s.input_display_position = 2;
    s.shape_shortcuts = {{{2, 65}, {2, 82}, {2, 67}}};
    s.presentation_stroke_width = 12;
    s.presentation_arrow_size = 40;
    s.input_display_offset = InputDisplayOffset{10, 20};
    s.custom_color = {0x44, 0x55, 0x66};
    s.startup = 0;
    s.capture_stroke_width = 7;
    s.instant_capture_shortcut = {4, 44};
    s.input_display_size = 150;
    s.save_format = 1;
    s.board_shortcut = {3, 66};
    s.board_visible = 1;
    s.capture_eraser_size = 30;
    s.language = static_cast<std::uint8_t>(Language::German);
    PointerSettings& p = s.pointer;
    p.item_0 = 2, p.item_1 = 50, p.item_2 = 90, p.item_3 = 3, p.item_4 = 1, p.item_5 = 4, p.item_6 = 2;
    p.item_7 = 3, p.item_8 = {0xaa, 0xbb, 0xcc}, p.item_9 = {0xdd, 0xee, 0xff}, p.item_10 = 2, p.item_11 = 0;
    p.item_12 = Shortcut{3, 65}, p.item_13 = 3, p.item_14 = 300, p.item_15 = 45, p.item_16 = 1;
    p.item_19 = 10, p.magnifier_size = 300, p.magnifier_zoom = 4, p.item_22 = Shortcut{2, 70}, p.item_23 = 1;
    s.wheel_hint_seen = 1;
    s.mini_toolbar = 1;
    s.mini_toolbar_folded = 1;
    s.obs_mirror = 1;
    return s;
}

constexpr std::size_t line_count_of_version[22] = {0,  5,  6,  9,  10, 13, 15, 17, 18, 20, 22,
                                                   22, 24, 25, 27, 28, 29, 30, 31, 32, 33, 34};

// Every line, the last one too, is followed by end, so a three-line vector gives three line feeds.
std::string join_lines(const std::vector<std::string>& lines, std::string_view end = "\n") {
    std::string text;
    for (const auto& line : lines) text += line + std::string(end);
    return text;
}

// The full file cut down to what a file of `version` holds.
std::vector<std::string> lines_of_version(int version, std::string_view prefix = "quorvelle-settings-") {
    auto lines = full_file_lines();
    lines.resize(line_count_of_version[version]);
    lines[0] = std::string(prefix) + std::to_string(version);
    return lines;
}

// Turns a parse into one comparable string: the error's display text, or "(accepted)".
std::string error_of(std::string_view text) {
    auto parsed = parse_settings(text);
    return parsed ? std::string("(accepted)") : parsed.error().display();
}

TEST(SettingsFormat, FilesOfEveryVersionReadTheirLinesAndDefaultTheRest) {
    const Settings full = full_file_record();
    const Settings defaults;
    for (int version = 1; version <= 21; ++version) {
        SCOPED_TRACE("version " + std::to_string(version));
        const std::size_t count = line_count_of_version[version];
        // Each field keeps its value from the full file only when the version has its line.
        auto pick = [&](std::size_t line, auto member) { return count > line ? full.*member : defaults.*member; };
        Settings expected;
        expected.capture_shortcut = pick(2, &Settings::capture_shortcut);
        expected.drawing_style = pick(3, &Settings::drawing_style);
        expected.save_folder = pick(4, &Settings::save_folder);
        expected.live_capture = pick(5, &Settings::live_capture);
        expected.presentation_duration = pick(6, &Settings::presentation_duration);
        expected.presentation_color = pick(7, &Settings::presentation_color);
        expected.drawing_color = pick(8, &Settings::drawing_color);
        expected.input_display_position = pick(9, &Settings::input_display_position);
        expected.shape_shortcuts = pick(12, &Settings::shape_shortcuts);
        expected.presentation_stroke_width = pick(13, &Settings::presentation_stroke_width);
        expected.presentation_arrow_size = pick(14, &Settings::presentation_arrow_size);
        expected.input_display_offset = pick(15, &Settings::input_display_offset);
        expected.custom_color = pick(17, &Settings::custom_color);
        expected.startup = pick(18, &Settings::startup);
        expected.capture_stroke_width = pick(19, &Settings::capture_stroke_width);
        expected.instant_capture_shortcut = pick(20, &Settings::instant_capture_shortcut);
        expected.input_display_size = pick(23, &Settings::input_display_size);
        expected.save_format = pick(24, &Settings::save_format);
        expected.board_shortcut = pick(25, &Settings::board_shortcut);
        expected.board_visible = pick(26, &Settings::board_visible);
        expected.capture_eraser_size = pick(27, &Settings::capture_eraser_size);
        expected.language = pick(28, &Settings::language);
        expected.pointer = pick(29, &Settings::pointer);
        expected.wheel_hint_seen = pick(30, &Settings::wheel_hint_seen);
        expected.mini_toolbar = pick(31, &Settings::mini_toolbar);
        expected.mini_toolbar_folded = pick(32, &Settings::mini_toolbar_folded);
        expected.obs_mirror = pick(33, &Settings::obs_mirror);

        // Older files simply end early; the fields of the lines they lack must come out as
        // defaults, not as errors.
        auto parsed = parse_settings(join_lines(lines_of_version(version)));
        ASSERT_TRUE(parsed) << parsed.error().display();
        EXPECT_EQ(*parsed, expected);
    }
}

TEST(SettingsFormat, DefaultsAreWrittenAsThisVersion21File) {
    const std::string expected =
        "quorvelle-settings-21\n0\n0\n0\n\n0\n3000\nffd340\ned4f5c\n4\n1,65\n1,82\n1,67\n5\n28\n-\n1\ned4f5c\n1\n"
        "3\n0,145\n1\n0\n100\n0\n1,66\n0\n14\nauto\n"
        "1,48,100,2,0,0,1,0,ed4f5c,409cff,0,1,-,0,240,60,0,-,0,0,240,2,-,0\n0\n0\n0\n0\n";
    // The written text must match byte for byte, and reading it back must give the defaults again.
    EXPECT_EQ(format_settings(Settings{}), expected);
    auto parsed = parse_settings(expected);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, Settings{});
}

TEST(SettingsFormat, EveryRecordReadFromAValidFileIsWrittenSoThatItReadsBackEqual) {
    std::vector<std::string> files;
    // Every version's cut-down file is tested along with the hand-made variants below.
    for (int version = 1; version <= 21; ++version) files.push_back(join_lines(lines_of_version(version)));
    // Forms the writer does not produce itself.
    auto variant = [&](std::initializer_list<std::pair<std::size_t, std::string>> edits) {
        auto lines = full_file_lines();
        for (const auto& [line, value] : edits) lines[line] = value;
        files.push_back(join_lines(lines));
    };
    // A signed, zero-padded number, capture key 0, an empty folder, "-" for no offset, an unknown
    // language and upper-case hex.
    variant({{1, "+05"}, {2, "0"}, {4, ""}, {15, "-"}, {28, "xx"}, {7, "ABCDEF"}});
    // Upper-case hex and empty items in the folder around a surrogate pair, a zero-padded offset,
    // a padded mixed-case language and a signed, zero-padded shape pair.
    variant({{4, "+2F,,d83d,DE00,,e9"}, {15, "00010000,0"}, {28, " zh-HANT "}, {10, "+3,065"}});
    // A 19-item pointer line whose item 0 is 4, plus the lowest instant capture pair and the
    // highest board pair this test file uses.
    variant({{29, "4,48,100,2,0,0,1,0,ed4f5c,409cff,0,1,-,0,240,60,0,-,1"}, {20, "0,1"}, {25, "15,254"}});
    variant({{4, "0"}, {1, "15"}, {2, "254"}});  // a NUL character in the folder text

    for (const auto& file : files) {
        auto parsed = parse_settings(file);
        ASSERT_TRUE(parsed) << file << parsed.error().display();
        std::string written = format_settings(*parsed);
        auto again = parse_settings(written);
        ASSERT_TRUE(again) << written << again.error().display();
        EXPECT_EQ(*again, *parsed) << file;
        // Writing is a fixed point: the canonical text comes out unchanged.
        EXPECT_EQ(format_settings(*again), written);
    }
    // The full file is already canonical.
    EXPECT_EQ(format_settings(*parse_settings(join_lines(full_file_lines()))), join_lines(full_file_lines()));
}

TEST(SettingsFormat, LineEnds) {
    const std::string lf = join_lines(full_file_lines());
    const Settings full = full_file_record();
    struct Case {
        std::string name, text, result;
    };
    // The CR LF text is 34 bytes longer than lf, one CR per line, so lf.size() + 34 - 2 drops
    // exactly the final CR LF. An extra empty line or an extra CR LF gives a 35th field. A lone CR
    // leaves "quorvelle-settings-1\r0" as one line, so that file has four fields.
    const Case cases[] = {
        {"CR LF", join_lines(full_file_lines(), "\r\n"), "(accepted)"},
        {"no final line feed", lf.substr(0, lf.size() - 1), "(accepted)"},
        {"CR LF without the final one", join_lines(full_file_lines(), "\r\n").substr(0, lf.size() + 34 - 2),
         "(accepted)"},
        {"an extra empty line", lf + "\n", "unsupported settings: 35 fields for this version"},
        {"an extra CR LF", join_lines(full_file_lines(), "\r\n") + "\r\n",
         "unsupported settings: 35 fields for this version"},
        // A CR is only dropped right before a line feed; anywhere else it is part of the value.
        {"a CR at the very end", lf.substr(0, lf.size() - 1) + "\r", "Invalid OBS mirror setting"},
        {"a lone CR as line end", "quorvelle-settings-1\r0\n0\n0\n\n",
         "unsupported settings: 4 fields for this version"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(error_of(c.text), c.result) << c.name;
        if (c.result == "(accepted)") {
            // Accepted line-end forms must also read into the same record as the plain file.
            EXPECT_EQ(*parse_settings(c.text), full) << c.name;
        }
    }
}

TEST(SettingsFormat, HeaderAndLineCount) {
    struct Case {
        std::string text;
        std::string result;
    };
    auto with_header = [](std::string header, int version) {
        auto lines = lines_of_version(version);
        lines[0] = std::move(header);
        return join_lines(lines);
    };
    // "quorvlle-settings-" is accepted as a prefix too. A header is refused unless its version is
    // plain decimal, with no sign, leading zero, space or overflow, and names a known version
    // whose line count matches the file. Each refusal reports the file's field count. "\n" counts
    // as one field, because the final line feed ends a line rather than starting a new one.
    const Case cases[] = {
        {join_lines(lines_of_version(3, "quorvlle-settings-")), "(accepted)"},
        {join_lines(lines_of_version(21, "quorvlle-settings-")), "(accepted)"},
        {with_header("quorvelle-settings-05", 5), "unsupported settings: 13 fields for this version"},
        {with_header("quorvelle-settings-22", 21), "unsupported settings: 34 fields for this version"},
        {with_header("quorvelle-settings-0", 1), "unsupported settings: 5 fields for this version"},
        {with_header("quorvelle-settings-+9", 9), "unsupported settings: 20 fields for this version"},
        {with_header("quorvelle-settings-", 1), "unsupported settings: 5 fields for this version"},
        {with_header("quorvelle-settings-21 ", 21), "unsupported settings: 34 fields for this version"},
        {with_header("Quorvelle-settings-21", 21), "unsupported settings: 34 fields for this version"},
        {with_header("quorvelle-settings-4294967297", 1), "unsupported settings: 5 fields for this version"},
        // Versions 10 and 11 have the same lines; 11 and 12 do not.
        {with_header("quorvelle-settings-11", 10), "(accepted)"},
        {with_header("quorvelle-settings-12", 11), "unsupported settings: 22 fields for this version"},
        {with_header("quorvelle-settings-20", 21), "unsupported settings: 34 fields for this version"},
        {"\n", "unsupported settings: 1 fields for this version"},
        {"quorvelle-settings-21\n", "unsupported settings: 1 fields for this version"},
        {"\n\n\n\n\n", "unsupported settings: 5 fields for this version"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(c.text), c.result) << c.text;
}

TEST(SettingsFormat, AnEmptyFileReadsAsTheDefaultsAndBytesThatAreNotUtf8AreRefused) {
    // An empty text has no header and reads as the defaults, whereas "\n" is a one-field file and
    // is refused.
    auto empty = parse_settings("");
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, Settings{});

    // A stray lead byte, an overlong form, a surrogate, a value above U+10FFFF and a cut-short
    // sequence.
    for (std::string bad : {"\xff", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe2\x82"}) {
        auto lines = full_file_lines();
        lines[4] = bad;  // even where any text would otherwise be refused later
        EXPECT_EQ(error_of(join_lines(lines)), "Settings file is not valid UTF-8");
    }
    // Valid UTF-8 that is not a valid value is refused by the line's own check.
    auto lines = full_file_lines();
    lines[4] = "é";
    EXPECT_EQ(error_of(join_lines(lines)), "Invalid folder encoding");
}

// One broken value per line, in the order the reader checks them.
struct Fault {
    std::size_t line;
    std::string value;
    std::string error;
};

const std::vector<Fault>& faults_in_check_order() {
    static const std::vector<Fault> faults = {
        {5, "2", "Invalid live capture setting"},
        {6, "2000", "Invalid presentation duration"},
        {7, "0a0b0", "Invalid presentation color"},
        {8, "11223g", "Invalid presentation color"},
        {9, "6", "Invalid input display position"},
        {10, "2;65", "Invalid shape shortcut"},
        {11, "0,82", "refused shortcut (setup.shape_needs_modifier)"},
        {13, "41", "Invalid presentation stroke width"},
        {14, "20", "Invalid presentation arrow size"},
        {15, "10001,0", "Invalid input display offset"},
        {16, "", "Invalid input display lock"},
        {29, "1,48", "Invalid pointer settings"},
        {33, "2", "Invalid OBS mirror setting"},
        {22, "3", "Invalid input display layout"},
        {23, "175", "Invalid input display size"},
        {1, "x", "Invalid settings number"},
        {2, "255", "Invalid shortcut or drawing style"},
        {3, "2", "Invalid shortcut or drawing style"},
        {4, "d800", "Invalid folder encoding"},
        {20, "0,0", "Invalid instant capture shortcut"},
        {25, "0,66", "refused shortcut (setup.board_needs_modifier)"},
        {21, "0 ", "Invalid instant capture sound setting"},
        {26, "-1", "Invalid board visibility"},
        {30, "yes", "Invalid wheel hint setting"},
        {31, "01", "Invalid mini toolbar setting"},
        {32, "+1", "Invalid mini toolbar fold"},
        {18, "true", "Invalid startup setting"},
        {19, "0", "Invalid capture stroke width"},
        {27, "3", "Invalid capture eraser size"},
        {24, "2", "Invalid save format"},
        {17, "#44556", "Invalid custom color"},
    };
    return faults;
}

// A later fault on the same line overwrites an earlier one, which is why the pairing test below
// skips same-line pairs.
std::string file_with(std::initializer_list<const Fault*> faults) {
    auto lines = full_file_lines();
    for (const Fault* fault : faults) lines[fault->line] = fault->value;
    return join_lines(lines);
}

TEST(SettingsFormat, EachBrokenLineGivesItsOwnErrorText) {
    for (const Fault& fault : faults_in_check_order()) {
        // Each fault alone in an otherwise valid file must produce its own text.
        EXPECT_EQ(error_of(file_with({&fault})), fault.error) << "line " << fault.line;
    }
}

TEST(SettingsFormat, WhenTwoLinesAreBrokenTheOneCheckedFirstWins) {
    const auto& faults = faults_in_check_order();
    for (std::size_t i = 0; i + 1 < faults.size(); ++i) {
        const Fault& first = faults[i];
        // The next fault on another line, and the last one, both lose against this one.
        for (const Fault* later : {&faults[i + 1], &faults.back()}) {
            // Two faults on one line would overwrite each other, so such pairs are skipped.
            if (later->line == first.line) continue;
            EXPECT_EQ(error_of(file_with({&first, later})), first.error)
                << "lines " << first.line << " and " << later->line;
        }
    }
    // Both capture shortcut lines are read as numbers before either range is checked.
    auto lines = full_file_lines();
    lines[1] = "16";
    lines[2] = "x";
    EXPECT_EQ(error_of(join_lines(lines)), "Invalid settings number");

    // Line 28 never fails, so it cannot hide a fault checked after it.
    lines = full_file_lines();
    // An ideographic space followed by an unknown word still reads as the automatic language.
    lines[28] = "\xe3\x80\x80nonsense";
    lines[17] = "x";
    EXPECT_EQ(error_of(join_lines(lines)), "Invalid custom color");
}

TEST(SettingsFormat, ValueGrammars) {
    struct Case {
        std::size_t line;
        std::string value;
        std::string result;  // the error text, or "(accepted)"
    };
    const Case cases[] = {
        // Capture shortcut: lenient numbers, then ranges; the numbers come first.
        {1, "+5", "(accepted)"},
        {1, "05", "(accepted)"},
        {1, "+", "Invalid settings number"},
        {1, "++5", "Invalid settings number"},
        {1, "-0", "Invalid settings number"},
        {1, " 5", "Invalid settings number"},
        {1, "4294967296", "Invalid settings number"},
        {1, "16", "Invalid shortcut or drawing style"},
        {2, "0", "(accepted)"},
        {2, "000254", "(accepted)"},
        // Canonical decimals.
        {19, "05", "Invalid capture stroke width"},
        {19, "+5", "Invalid capture stroke width"},
        {19, "40", "(accepted)"},
        {27, "128", "(accepted)"},
        {27, "129", "Invalid capture eraser size"},
        {13, "1", "(accepted)"},
        {6, "05000", "Invalid presentation duration"},
        {23, "200", "(accepted)"},
        // Folder.
        {4, "2f,,74", "(accepted)"},
        {4, ",,,", "(accepted)"},
        {4, "d83d,de00", "(accepted)"},
        {4, "de00,d83d", "Invalid folder encoding"},
        {4, "d83d", "Invalid folder encoding"},
        {4, "12345", "Invalid folder encoding"},
        {4, "+", "Invalid folder encoding"},
        {4, "2f,0x74", "Invalid folder encoding"},
        {4, "2f, 74", "Invalid folder encoding"},
        // Offset.
        {15, "10000,0", "(accepted)"},
        {15, "0,10000", "(accepted)"},
        {15, "-1,5", "Invalid input display offset"},
        {15, "5", "Invalid input display offset"},
        {15, "5,", "Invalid input display offset"},
        {15, "+5,5", "Invalid input display offset"},
        {15, "5,5,5", "Invalid input display offset"},
        {15, "--", "Invalid input display offset"},
        // Colours and single characters.
        {7, "ABCDEF", "(accepted)"},
        {7, "abcdef ", "Invalid presentation color"},
        {9, "0", "(accepted)"},
        {9, "05", "Invalid input display position"},
        {22, "2", "(accepted)"},
        {16, "0", "(accepted)"},
        // Shape shortcut pairs and rules.
        {10, "+2,065", "(accepted)"},
        {10, "2", "Invalid shape shortcut"},
        {10, "2,", "Invalid shape shortcut"},
        {10, ",65", "Invalid shape shortcut"},
        {10, "2,65,1", "Invalid shape shortcut"},
        {10, "2, 65", "Invalid shape shortcut"},
        {10, "16,65", "refused shortcut (setup.invalid_shape)"},
        {10, "2,0", "refused shortcut (setup.invalid_shape)"},
        {10, "2,255", "refused shortcut (setup.invalid_shape)"},
        {10, "4,65", "refused shortcut (setup.shape_needs_modifier)"},
        {10, "3,27", "refused shortcut (setup.reserved)"},
        {10, "7,27", "(accepted)"},
        {12, "2,65", "refused shortcut (setup.duplicate_shape)"},
        {12, "2,82", "refused shortcut (setup.duplicate_shape)"},
        {12, "6,67", "(accepted)"},
        // Instant capture shortcut: no modifier needed, but a key.
        {20, "0,145", "(accepted)"},
        {20, "15,254", "(accepted)"},
        {20, "16,1", "Invalid instant capture shortcut"},
        {20, "0,255", "Invalid instant capture shortcut"},
        {20, "0;145", "Invalid shape shortcut"},
        // Board shortcut.
        {25, "2,66", "(accepted)"},
        {25, "1,255", "refused shortcut (setup.invalid_board)"},
        {25, "16,66", "refused shortcut (setup.invalid_board)"},
        {25, "3,27", "refused shortcut (setup.reserved)"},
        {25, "1", "Invalid shape shortcut"},
        // Language never fails.
        {28, "", "(accepted)"},
        {28, "klingon", "(accepted)"},
    };
    // Each case edits one line of the full file. For shapes and the board, modifiers 0 and 4 count
    // as no modifier, and "3,27" is reserved while "7,27" is allowed. A malformed instant capture
    // or board pair reports the shape shortcut text.
    for (const auto& c : cases) {
        auto lines = full_file_lines();
        lines[c.line] = c.value;
        EXPECT_EQ(error_of(join_lines(lines)), c.result) << "line " << c.line << " = \"" << c.value << "\"";
    }
}

TEST(SettingsFormat, ValuesReadFromLenientForms) {
    // On refusal this fails the test but still returns Settings{}, so the caller's comparison can
    // run.
    auto read_with = [](std::size_t line, std::string value) {
        auto lines = full_file_lines();
        lines[line] = std::move(value);
        auto parsed = parse_settings(join_lines(lines));
        EXPECT_TRUE(parsed) << parsed.error().display();
        return parsed.value_or(Settings{});
    };
    EXPECT_EQ(read_with(1, "+5").capture_shortcut.modifiers, 5u);
    EXPECT_EQ(read_with(1, "05").capture_shortcut.modifiers, 5u);
    // Empty items are skipped, so units 2f and 74 give "/t".
    EXPECT_EQ(read_with(4, "2f,,74").save_folder, "/t");
    EXPECT_EQ(read_with(4, "").save_folder, "");
    // Hex is read in either case; the pair d83d, DE00 joins into one four-byte UTF-8 character,
    // followed by the two bytes for e9.
    EXPECT_EQ(read_with(4, "+2F,d83d,DE00,e9").save_folder, "/\xf0\x9f\x98\x80\xc3\xa9");
    EXPECT_EQ(read_with(15, "-").input_display_offset, std::nullopt);
    // Leading zeros are accepted here: "010000" is 10000, the largest offset the grammar takes.
    EXPECT_EQ(read_with(15, "010000,00").input_display_offset, (InputDisplayOffset{10000, 0}));
    EXPECT_EQ(read_with(7, "ABCDEF").presentation_color, (Rgb{0xab, 0xcd, 0xef}));
    EXPECT_EQ(read_with(10, "+2,065").shape_shortcuts[0], (Shortcut{2, 65}));

    struct LanguageCase {
        std::string value;
        std::uint8_t language;
    };
    // Values are trimmed of Unicode white space and matched regardless of case. Anything unknown,
    // including "pt" alone, "auto", "d e" and an empty line, reads as 255.
    const LanguageCase languages[] = {
        {" DE ", 5},  {"  ZH-hant ", 10}, {"\xe3\x80\x80pt-br\t", 4},  // ideographic space and tab
        {"pt", 255},  {"xx", 255},        {"auto", 255},
        {"", 255},    {"en", 0},          {"cs", 14},
        {"d e", 255},
    };
    for (const auto& c : languages) EXPECT_EQ(read_with(28, c.value).language, c.language) << c.value;
    EXPECT_EQ(format_settings(read_with(28, "xx")).find("\nxx\n"), std::string::npos);
    EXPECT_NE(format_settings(read_with(28, "xx")).find("\n30\nauto\n"), std::string::npos);
}

TEST(SettingsFormat, TheOldArrowShortcutMovesToAltAOnlyInFilesUpToVersion10) {
    struct Case {
        int version;
        std::string arrow, rectangle, ellipse;
        Shortcut expected_arrow;
    };
    // Only modifier 1 with key 70, in lenient spellings too, moves to {1, 65}, and only when the
    // version is at most 10 and neither the rectangle nor the ellipse already uses {1, 65}. With
    // modifier 2, or in version 11 and later, the arrow stays as it is.
    const Case cases[] = {
        {10, "1,70", "1,82", "1,67", {1, 65}},   {5, "1,70", "1,82", "1,67", {1, 65}},
        {10, "+1,070", "1,82", "1,67", {1, 65}}, {11, "1,70", "1,82", "1,67", {1, 70}},
        {21, "1,70", "1,82", "1,67", {1, 70}},   {10, "1,70", "1,82", "1,65", {1, 70}},
        {10, "1,70", "1,65", "1,67", {1, 70}},   {10, "2,70", "1,82", "1,67", {2, 70}},
    };
    for (const auto& c : cases) {
        auto lines = lines_of_version(c.version);
        lines[10] = c.arrow;
        lines[11] = c.rectangle;
        lines[12] = c.ellipse;
        auto parsed = parse_settings(join_lines(lines));
        ASSERT_TRUE(parsed) << parsed.error().display();
        EXPECT_EQ(parsed->shape_shortcuts[0], c.expected_arrow) << "version " << c.version << " arrow " << c.arrow;
    }
    // Files before version 5 have no shape lines; their default arrow is already Alt+A.
    EXPECT_EQ(parse_settings(join_lines(lines_of_version(4)))->shape_shortcuts[0], (Shortcut{1, 65}));
}

TEST(SettingsFormat, ShapeRulesCheckEachShortcutBeforeLookingForDuplicates) {
    auto shapes = [](std::string arrow, std::string rectangle, std::string ellipse) {
        auto lines = full_file_lines();
        lines[10] = std::move(arrow);
        lines[11] = std::move(rectangle);
        lines[12] = std::move(ellipse);
        return error_of(join_lines(lines));
    };
    EXPECT_EQ(shapes("1,65", "1,65", "1,67"), "refused shortcut (setup.duplicate_shape)");
    EXPECT_EQ(shapes("1,65", "1,67", "1,65"), "refused shortcut (setup.duplicate_shape)");
    // The ellipse's missing modifier is reported even though the arrow and rectangle are already
    // duplicates. In the next case, the arrow's fault is found before the rectangle's modifier 16.
    EXPECT_EQ(shapes("1,65", "1,65", "0,67"), "refused shortcut (setup.shape_needs_modifier)");
    EXPECT_EQ(shapes("0,65", "16,65", "1,65"), "refused shortcut (setup.shape_needs_modifier)");
    EXPECT_EQ(shapes("1,65", "16,65", "0,67"), "refused shortcut (setup.invalid_shape)");
    // The duplicated "3,27" is reported as reserved, because each shortcut's own rules run before
    // the search for duplicates.
    EXPECT_EQ(shapes("1,65", "3,27", "3,27"), "refused shortcut (setup.reserved)");
    // A malformed pair is found before any rule looks at the values.
    EXPECT_EQ(shapes("0,65", "1,65", "x"), "Invalid shape shortcut");
}

}  // namespace
}  // namespace qv
