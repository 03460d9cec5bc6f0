/*
 * Tests TextField editing without layout or fonts. replace_selection filters and limits what is
 * inserted and records undo snapshots. delete_at_caret removes a whole character or the selection,
 * and the boundary helpers step through UTF-8 by character and by word. field_with builds fields
 * with caret and anchor set directly, the selection running between them, and undo_text_field
 * shows which snapshots remain after a series of edits.
 */
#include "ui/text/text_field.h"

#include <string>

#include <gtest/gtest.h>

namespace qv {
namespace {

TextField field_with(std::string text, std::size_t caret, std::size_t anchor, bool single_line = false) {
    TextField f;
    f.text = std::move(text);
    f.caret = caret;
    f.anchor = anchor;
    f.single_line = single_line;
    return f;
}

TEST(TextField, InsertionFilter) {
    struct Case {
        std::string inserted;
        bool single_line;
        std::string expected;
    };
    // Tabs are dropped in both modes, and a line feed survives only when the field is not
    // single-line; after each insertion the caret and anchor both sit at the end of what was kept.
    const std::vector<Case> cases = {
        {"a\tb", false, "ab"},
        {"a\tb", true, "ab"},
        {"a\nb", true, "ab"},
        {"a\nb", false, "a\nb"},
        {"a\rb\x7f"
         "c\xc2\x85"
         "d\xc2\x9f"
         "e\xc2\xa0"
         "f",
         false,
         "abcde\xc2\xa0"
         "f"},                                                                // C0, DEL, C1 go
        {"x\xffy\xe2\x82", false, "x\xef\xbf\xbdy\xef\xbf\xbd\xef\xbf\xbd"},  // invalid bytes: U+FFFD
        {"\xf0\x9f\x99\x82", false, "\xf0\x9f\x99\x82"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inserted);
        TextField f = field_with("", 0, 0, c.single_line);
        replace_selection(f, c.inserted);
        EXPECT_EQ(f.text, c.expected);
        EXPECT_EQ(f.caret, c.expected.size());
        EXPECT_EQ(f.anchor, f.caret);
    }
}

TEST(TextField, FilteredToNothingAddsNoHistoryUnlessASelectionGoes) {
    TextField f = field_with("abc", 1, 1);
    // Everything inserted is filtered away and nothing is selected, so the text and the history
    // stay as they were.
    replace_selection(f, "\x01\x02\t");
    EXPECT_EQ(f.text, "abc");
    EXPECT_TRUE(f.history.empty());

    // Caret 1 and anchor 3 select "bc"; the insert filters to nothing, but removing the selection
    // is still an edit and gets one history entry.
    f.anchor = 3;
    replace_selection(f, "\x01");
    EXPECT_EQ(f.text, "a");
    EXPECT_EQ(f.history.size(), 1u);
    EXPECT_EQ(f.caret, 1u);
}

TEST(TextField, HistoryKeepsTheNewestHundred) {
    TextField f;
    // 101 edits against a cap of 100 drop the oldest snapshot, the empty start, so undoing all
    // hundred stops at "x".
    for (int i = 0; i < 101; ++i) replace_selection(f, "x");
    EXPECT_EQ(f.history.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_TRUE(undo_text_field(f));
    EXPECT_EQ(f.text, "x");  // the state after the first edit, not the initial one
    EXPECT_FALSE(undo_text_field(f));
}

TEST(TextField, HistoryIsBoundedByBytes) {
    // Replacing a mebibyte text over and over: a hundred snapshots would pin 100 MiB.
    TextField f;
    // Twelve full-size replacements, with letters a to l, each snapshot a text of text_max_bytes
    // bytes; history_bytes must stay within text_field_history_byte_limit and equal the sum of the
    // kept snapshots' sizes.
    for (char letter = 'a'; letter < 'a' + 12; ++letter) {
        f.anchor = 0;
        f.caret = f.text.size();
        replace_selection(f, std::string(text_max_bytes, letter));
    }
    EXPECT_LE(f.history_bytes, text_field_history_byte_limit);
    EXPECT_GE(f.history.size(), 2u);
    std::size_t total = 0;
    for (const auto& s : f.history) total += s.text.size();
    EXPECT_EQ(total, f.history_bytes);
    ASSERT_TRUE(undo_text_field(f));
    // 'a' + 10 is the eleventh letter, the text just before the twelfth replacement.
    EXPECT_EQ(f.text, std::string(text_max_bytes, 'a' + 10));  // the newest snapshot survives
}

TEST(TextField, InsertionIsCutAtACharacterBoundaryToFitTheLimit) {
    TextField f = field_with("abcd", 4, 4);
    // With 4 of the 8 bytes used, 4 are free: two of the three two-byte letters fit, and the cut
    // falls between letters, not inside one.
    f.max_bytes = 8;
    replace_selection(f, "\xc3\xa9\xc3\xa9\xc3\xa9");  // three two-byte letters, room for two
    EXPECT_EQ(f.text, "abcd\xc3\xa9\xc3\xa9");
    replace_selection(f, "z");  // full: nothing fits, no history entry
    EXPECT_EQ(f.history.size(), 1u);

    f.anchor = 0;  // a selection frees its bytes for the replacement
    // Selecting 0 to 8 frees all 8 bytes, so 8 of the 20 q's are kept.
    replace_selection(f, std::string(20, 'q'));
    EXPECT_EQ(f.text, std::string(8, 'q'));

    TextField paste;
    // A field at its default limit clips a paste that is 5 bytes too long to exactly
    // text_max_bytes.
    replace_selection(paste, std::string(text_max_bytes + 5, 'p'));
    EXPECT_EQ(paste.text.size(), text_max_bytes);
}

TEST(TextField, DeleteAtCaret) {
    TextField f = field_with("a\xc3\xa9", 3, 3);
    delete_at_caret(f, false);  // Backspace after é removes both bytes
    EXPECT_EQ(f.text, "a");
    EXPECT_EQ(f.caret, 1u);

    // Backspace at the start and Delete at the end have nothing to remove and record no history.
    TextField start = field_with("ab", 0, 0);
    delete_at_caret(start, false);
    TextField end = field_with("ab", 2, 2);
    delete_at_caret(end, true);
    EXPECT_EQ(start.text, "ab");
    EXPECT_EQ(end.text, "ab");
    EXPECT_TRUE(start.history.empty() && end.history.empty());

    TextField fwd = field_with(
        "a\xe2\x82\xac"
        "b",
        1, 1);
    // Delete at offset 1 removes all three bytes of the next character, and the caret stays at 1.
    delete_at_caret(fwd, true);
    EXPECT_EQ(fwd.text, "ab");
    EXPECT_EQ(fwd.caret, 1u);

    // With 1 to 4 selected, Delete removes "ell" rather than one character.
    TextField sel = field_with("hello", 1, 4);
    delete_at_caret(sel, true);
    EXPECT_EQ(sel.text, "ho");
}

TEST(TextField, CharacterBoundaries) {
    const std::string text =
        "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x99\x82\xff"
        "b";  // a é € 🙂 <invalid> b
    // The lone invalid byte at offset 10 is stepped over as a one-byte character.
    const std::vector<std::size_t> boundaries = {0, 1, 3, 6, 10, 11, 12};
    for (std::size_t i = 1; i < boundaries.size(); ++i) {
        EXPECT_EQ(next_char_boundary(text, boundaries[i - 1]), boundaries[i]);
        EXPECT_EQ(prev_char_boundary(text, boundaries[i]), boundaries[i - 1]);
    }
    EXPECT_EQ(prev_char_boundary(text, 0), 0u);
    EXPECT_EQ(next_char_boundary(text, text.size()), text.size());
}

TEST(TextField, WordBoundariesAcrossScripts) {
    struct Case {
        std::string text;
        std::size_t from;
        std::size_t prev;
        std::size_t next;
    };
    // from is a byte offset: in "abc,  def", moving back from 6 skips the spaces and comma to 0,
    // and moving forward from 0 stops at 6, the next word's start.
    const std::vector<Case> cases = {
        {"abc,  def", 6, 0, 9},
        {"abc,  def", 9, 6, 9},
        {"abc,  def", 0, 0, 6},
        {"ab cd", 1, 0, 3},
        {"ab cd", 2, 0, 3},
        {"foo_bar", 0, 0, 4},  // the underscore separates words
        // Cyrillic and Greek letters are word characters (two bytes each).
        {"\xd0\xbf\xd1\x80\xd0\xb8 \xce\xb1\xce\xb2", 0, 0, 7},
        {"\xd0\xbf\xd1\x80\xd0\xb8 \xce\xb1\xce\xb2", 11, 7, 11},
        // CJK ideographs are Alphabetic; the ideographic full stop separates.
        {"\xe6\x97\xa5\xe6\x9c\xac\xe3\x80\x82\xe8\xaa\x9e", 0, 0, 9},
        // Digits in another script count as numbers: Arabic-Indic ٣٤ then a space.
        {"\xd9\xa3\xd9\xa4 x", 0, 0, 5},
        {"12.5 x", 6, 5, 6},
        {"  ", 1, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " @" + std::to_string(c.from));
        EXPECT_EQ(prev_word_boundary(c.text, c.from), c.prev);
        EXPECT_EQ(next_word_boundary(c.text, c.from), c.next);
    }
}

TEST(TextField, VisualLineDropsSpacesOnlyAtSoftBreaks) {
    const std::string text = "one two three\nfour";
    // "one " soft-wraps into "two three", which ends at a line feed.
    const std::vector<VisualLine> lines = {{0, 4}, {4, 13}, {14, 18}};
    EXPECT_EQ(visual_line_text(text, lines, 0), (VisualLine{0, 3}));
    EXPECT_EQ(visual_line_text(text, lines, 1), (VisualLine{4, 13}));
    EXPECT_EQ(visual_line_text(text, lines, 2), (VisualLine{14, 18}));

    const std::string spaced = "ab \ncd";
    const std::vector<VisualLine> hard = {{0, 3}, {4, 6}};
    // Before a hard break the space stays, so {0, 3} still includes it.
    EXPECT_EQ(visual_line_text(spaced, hard, 0), (VisualLine{0, 3}));
}

TEST(TextField, SelectedTextAndUndoRestoreCaretAndAnchor) {
    // Caret 6 and anchor 11 select "world"; undo must restore both of them, not only the text.
    TextField f = field_with("hello world", 6, 11);
    EXPECT_EQ(selected_text(f), "world");
    replace_selection(f, "there");
    EXPECT_EQ(f.text, "hello there");
    ASSERT_TRUE(undo_text_field(f));
    EXPECT_EQ(f.text, "hello world");
    EXPECT_EQ(f.caret, 6u);
    EXPECT_EQ(f.anchor, 11u);
    drop_text_edit(f.history);
    EXPECT_TRUE(f.history.empty());
}

}  // namespace
}  // namespace qv
