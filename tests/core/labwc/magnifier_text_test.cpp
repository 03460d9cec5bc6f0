/*
 * Checks the text edits that switch labwc's magnifier on and off: the exact bytes of the rc.xml
 * and theme blocks, where magnifier_on_texts puts them, and that rc_without_magnifier and
 * theme_without_magnifier give the user's files back. A switch-on builds its texts from a
 * MagnifierOnInput. The switch-off functions return a FileEdit whose kind says whether to write,
 * remove or keep the file. The cycle tests run a switch-on, feed its output into a second
 * switch-on, then switch off both results and compare them with the starting text.
 * remove_marked_blocks is tested on its own with the theme markers.
 */
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "core/labwc/magnifier_blocks.h"
#include "core/labwc/magnifier_edit.h"

namespace qv {
namespace {

// Counts overlapping occurrences, since each search resumes one byte after the last hit; the tests
// use it to see that a block's end marker appears exactly once.
std::size_t count(std::string_view text, std::string_view needle) {
    std::size_t n = 0;
    for (std::size_t at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

// Runs a switch-on with only the user's files set. A failure is recorded without stopping the
// test, and empty texts are returned so the caller's loops go on. The streamed error message is
// only evaluated when the expectation fails, so error() is never called on a value.
MagnifierOnTexts switch_on(std::optional<std::string_view> rc, std::optional<std::string_view> theme) {
    MagnifierOnInput input;
    input.user_rc = rc;
    input.user_theme = theme;
    auto texts = magnifier_on_texts(input);
    EXPECT_TRUE(texts) << texts.error().display();
    return texts ? *texts : MagnifierOnTexts{};
}

// rc_block takes the created flag, the default-bindings flag, the size used for both width and
// height, and the zoom used as initScale; with both flags set, the begin marker carries the
// created note and the mouse section starts with <default />.
TEST(LabwcMagnifierBlocks, AreTheExactBytesLabwcReads) {
    EXPECT_EQ(default_rc_header.size(), 91u);
    EXPECT_EQ(rc_block(true, true, 240, 2),
              "<!-- quorvelle-magnifier begin (file created by Quorvelle): Quorvelle's magnifier, removed when it is "
              "switched off -->\n"
              "<mouse>\n"
              "  <default />\n"
              "  <context name=\"All\">\n"
              "    <mousebind button=\"Task\" action=\"Press\">\n"
              "      <action name=\"ToggleMagnify\" />\n"
              "    </mousebind>\n"
              "  </context>\n"
              "</mouse>\n"
              "<magnifier>\n"
              "  <width>240</width>\n"
              "  <height>240</height>\n"
              "  <initScale>2</initScale>\n"
              "  <increment>1</increment>\n"
              "  <useFilter>no</useFilter>\n"
              "  <shape>circle</shape>\n"
              "  <feather>4</feather>\n"
              "</magnifier>\n"
              "<!-- quorvelle-magnifier end -->\n");
    // With both flags off, the begin marker has no created note and the mouse section has no
    // <default />, while size 480 and zoom 8 still fill width, height and initScale.
    const std::string plain = rc_block(false, false, 480, 8);
    EXPECT_TRUE(plain.starts_with("<!-- quorvelle-magnifier begin: Quorvelle's magnifier"));
    EXPECT_FALSE(plain.contains("<default />"));
    EXPECT_TRUE(plain.contains("  <width>480</width>\n  <height>480</height>\n  <initScale>8</initScale>\n"));

    // theme_block's first flag adds the created note to the begin marker; the second puts a line
    // feed in front of the block and says so in the marker, so that removal can take that line
    // feed away again.
    EXPECT_EQ(theme_block(true, false),
              "# quorvelle-magnifier begin (file created by Quorvelle)\n"
              "magnifier.border.width: 0\n"
              "# quorvelle-magnifier end\n");
    EXPECT_EQ(theme_block(false, true),
              "\n# quorvelle-magnifier begin (line feed added by Quorvelle)\n"
              "magnifier.border.width: 0\n"
              "# quorvelle-magnifier end\n");
}

// Where the block goes and which of its optional parts it has, for every source of the
// text it extends.
TEST(LabwcMagnifierOn, PlacesTheRcBlock) {
    // Copied into the user's file, this one already binds the mouse, so the expected block has no
    // <default />; the 18 bytes cut from its end are the closing line "</openbox_config>\n", which
    // goes after the block.
    const std::string with_binding =
        "<?xml version=\"1.0\"?>\n<openbox_config>\n<mouse><mousebind button=\"A\"/></mouse>\n</openbox_config>\n";
    const std::string without_binding = "<openbox_config>\n  <theme/>\n</openbox_config>\n";
    // before and after are the expected text around the block, and created and default_bindings
    // are the flags the expected rc_block must have been built with.
    struct Case {
        const char* name;
        std::optional<std::string> user_rc;
        std::string first_system;
        std::string system_config;
        bool merge;
        std::string before, after;  // the text around the block
        bool created, default_bindings;
    };
    const Case cases[] = {
        {"nothing anywhere: the default header", std::nullopt, "", "", false,
         "<?xml version=\"1.0\"?>\n<openbox_config xmlns=\"http://openbox.org/3.4/rc\">\n", "</openbox_config>\n", true,
         true},
        {"a copy of the system file that binds the mouse", std::nullopt, with_binding, with_binding, false,
         with_binding.substr(0, with_binding.size() - 18), "</openbox_config>\n", true, false},
        {"a copy of a system file without bindings", std::nullopt, without_binding, without_binding, false,
         "<openbox_config>\n  <theme/>\n", "</openbox_config>\n", true, true},
        {"merging: the header, the bindings of every system file", std::nullopt, without_binding,
         without_binding + with_binding, true, std::string(default_rc_header.substr(0, 73)), "</openbox_config>\n",
         true, false},
        {"merging: the user's file with the system's bindings", "<openbox_config>\n</openbox_config>", without_binding,
         with_binding, true, "<openbox_config>\n", "</openbox_config>", false, false},
        {"closing tag after an element on its line", "<openbox_config>\n  <a/></openbox_config>\n", "", "", false,
         "<openbox_config>\n  <a/>", "</openbox_config>\n", false, true},
        {"closing tag indented on its own line", "<openbox_config>\n  </openbox_config>", "", "", false,
         "<openbox_config>\n", "  </openbox_config>", false, true},
        {"the last of two closing tags, first byte of the file", "</openbox_config><!-- x -->\n</openbox_config>", "",
         "", false, "</openbox_config><!-- x -->\n", "</openbox_config>", false, true},
    };
    // In the merge case with the default header, the 73 bytes kept are the 91-byte header minus
    // its 18-byte closing line; the block is inserted before the last </openbox_config>, and any
    // indent on that tag's line stays after the block.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MagnifierOnInput input;
        if (c.user_rc) input.user_rc = *c.user_rc;
        input.first_system_rc = c.first_system;
        input.system_config = c.system_config;
        input.merge = c.merge;
        // The 300 and 3 reappear in the expected block as width, height and initScale.
        input.size = 300;
        input.zoom = 3;
        auto texts = magnifier_on_texts(input);
        ASSERT_TRUE(texts) << texts.error().display();
        EXPECT_EQ(texts->rc, c.before + rc_block(c.created, c.default_bindings, 300, 3) + c.after);
    }
}

// Neither an empty text, nor one without a closing tag, nor a misspelled tag yields texts; all
// three give the same message.
TEST(LabwcMagnifierOn, RefusesAnRcWithoutClosingTagAndWritesNothing) {
    for (std::string_view rc : {"", "<openbox_config>\n", "</openbox_confi>"}) {
        MagnifierOnInput input;
        input.user_rc = rc;
        auto texts = magnifier_on_texts(input);
        ASSERT_FALSE(texts) << rc;
        EXPECT_EQ(texts.error().display(), "labwc's rc.xml has no </openbox_config>");
    }
}

// No file gives a created block; an empty file gets a plain block; a file ending in a line feed
// gets the block appended; a file without one gets the variant that brings its own line feed. In
// the last case no line feed is added, so the block's begin marker follows the damaged end marker
// on the same line.
TEST(LabwcMagnifierOn, ThemeBlockFollowsTheUsersTextWithoutJoiningItsLastLine) {
    struct Case {
        std::optional<std::string> theme;
        std::string expected;
    };
    const Case cases[] = {
        {std::nullopt, theme_block(true, false)},
        {"", theme_block(false, false)},
        {"a: 1\n", "a: 1\n" + theme_block(false, false)},
        {"a: 1", "a: 1" + theme_block(false, true)},
        // A damaged end marker at the very end: a line feed would complete it.
        {"# quorvelle-magnifier begin\nm: 0\n# quorvelle-magnifier end",
         "# quorvelle-magnifier begin\nm: 0\n# quorvelle-magnifier end" + theme_block(false, false)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.theme.value_or("(no file)"));
        // No user rc is given, so the rc side comes from the default header, which the switch-on
        // needs before it can also write the theme.
        MagnifierOnTexts texts =
            switch_on(std::nullopt, c.theme ? std::optional<std::string_view>(*c.theme) : std::nullopt);
        EXPECT_EQ(texts.theme, c.expected);
    }
}

// A switch-on followed by a switch-off gives every user file back exactly, and a second
// switch-on in between changes nothing about that.
TEST(LabwcMagnifierCycle, RestoresUserFilesByteForByte) {
    // A byte order mark with CR LF endings, an end marker followed by the closing tag instead of a
    // line feed, and marker words typed by the user: all of it must come back unchanged after the
    // block is removed.
    const char* rcs[] = {
        "<openbox_config>\n</openbox_config>\n",
        "<openbox_config>\n  <a/></openbox_config>",
        "\xEF\xBB\xBF<openbox_config>\r\n\t </openbox_config>\r\n<!-- trailer -->",
        "<!-- quorvelle-magnifier begin typed by hand -->\n<openbox_config>\n</openbox_config>\n",
        "<openbox_config>\n<!-- quorvelle-magnifier begin -->\n<!-- quorvelle-magnifier end --></openbox_config>\n",
    };
    // The themes cover an empty file, text with and without a final line feed, CR LF, a begin
    // marker written by the user, and an end marker missing its line feed.
    const char* themes[] = {
        "",         "a: 1",
        "a: 1\n\n", "# quorvelle-magnifier begin is what I call it\nwindow.active.border.color: #ff0000",
        "a: 1\r\n",
        "# quorvelle-magnifier begin\nm: 0\n# quorvelle-magnifier end",
    };
    for (const char* rc : rcs) {
        for (const char* theme : themes) {
            SCOPED_TRACE(std::string(rc) + " | " + theme);
            MagnifierOnTexts once = switch_on(rc, theme);
            MagnifierOnTexts twice = switch_on(once.rc, once.theme);
            // Each result must hold exactly one complete end marker, so the second switch-on
            // replaces the block instead of adding another. Because the user's files existed
            // before, switching off writes them back rather than removing them.
            for (const MagnifierOnTexts* on : {&once, &twice}) {
                EXPECT_EQ(count(on->rc, xml_end_marker), 1u);
                EXPECT_EQ(count(on->theme, theme_end_marker), 1u);
                FileEdit rc_off = rc_without_magnifier(on->rc, "");
                FileEdit theme_off = theme_without_magnifier(on->theme);
                EXPECT_EQ(rc_off.kind, FileEdit::Kind::Write);
                EXPECT_EQ(rc_off.text, rc);
                EXPECT_EQ(theme_off.kind, FileEdit::Kind::Write);
                EXPECT_EQ(theme_off.text, theme);
            }
        }
    }
}

// Files the program created go again when the block leaves, unless the user put
// something of their own in them meanwhile.
TEST(LabwcMagnifierCycle, RemovesOnlyFilesLeftAsCreated) {
    // Each switch-on here has no user rc, so the rc file counts as created, either from the
    // default header or from a copy of this system file.
    const std::string system = "<openbox_config>\n<keyboard/>\n</openbox_config>\n";
    struct Case {
        const char* name;
        std::string first_system_at_on, first_system_at_off;
        std::string user_addition;  // put in front of the created file between on and off
        FileEdit::Kind rc_kind;
    };
    const Case cases[] = {
        {"from the default header", "", "", "", FileEdit::Kind::Remove},
        {"from an unchanged system copy", system, system, "", FileEdit::Kind::Remove},
        {"the system file changed meanwhile", system, "<openbox_config/>\n", "", FileEdit::Kind::Write},
        {"the user edited the created file", "", "", "<!-- mine -->\n", FileEdit::Kind::Write},
    };
    // Remove is expected only when the file is still what the switch-on made; a changed system
    // file or text added by the user turns it into a Write that keeps everything but the block.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MagnifierOnInput input;
        input.first_system_rc = c.first_system_at_on;
        input.system_config = c.first_system_at_on;
        auto texts = magnifier_on_texts(input);
        ASSERT_TRUE(texts);
        // The created mark survives a second switch-on.
        input.user_rc = texts->rc;
        input.user_theme = texts->theme;
        auto again = magnifier_on_texts(input);
        ASSERT_TRUE(again);
        EXPECT_TRUE(again->rc.contains(created_mark));
        EXPECT_TRUE(again->theme.contains(created_mark));
        // The first block's own mousebind means labwc's defaults are already replaced.
        EXPECT_FALSE(again->rc.contains("<default />"));

        // The user's addition is prepended to the created file, and the system file as it is at
        // switch-off is passed for comparison with the copy made at switch-on.
        FileEdit rc = rc_without_magnifier(c.user_addition + again->rc, c.first_system_at_off);
        EXPECT_EQ(rc.kind, c.rc_kind);
        if (rc.kind == FileEdit::Kind::Write) {
            EXPECT_FALSE(has_magnifier_block(rc.text));
        }
        // The theme holds nothing but the created block, so it goes whatever happened to the rc.
        EXPECT_EQ(theme_without_magnifier(again->theme).kind, FileEdit::Kind::Remove);
    }
    // A created block after the user's own lines only loses the block: the file is written back
    // with those lines instead of being removed.
    EXPECT_EQ(theme_without_magnifier("x: 1\n" + theme_block(true, false)).text, "x: 1\n");
}

// created tells whether any removed block carried the created mark, and removed whether any block
// was taken at all. An end marker pairs with the nearest begin marker before it, so a stray begin
// further up survives with its lines. A begin without an end, an end before any begin, an end
// marker without its line feed and CR LF markers are all left alone.
TEST(LabwcMagnifierBlocks, RemovalTakesEveryCompleteBlockAndNothingElse) {
    const std::string block = theme_block(false, false);
    const std::string created = theme_block(true, false);
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
        bool created, removed;
    };
    const Case cases[] = {
        {"no block", "a: 1\n", "a: 1\n", false, false},
        {"one block between user lines", "a: 1\n" + block + "b: 2\n", "a: 1\nb: 2\n", false, true},
        {"two old blocks", block + "a: 1\n" + created, "a: 1\n", true, true},
        {"a stray begin marker before ours", "# quorvelle-magnifier begin\nkeep: me\n" + block,
         "# quorvelle-magnifier begin\nkeep: me\n", false, true},
        {"a begin marker without end", "a: 1\n# quorvelle-magnifier begin\nb: 2\n",
         "a: 1\n# quorvelle-magnifier begin\nb: 2\n", false, false},
        {"an end marker before any begin", "# quorvelle-magnifier end\n" + block, "# quorvelle-magnifier end\n", false,
         true},
        {"an end marker without its line feed", "# quorvelle-magnifier begin\nm: 0\n# quorvelle-magnifier end",
         "# quorvelle-magnifier begin\nm: 0\n# quorvelle-magnifier end", false, false},
        {"an old block with CR LF line ends", "# quorvelle-magnifier begin\r\nm: 0\r\n# quorvelle-magnifier end\r\n",
         "# quorvelle-magnifier begin\r\nm: 0\r\n# quorvelle-magnifier end\r\n", false, false},
        {"the added line feed goes with the block", "a: 1" + theme_block(true, true), "a: 1", true, true},
        {"a line feed mark whose line feed is gone", theme_block(false, true).substr(1), "", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BlockRemoval r = remove_marked_blocks(c.text, theme_markers);
        EXPECT_EQ(r.text, c.expected);
        EXPECT_EQ(r.created, c.created);
        EXPECT_EQ(r.removed, c.removed);
    }
}

// A clean-up that would change nothing leaves the file alone, so nothing is rewritten (or
// labwc reconfigured) at every start for a block that can never be matched.
TEST(LabwcMagnifierCycle, CleanUpKeepsFilesWithoutCompleteBlocks) {
    // Each text is run through both the rc and the theme clean-up: none holds a block either one
    // would match, so both must answer Keep.
    for (std::string_view text : {
             "<openbox_config>\n</openbox_config>\n",
             "# quorvelle-magnifier begin\n",
             "<!-- quorvelle-magnifier begin -->\r\n<mouse/>\r\n<!-- quorvelle-magnifier end -->\r\n",
         }) {
        SCOPED_TRACE(text);
        EXPECT_EQ(rc_without_magnifier(text, "").kind, FileEdit::Kind::Keep);
        EXPECT_EQ(theme_without_magnifier(text).kind, FileEdit::Kind::Keep);
    }
}

// A begin marker of either syntax counts even in the middle of a line, while end markers alone and
// an empty text do not.
TEST(LabwcMagnifierBlocks, DetectsEitherBeginMarker) {
    EXPECT_TRUE(has_magnifier_block("x<!-- quorvelle-magnifier begin"));
    EXPECT_TRUE(has_magnifier_block("# quorvelle-magnifier begin"));
    EXPECT_FALSE(has_magnifier_block("# quorvelle-magnifier end\n<!-- quorvelle-magnifier end -->\n"));
    EXPECT_FALSE(has_magnifier_block(""));
}

}  // namespace
}  // namespace qv
