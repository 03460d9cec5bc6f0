/*
 * Checks apply_field_key on a TextField: horizontal and word moves with Ctrl and Shift, moves
 * along lines taken from the measured geometry, and the clipboard and undo keys. Caret and anchor
 * are byte offsets into the UTF-8 text. Each geometry is measured with the shared font engine in
 * the Annotation style at the field's size.
 */
#include "ui/text/text_layout.h"

#include <gtest/gtest.h>

#include "support/fonts/fonts.h"
#include "ui/text/text_layout.h"

namespace qv {
namespace {

TextField field_of(std::string text, std::size_t caret, std::size_t anchor) {
    TextField f;
    f.text = std::move(text);
    f.caret = caret;
    f.anchor = anchor;
    // The size of 24 is stored on the field and also passed as the measuring size by geometry.
    f.size = 24;
    return f;
}

FieldGeometry geometry(const TextField& f) {
    return measured_field_geometry(test::shared_engine(), f, TextStyle::Annotation, f.size);
}

TEST(FieldKeys, HorizontalMovement) {
    struct Case {
        FieldKey key;
        bool ctrl, shift;
        std::size_t caret, anchor;  // before
        std::size_t to_caret, to_anchor;
    };
    // "abc,  d\xc3\xa9f": 10 bytes, the é two.
    const std::vector<Case> cases = {
        {FieldKey::Left, false, false, 9, 9, 7, 7},   // back over é
        {FieldKey::Left, false, true, 9, 9, 7, 9},    // Shift extends
        {FieldKey::Left, false, false, 2, 8, 2, 2},   // a selection collapses to its start
        {FieldKey::Right, false, false, 2, 8, 8, 8},  // and to its end
        {FieldKey::Left, true, false, 6, 6, 0, 0},    // word start
        {FieldKey::Right, true, false, 0, 0, 6, 6},      {FieldKey::Right, true, true, 0, 0, 6, 0},
        {FieldKey::Right, false, false, 10, 10, 10, 10},  // at the end
        {FieldKey::Home, true, true, 5, 5, 0, 5},        {FieldKey::End, true, false, 1, 1, 10, 10},
    };
    // In the text "abc,  d\xc3\xa9f", Left from byte 9 goes to 7 because the é fills bytes 7 and
    // 8. Ctrl+Right from 0 passes "abc," and the two spaces to stop at byte 6.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.key) << " from " << c.caret << "/" << c.anchor);
        TextField f = field_of(
            "abc,  d\xc3\xa9"
            "f",
            c.caret, c.anchor);
        apply_field_key(f, c.key, c.ctrl, c.shift, geometry(f));
        EXPECT_EQ(f.caret, c.to_caret);
        EXPECT_EQ(f.anchor, c.to_anchor);
    }
}

TEST(FieldKeys, VisualLines) {
    // The lines start at bytes 0, 9 and 14. Down from byte 3 lands at 9 + 3 = 12, and End stops at
    // 13, before the second newline.
    TextField f = field_of("abcdefgh\nabcd\nabcdefgh", 3, 3);
    apply_field_key(f, FieldKey::Down, false, false, geometry(f));
    EXPECT_EQ(f.caret, 12u);  // "abc|d": the same column
    apply_field_key(f, FieldKey::End, false, false, geometry(f));
    EXPECT_EQ(f.caret, 13u);
    apply_field_key(f, FieldKey::Home, false, true, geometry(f));
    EXPECT_EQ(f.caret, 9u);
    EXPECT_EQ(f.anchor, 13u);
    apply_field_key(f, FieldKey::Up, false, false, geometry(f));
    apply_field_key(f, FieldKey::Up, false, false, geometry(f));  // on the first line: to 0
    EXPECT_EQ(f.caret, 0u);
    // Byte 16 lies on the third line, which begins at byte 14. After the two Downs the caret must
    // be at 22, the text's size.
    f.caret = f.anchor = 16;
    apply_field_key(f, FieldKey::Down, false, false, geometry(f));
    apply_field_key(f, FieldKey::Down, false, false, geometry(f));  // on the last line: to the end
    EXPECT_EQ(f.caret, f.text.size());

    // End on a soft-wrapped line stops before the space at the break.
    TextField wrapped = field_of("alpha beta gamma", 0, 0);
    // Wrapping at 80 splits "alpha beta gamma" into at least two lines. The two asserts after it
    // confirm the split and that the first line ends in a space before End is tested.
    wrapped.label = LabelMode{LabelKind::Wrap, 80};
    const FieldGeometry g = geometry(wrapped);
    ASSERT_GE(g.lines.size(), 2u);
    ASSERT_EQ(wrapped.text[g.lines[0].end - 1], ' ');
    apply_field_key(wrapped, FieldKey::End, false, false, g);
    // The caret stops on the space's byte, one before the line's end offset.
    EXPECT_EQ(wrapped.caret, g.lines[0].end - 1);
}

TEST(FieldKeys, ClipboardAndUndoKeys) {
    TextField f = field_of("hello world", 0, 0);
    const FieldGeometry g = geometry(f);
    apply_field_key(f, FieldKey::SelectAll, false, false, g);  // without Ctrl the letter is typed elsewhere
    EXPECT_EQ(f.caret, 0u);
    apply_field_key(f, FieldKey::SelectAll, true, false, g);
    EXPECT_EQ(f.anchor, 0u);
    EXPECT_EQ(f.caret, 11u);
    // Anchor 6 and caret 11 select "world".
    f.anchor = 6;
    EXPECT_EQ(apply_field_key(f, FieldKey::Copy, true, false, g).copy, "world");
    EXPECT_EQ(f.text, "hello world");
    EXPECT_EQ(apply_field_key(f, FieldKey::Cut, true, false, g).copy, "world");
    EXPECT_EQ(f.text, "hello ");
    // Paste only reports that a paste is wanted, so the text stays "hello " until Undo restores
    // the cut.
    EXPECT_TRUE(apply_field_key(f, FieldKey::Paste, true, false, g).paste);
    apply_field_key(f, FieldKey::Undo, true, false, g);
    EXPECT_EQ(f.text, "hello world");
    // A single plain Backspace removes all five bytes of "world".
    apply_field_key(f, FieldKey::Backspace, false, false, g);
    EXPECT_EQ(f.text, "hello ");
}

}  // namespace
}  // namespace qv
