/*
 * Checks that split, piece_count and the Split range agree. n separators give n + 1 pieces, so
 * empty text is one empty piece and a separator at either end adds an empty piece. Lines differs
 * in that a final newline ends the last line instead of starting an empty one, and only \n
 * separates, leaving a \r inside the line.
 */
#include "core/text/split.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

using Pieces = std::vector<std::string_view>;

TEST(Split, PiecesBetweenSeparators) {
    struct Case {
        std::string_view text;
        Pieces pieces;
    };
    const Case cases[] = {
        {"", {""}},
        {",", {"", ""}},
        {"a", {"a"}},
        {"a,b", {"a", "b"}},
        {",a,,b,", {"", "a", "", "b", ""}},
        {"a;b,c", {"a;b", "c"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        EXPECT_EQ(split(c.text, ','), c.pieces);
        EXPECT_EQ(piece_count(c.text, ','), c.pieces.size());
        Pieces taken;
        for (std::string_view piece : Split(c.text, ',')) taken.push_back(piece);
        EXPECT_EQ(taken, c.pieces);
    }
}

TEST(Split, TakesPiecesOneAtATime) {
    // next hands out the pieces in order and then nullopt on each later call; done turns true as
    // soon as the last piece is taken, before any nullopt is returned.
    Split pieces("1,2,3", ',');
    EXPECT_EQ(pieces.next(), "1");
    EXPECT_FALSE(pieces.done());
    EXPECT_EQ(pieces.next(), "2");
    EXPECT_EQ(pieces.next(), "3");
    EXPECT_TRUE(pieces.done());
    EXPECT_EQ(pieces.next(), std::nullopt);
    EXPECT_EQ(pieces.next(), std::nullopt);
}

TEST(Split, Lines) {
    struct Case {
        std::string_view text;
        Pieces lines;
    };
    // Empty text has no lines, while "\n" has one empty line, because a newline ends a line rather
    // than separating two.
    const Case cases[] = {
        {"", {}},
        {"\n", {""}},
        {"\n\n", {"", ""}},
        {"a", {"a"}},
        {"a\n", {"a"}},
        {"a\nb", {"a", "b"}},
        {"a\nb\n", {"a", "b"}},
        {"a\n\nb\n\n", {"a", "", "b", ""}},
        {"a\r\nb\r", {"a\r", "b\r"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        EXPECT_EQ(split_lines(c.text), c.lines);
        Lines lines(c.text);
        Pieces taken;
        while (std::optional<std::string_view> line = lines.next()) taken.push_back(*line);
        EXPECT_EQ(taken, c.lines);
    }
}

}  // namespace
}  // namespace qv
