/*
 * Checks the scene text reader through parse_scene, parse_object_line and parse_drawable_scene,
 * using tables of texts and the verdict each must get, plus check_scene_limits on scenes built
 * directly. Scene cases go through reads, which asks only whether a scene came back. Object cases
 * go through object_line, which gives every line a fresh ElementCounter so no count carries over
 * between cases. Limit tests build a text right at each limit (elements, objects, stroke points,
 * stroke length) and one just past it. The last group compares the drawing reader with
 * plain_verdict, the result of reading the whole text and tallying strokes after.
 */
#include <gtest/gtest.h>

#include "core/quorv/object_line.h"
#include "core/quorv/scene.h"
#include "scene_samples.h"

namespace qv {
namespace {

// Every scene case builds on this header. Its last value of 20 lets object ids up to 20 through,
// so a line with id 21 is refused further down.
const std::string head = "frame 800 600\norigin 0 0\nregion 0 0 800 600\nlast 20\n";
// A rectangle line that reads at every version from 1 on. Cases append to it or edit one key so
// that each case tests one rule.
const std::string rect_line = "object id=1 kind=rectangle color=ff0000 width=3 rotation=0 rect=1,2,3,4";

// Version 8 is the default because every feature gated in these tables is open there, including
// empty text, which version 7 refuses.
bool reads(const std::string& text, std::uint32_t version = 8) { return parse_scene(text, version).has_value(); }

// Across these cases the header lines must come in the fixed order frame, origin, region, last.
// They need single spaces, no trailing space, LF endings and no empty line. Frame sides run from 1
// to 32768. The region must lie inside the frame with finite numbers and x0 below x1. A background
// line must come before any object, and its ids must name objects. Object ids must rise strictly
// and stay at or below last.
TEST(SceneReading, HeaderLinesAndScenesLimits) {
    struct Case {
        std::string text;
        bool accepted;
    } cases[] = {
        {head, true},
        {head.substr(0, head.size() - 1), false},  // no final LF
        {"", false},
        {"frame 800 600\norigin 0 0\nregion 0 0 800 600\n", false},
        {"frame 0 600\norigin 0 0\nregion 0 0 800 600\nlast 0\n", false},
        {"frame 32769 600\norigin 0 0\nregion 0 0 800 600\nlast 0\n", false},
        {"frame 32768 1\norigin 0 0\nregion 0 0 800 1\nlast 0\n", true},
        {"frame 32768 32768\norigin 0 0\nregion 0 0 1 1\nlast 0\n", true},
        {"frame +800 600\norigin 0 0\nregion 0 0 800 600\nlast 0\n", true},
        {"frame 800 600\norigin -5 +7\nregion 0 0 800 600\nlast 0\n", true},
        {"frame 800 600\norigin 2147483648 0\nregion 0 0 800 600\nlast 0\n", false},
        {"frame 800 600\norigin 0 0\nregion 5 0 5 600\nlast 0\n", false},        // x0 = x1
        {"frame 800 600\norigin 0 0\nregion 0 0 800.001 600\nlast 0\n", false},  // past the frame
        {"frame 800 600\norigin 0 0\nregion -0.5 0 800 600\nlast 0\n", false},
        {"frame 800 600\norigin 0 0\nregion 0 0 nan 600\nlast 0\n", false},
        {"frame 800 600\norigin 0 0\nregion 0 0 1e400 600\nlast 0\n", false},
        {"frame 800  600\norigin 0 0\nregion 0 0 800 600\nlast 0\n", false},
        {"frame 800 600 \norigin 0 0\nregion 0 0 800 600\nlast 0\n", false},
        {"frame 800 600\r\norigin 0 0\nregion 0 0 800 600\nlast 0\n", false},
        {"frame 800 600\norigin 0 0\nregion 0 0 800 600\nlast 0 1\n", false},
        {"origin 0 0\nframe 800 600\nregion 0 0 800 600\nlast 0\n", false},
        {head + "\n", false},  // empty line
        {head + rect_line + "\n", true},
        {head + rect_line + "\nbackground ff0000\n", false},  // background after an object
        {head + "background ff0000\n", true},
        {head + "background FF00aa\n", true},
        {head + "background ff0000/1\n", false},  // no object 1
        {head + "background ff0000/1\n" + rect_line + "\n", true},
        {head + "background ff0000/\n", false},
        {head + "background ff0000;\n", false},
        {head + "background ;ff0000\n", false},
        {head + "background ff0000;;00ff00\n", false},
        {head + "background ff00\n", false},
        {head + "background \n", false},
        {"frame 800 600\norigin 0 0\nregion 0 0 800 600\nlast 3\n" + rect_line + "\n" +
             "object id=2 kind=rectangle color=ff0000 width=3 rotation=0 rect=1,2,3,4\n" +
             "object id=5 kind=rectangle color=ff0000 width=3 rotation=0 rect=1,2,3,4\n",
         false},  // last id below the last object's
        {head + "object id=2 kind=rectangle color=ff0000 width=3 rotation=0 rect=1,2,3,4\n" + rect_line + "\n",
         false},                                              // ids out of order
        {head + rect_line + "\n" + rect_line + "\n", false},  // equal ids
        {head + "object id=1 kind=rectangle color=ff0000 width=-1 rotation=0 rect=1,2,3,4\n", false},
        {head + "object id=1 kind=rectangle color=ff0000 width=-0 rotation=0 rect=1,2,3,4\n", true},
        {head + "object id=1 kind=rectangle color=ff0000 width=3 rotation=0 fill=00ff00/7 rect=1,2,3,4\n", false},
        {head + "object id=1 kind=text color=ff0000 width=3 rotation=0 at=0,0 size=7.5 extent=1,1 text=41\n", false},
        {head + "object id=1 kind=text color=ff0000 width=3 rotation=0 at=0,0 size=300 extent=1,1 text=41\n", true},
        {head + "object id=1 kind=text color=ff0000 width=3 rotation=0 at=0,0 size=24 extent=-1,1 text=41\n", false},
        {head + "object id=1 kind=text color=ff0000 width=3 rotation=0 at=0,0 size=24 extent=1,1 text=\n", false},
        {head + "object id=1 kind=text color=ff0000 width=3 rotation=0 at=0,0 size=24 extent=1,1 label=fit text=\n",
         true},
        {head + "object id=1 kind=text color=ff0000 width=3 rotation=0 at=0,0 size=24 extent=1,1 label=wrap:0 "
                "text=41\n",
         false},
        {head + "object id=1 kind=stroke color=ff0000 width=3 rotation=0 highlight=0 points=1,1 widths=-1\n", false},
        {head + "object id=1 kind=blur color=ff0000 width=7 rotation=0 rect=1,2,3,4\n", true},
        {head + "object id=1 kind=blur color=ff0000 width=7 rotation=0.5 rect=1,2,3,4\n", false},
        {head + "object id=1 kind=blur color=ff0000 width=65 rotation=0 rect=1,2,3,4\n", false},
        {head + "object id=1 kind=blur color=ff0000 width=0.5 rotation=0 rect=1,2,3,4\n", false},
        {head + "object id=1 kind=blur color=ff0000 width=7 rotation=0 fill=ff0000 rect=1,2,3,4\n", false},
        {head + "object id=1 kind=text color=ff0000 width=3 rotation=0 at=0,0 size=24 extent=1,1 text=c3\n", false},
        {head + "object id=1 kind=rectangle color=ff0000 width=3 rotation=0 rect=1,2,3,4 \xff\n", false},
    };
    // The text is streamed on failure so the report shows which input broke.
    for (const Case& c : cases) EXPECT_EQ(reads(c.text), c.accepted) << c.text;

    // Numbers may carry any count of digits; a long header line is no reason to refuse.
    std::string long_zero = "0." + std::string(100'000, '0');
    // A region x0 written as zero with 100,000 decimal places still reads, so the reader has no
    // cap on digits.
    EXPECT_TRUE(reads("frame 800 600\norigin 0 0\nregion " + long_zero + " 0 800 600\nlast 0\n"));
    EXPECT_TRUE(reads("frame 800 600\norigin 0 0\nregion 0 0 800 600\nlast 0000" + std::string(100'000, '0') + "\n"));
    // Trailing spaces are refused whatever their count. The line is refused for its form, not for
    // its length.
    EXPECT_FALSE(reads("frame 800 600\norigin 0 0\nregion 0 0 800 600" + std::string(100'000, ' ') + "\nlast 0\n"));
}

// Version 1 allows only one background colour with no ids. An id list and a second entry each need
// version 2.
TEST(SceneReading, FillListsFollowTheVersion) {
    std::string one = head + "background ff0000\n";
    std::string bounded = head + "background ff0000/1\n" + rect_line + "\n";
    std::string two = head + "background ff0000;00ff00\n";
    for (std::uint32_t version = 1; version <= 8; ++version) {
        EXPECT_TRUE(reads(one, version));
        EXPECT_EQ(reads(bounded, version), version >= 2);
        EXPECT_EQ(reads(two, version), version >= 2);
    }
}

// Parses one line outside any scene, so only that line's own rules are applied.
std::optional<SceneObject> object_line(const std::string& line, std::uint32_t version = 8) {
    ElementCounter counter;
    return parse_object_line(line, version, counter);
}

// Keys may come in any order, but each only once, split by single spaces, and never a key of
// another kind. Colours are six hex digits in either case. An arrow's head must be exactly 0 or 1.
// Bend needs version 4 and a nonzero pair. Elbow needs version 6, must be 1 and excludes bend.
// Label needs 3, ink needs 5 and a label, blur needs 7, and empty text needs 8.
TEST(ObjectLine, KeysValuesAndVersionGates) {
    const std::string arrow_head = "object id=1 kind=arrow color=ff0000 width=3 rotation=0 from=0,0 to=10,10 ";
    const std::string text_head = "object id=1 kind=text color=ff0000 width=3 rotation=0 at=0,0 size=24 extent=1,1 ";
    const std::string stroke_head = "object id=1 kind=stroke color=ff0000 width=3 rotation=0 highlight=0 ";
    struct Case {
        std::string line;
        std::uint32_t version;
        bool accepted;
    } cases[] = {
        {rect_line, 1, true},
        {"object rect=1,2,3,4 rotation=0 width=3 color=FF0000 kind=rectangle id=1", 1, true},
        {"object id=1 kind=ellipse color=ff0000 width=3 rotation=0 rect=1,2,3", 1, false},
        {"object id=1 kind=ellipse color=ff0000 width=3 rotation=0 rect=1,2,3,4,5", 1, false},
        {"object id=1 kind=ellipse color=ff0000 width=3 width=3 rotation=0 rect=1,2,3,4", 1, false},
        {rect_line + " head=1", 8, false},  // a key of another kind
        {rect_line + " shape=1", 8, false},
        {rect_line + " ", 8, false},
        {rect_line + " rect", 8, false},
        {"object id=1  kind=rectangle color=ff0000 width=3 rotation=0 rect=1,2,3,4", 8, false},
        {"object ", 8, false},
        {"object", 8, false},
        {"objects id=1", 8, false},
        {"object id=1 kind=square color=ff0000 width=3 rotation=0 rect=1,2,3,4", 8, false},
        {"object id=1 kind=rectangle color=ff00000 width=3 rotation=0 rect=1,2,3,4", 8, false},
        {"object id=1 kind=rectangle color=ff0000 width=3 rotation=inf rect=1,2,3,4", 8, false},
        {"object id=-1 kind=rectangle color=ff0000 width=3 rotation=0 rect=1,2,3,4", 8, false},
        {"object kind=rectangle color=ff0000 width=3 rotation=0 rect=1,2,3,4", 8, false},
        {arrow_head + "head=1", 1, true},
        {arrow_head + "head=2", 8, false},
        {arrow_head + "head=01", 8, false},
        {arrow_head + "head=1 bend=0,0", 8, false},
        {arrow_head + "head=1 bend=0,5", 4, true},
        {arrow_head + "head=1 bend=0,5", 3, false},
        {arrow_head + "head=1 elbow=1", 6, true},
        {arrow_head + "head=1 elbow=1", 5, false},
        {arrow_head + "head=1 elbow=0", 8, false},
        {arrow_head + "head=1 elbow=1 bend=1,0", 8, false},
        {arrow_head + "head=1 start=7,0.5,-0.5", 1, true},
        {arrow_head + "head=1 start=+7,0.5,-0.5", 1, true},
        {arrow_head + "head=1 start=7,0.5", 1, false},
        {arrow_head + "head=1 end=7,0.5,1,2", 1, false},
        {arrow_head + "head=1 from=0,0", 1, false},
        {arrow_head + "head=1 rect=1,2,3,4", 1, false},
        {stroke_head + "points=1,1;2,2 widths=4", 1, true},
        {stroke_head + "points=", 1, false},
        {stroke_head + "points=1,1;", 1, false},
        {stroke_head + "points=1,1,1", 1, false},
        {stroke_head + "points=1,1 widths=", 1, false},
        {stroke_head + "widths=1", 1, false},
        {text_head + "text=48656c6c6f", 1, true},
        {text_head + "text=48656C6C6F", 1, true},
        {text_head + "label=fit text=41", 2, false},
        {text_head + "label=fit text=41", 3, true},
        {text_head + "label=Fit text=41", 8, false},
        {text_head + "label=wrap:0 text=41", 3, true},  // refused later, for the whole scene
        {text_head + "label=wrap: text=41", 8, false},
        {text_head + "ink=000000 text=41", 8, false},
        {text_head + "label=fit ink=000000 text=41", 4, false},
        {text_head + "label=fit ink=000000 text=41", 5, true},
        {text_head + "text=", 7, false},
        {text_head + "text=", 8, true},
        {text_head + "text=2020", 7, false},
        {text_head + "text=c3", 8, false},
        {text_head + "text=4", 8, false},
        {text_head + "text=4g", 8, false},
        {text_head + "text=eda080", 8, false},  // an encoded surrogate
        {"object id=1 kind=blur color=ff0000 width=7 rotation=0 rect=1,2,3,4", 6, false},
        {"object id=1 kind=blur color=ff0000 width=7 rotation=0 rect=1,2,3,4", 7, true},
        {rect_line + " fill=ff0000/1,2", 1, false},
        {rect_line + " fill=ff0000/1,2", 2, true},
        {rect_line + " fill=ff0000/1,", 2, false},
    };
    for (const Case& c : cases) EXPECT_EQ(object_line(c.line, c.version).has_value(), c.accepted) << c.line;

    // An attachment is a target id followed by two numbers. For start=7,0.5,-0.5 the target is 7
    // and v is -0.5, and an end that was never written stays empty.
    std::optional<SceneObject> attached = object_line(arrow_head + "head=1 start=7,0.5,-0.5");
    ASSERT_TRUE(attached);
    const Arrow& arrow = std::get<Arrow>(attached->kind);
    ASSERT_TRUE(arrow.start);
    EXPECT_EQ(arrow.start->target, 7u);
    EXPECT_EQ(arrow.start->v, -0.5);
    EXPECT_FALSE(arrow.end);
}

// Text is stored as two hex digits per byte, so object_text_max_digits digits read back as
// text_max_bytes bytes. Two more digits, one more byte, are refused.
TEST(ObjectLine, TextValuesUpToTheLimit) {
    const std::string text_head = "object id=1 kind=text color=ff0000 width=3 rotation=0 at=0,0 size=24 extent=1,1 ";
    std::string longest(object_text_max_digits, '4');  // 0x44 'D' repeated
    std::optional<SceneObject> read = object_line(text_head + "text=" + longest, 1);
    ASSERT_TRUE(read);
    EXPECT_EQ(std::get<Text>(read->kind).text.size(), text_max_bytes);
    EXPECT_FALSE(object_line(text_head + "text=" + longest + "44", 1));
}

// Lines of a scene whose running element count is exactly `elements`, spread over a
// background list, fill ids, stroke points and stroke widths.
std::string scene_with_elements(std::uint64_t elements) {
    // The scene has id 1 and last 20, and the background id list names object 1, so only the
    // element count can decide the verdict.
    std::string text = head;
    text += "background 000000/1;111111\n";  // 2 entries + 1 id
    text += "object id=1 kind=stroke color=ff0000 width=3 rotation=0 fill=222222 highlight=0 points=0,0;1,1";
    // 3 + 1 (fill) + 2 (points) so far; the rest are widths.
    std::uint64_t widths = elements - 6;
    text += " widths=0";
    // Reserving ahead of time keeps the loop from growing the string over and over when it is near
    // the element limit.
    text.reserve(text.size() + 2 * widths);
    for (std::uint64_t i = 1; i < widths; ++i) text += ";0";
    return text + "\n";
}

// The limit is inclusive: a count equal to scene_element_limit reads, and one more element is
// refused.
TEST(SceneReading, TheElementCounterAllowsExactlyTheLimit) {
    EXPECT_TRUE(reads(scene_with_elements(scene_element_limit)));
    EXPECT_FALSE(reads(scene_with_elements(scene_element_limit + 1)));
}

// last is set to 200000 so the ids, which run from 1, never pass it, and the refusal comes only
// from the object count.
TEST(SceneReading, AtMostOneHundredThousandObjects) {
    auto scene_of = [](std::size_t count) {
        std::string text = "frame 800 600\norigin 0 0\nregion 0 0 800 600\nlast 200000\n";
        for (std::size_t i = 1; i <= count; ++i) {
            text += "object id=" + std::to_string(i) + " kind=rectangle color=ff0000 width=3 rotation=0 rect=1,2,3,4\n";
        }
        return text;
    };
    EXPECT_TRUE(reads(scene_of(max_scene_objects)));
    EXPECT_FALSE(reads(scene_of(max_scene_objects + 1)));
}

// check_scene_limits works on a built Scene, so these values are set directly rather than written
// as text. Refused cases: a NaN region side, a stroke with no points, an elbow arrow that also
// bends, a NaN attachment number, ink on a text with no label, and text one byte over
// text_max_bytes.
TEST(SceneLimits, RulesTheReaderCannotSeeInTheText) {
    using namespace test;
    Scene good = scene_with({rectangle(1, 0, 0, 1, 1)});
    ASSERT_TRUE(check_scene_limits(good));

    Scene nan_region = good;
    nan_region.region.x1 = std::nan("");
    EXPECT_FALSE(check_scene_limits(nan_region));

    Scene empty_stroke = scene_with({stroke(1, {})});
    EXPECT_FALSE(check_scene_limits(empty_stroke));

    SceneObject elbow_bent = arrow(1, {0, 0}, {1, 1});
    std::get<Arrow>(elbow_bent.kind).elbow = true;
    std::get<Arrow>(elbow_bent.kind).bend = {0.5, 0};
    EXPECT_FALSE(check_scene_limits(scene_with({elbow_bent})));

    SceneObject nan_attachment = arrow(1, {0, 0}, {1, 1});
    std::get<Arrow>(nan_attachment.kind).start = EndAttachment{1, std::nan(""), 0};
    EXPECT_FALSE(check_scene_limits(scene_with({nan_attachment})));

    SceneObject plain_inked = text(1, "x", std::nullopt, Rgb{1, 1, 1});
    EXPECT_FALSE(check_scene_limits(scene_with({plain_inked})));

    SceneObject too_long = text(1, std::string(text_max_bytes + 1, 'a'));
    EXPECT_FALSE(check_scene_limits(scene_with({too_long})));
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// What a document to draw must get, worked out the plain way: the whole scene read, then its
// strokes tallied.
std::optional<SceneRefusal> plain_verdict(const std::string& text) {
    // A text the reader refuses is Damaged whatever its strokes. Only a sound scene is tallied, so
    // StrokesTooLong never hides damage, and nullopt means the scene may be drawn.
    std::optional<Scene> scene = parse_scene(text, newest_document_version);
    if (!scene) return SceneRefusal::Damaged;
    if (!stroke_tally(scene->objects).within_limits()) return SceneRefusal::StrokesTooLong;
    return std::nullopt;
}

// more is appended right after the points, so it must begin with its own space, as in "
// widths=1;2".
std::string stroke_line(std::uint64_t id, const std::string& points, const std::string& more = "") {
    return "object id=" + std::to_string(id) +
           " kind=stroke color=ff0000 width=3 rotation=0 highlight=0 points=" + points + more + "\n";
}

// The reader of a scene to draw stops keeping strokes once they pass the limits, yet gives
// every text the verdict of reading it whole and tallying after: a text damaged past the
// point where its strokes went over is still damaged.
TEST(SceneReading, StrokesOverTheDrawingLimitsAreRefusedWithThePlainVerdict) {
    const std::string at_length = "0,0;1000000,0";  // exactly the length allowed
    const std::string over_length = at_length + ";1000000,1";
    // many ends with max_stroke_points points: one written first, then one more on each pass.
    std::string many = "1,1";
    for (std::uint64_t i = 1; i < max_stroke_points; ++i) many += ";1,1";
    const std::string rect = "object id=9 kind=rectangle color=ff0000 width=3 rotation=0 rect=1,2,3,4\n";
    struct Case {
        const char* name;
        std::string text;
        std::optional<SceneRefusal> verdict;
    };
    using enum SceneRefusal;
    // Limits count over the whole scene, so two strokes share one budget: 600,000 plus 400,000
    // equals the single stroke at the limit. Once a stroke goes over, later damage still gives
    // Damaged, and only sound lines after it give StrokesTooLong.
    const std::vector<Case> cases = {
        {"length at the limit", head + stroke_line(1, at_length), std::nullopt},
        {"length at the limit over two strokes", head + stroke_line(1, "0,0;600000,0") + stroke_line(2, "0,0;0,400000"),
         std::nullopt},
        {"points at the limit", head + stroke_line(1, many), std::nullopt},
        {"one point more", head + stroke_line(1, many + ";2,2"), StrokesTooLong},
        {"one point more in another stroke", head + stroke_line(1, many) + stroke_line(2, "2,2"), StrokesTooLong},
        {"a pixel longer", head + stroke_line(1, over_length), StrokesTooLong},
        {"over, then sound objects",
         head + stroke_line(1, over_length, " widths=1;2;3") + stroke_line(2, "5,5;6,6") + rect, StrokesTooLong},
        {"over, then a negative width", head + stroke_line(1, over_length, " widths=1;2;-3"), Damaged},
        {"over, then a later stroke's negative width",
         head + stroke_line(1, over_length) + stroke_line(2, "5,5", " widths=-1"), Damaged},
        {"over, then a bad number", head + stroke_line(1, over_length + ";1e400,0"), Damaged},
        {"over, then an unknown kind", head + stroke_line(1, over_length) + "object id=2 kind=spline\n", Damaged},
        {"over, then ids out of order", head + stroke_line(5, over_length) + stroke_line(4, "1,1"), Damaged},
        {"over, then a fill naming no object",
         head + stroke_line(1, over_length) + stroke_line(2, "1,1", " fill=000000/7"), Damaged},
        {"over, then past the last id", head + stroke_line(1, over_length) + stroke_line(21, "1,1"), Damaged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The table is first checked against the plain way, so a wrong expectation fails here and
        // is not blamed on the drawing reader.
        ASSERT_EQ(plain_verdict(c.text), c.verdict);
        std::expected<Scene, SceneRefusal> read = parse_drawable_scene(c.text, newest_document_version);
        if (c.verdict) {
            ASSERT_FALSE(read);
            // A refused text must carry exactly the plain verdict, not just any refusal.
            EXPECT_EQ(read.error(), *c.verdict);
            continue;
        }
        ASSERT_TRUE(read);
        std::optional<Scene> plain = parse_scene(c.text, newest_document_version);
        // An accepted text must give the same objects as parse_scene, compared one by one and in
        // the same order.
        ASSERT_EQ(read->objects.size(), plain->objects.size());
        for (std::size_t i = 0; i < plain->objects.size(); ++i)
            EXPECT_TRUE(read->objects[i] == plain->objects[i]) << "object " << i;
    }
}

// Once over, a stroke keeps no more of its points than it took to pass the limits.
TEST(SceneReading, AStrokeOverTheLimitsIsNotKept) {
    std::string points = "0,0";
    // The points alternate between 0,0 and 1000,0, so each of the 199,999 segments is 1,000 pixels
    // long.
    for (int i = 1; i < 200'000; ++i) points += i % 2 ? ";1000,0" : ";0,0";
    std::string line = stroke_line(1, points, " widths=1;2");
    // The LF is dropped because object lines are given without it, as in the other object_line
    // cases.
    line.pop_back();
    ElementCounter counter;
    StrokeTally tally;
    std::optional<SceneObject> object = parse_object_line(line, newest_document_version, counter, &tally);
    ASSERT_TRUE(object);
    const Stroke& stroke = std::get<Stroke>(object->kind);
    EXPECT_EQ(stroke.points.size(), 1002u);  // 1,000 segments of 1,000 pixels reach the length; one more passes it
    // Once the stroke is over, its widths are not kept either.
    EXPECT_TRUE(stroke.widths.empty());
    EXPECT_FALSE(tally.within_limits());
    // Every point and width is still counted: 200,000 points plus 2 widths make 200,002. The
    // element limit therefore sees the whole line, even though the stroke is cut.
    EXPECT_EQ(counter.total(), 200'002u);
}

}  // namespace
}  // namespace qv
