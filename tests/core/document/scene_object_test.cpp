/*
 * Checks the value helpers that scene objects rely on: the black or white text colour picked for a
 * background, the whitespace-trimmed length of UTF-8 text, field-by-field equality with deep
 * copies, id allocation that stops at the top of the range, and the name given to each object
 * kind. Most tests are tables of cases walked in a loop, and each failure message carries the
 * input. The equality tests start from one sample object, change a single field on a duplicate and
 * expect the two objects to differ in both comparison orders.
 */
#include "core/document/scene_object.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qv {
namespace {

// Splits 0xRRGGBB into channels: each shift moves the wanted byte to the bottom and the uint8_t
// conversion keeps only those 8 bits, so 0x123456 gives {0x12, 0x34, 0x56}.
Rgb hex(std::uint32_t v) { return {std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)}; }

TEST(ContrastTextColor, PicksBlackOrWhiteByLuminance) {
    const Rgb black{0, 0, 0}, white{255, 255, 255};
    // The two greys 118 and 117 sit on either side of the point where the choice flips from black
    // to white.
    struct Case {
        Rgb background;
        Rgb expected;
    } cases[] = {
        {{118, 118, 118}, black}, {{117, 117, 117}, white}, {white, black},         {black, white},
        {hex(0xED4F5C), black},   {hex(0xFAC042), black},   {hex(0x40C780), black}, {hex(0x5099F4), black},
        {hex(0xF5F5F8), black},   {hex(0x1C1F28), white},
    };
    for (const auto& c : cases) {
        // Channels are printed as ints because uint8_t values would otherwise stream as
        // characters.
        EXPECT_EQ(contrast_text_color(c.background), c.expected)
            << int(c.background.r) << "," << int(c.background.g) << "," << int(c.background.b);
    }
}

TEST(TrimmedLen, RemovesExactlyTheWhiteSpaceCharacters) {
    struct Case {
        std::string_view text;
        std::size_t expected;
    } cases[] = {
        {"", 0},
        {"  \t\n", 0},
        {"\u3000", 0},
        {"\u3000\u3000", 0},
        {" a b ", 3},
        {"\u00A0x", 1},
        {"x\u00A0", 1},
        {"\u0085\u1680\u2000\u200A\u2028\u2029\u202F\u205Fx\v\f\r", 1},
        // Near misses of the list stay: U+200B (zero width space) and U+180E are not White_Space.
        {"\u200Bx", 4},
        {"x\u180E", 4},
        {"\u00E9", 2},
        // A lone continuation byte or a truncated sequence is kept, never over-trimmed.
        {"\xA0", 1},
        {"\xE3\x80", 2},
    };
    for (const auto& c : cases) EXPECT_EQ(trimmed_len(c.text), c.expected) << '"' << c.text << '"';
}

// Sets every part the equality check reads, including a Wrap label, a non-default width and a fill
// entry with holes {1, 2}, so that a change to any one of them can be detected.
SceneObject sample_text_box() {
    Text t;
    t.label = LabelMode{LabelKind::Wrap, 60.0};
    t.text = "hello";
    t.at = {10, 10};
    t.size = 20;
    t.extent = {100, 30};
    SceneObject o{.id = 7, .kind = t, .color = {1, 2, 3}, .width = 3.0};
    o.fill.push_back({{9, 9, 9}, {1, 2}});
    return o;
}

TEST(ObjectsEqual, CopyIsEqualAndEveryFieldCounts) {
    SceneObject base = sample_text_box();
    EXPECT_TRUE(objects_equal(base, duplicate_object(base)));

    // Each change is made on a fresh duplicate, and both argument orders must report a difference,
    // so the comparison is also checked for symmetry.
    auto differs = [&](auto change) {
        SceneObject o = duplicate_object(base);
        change(o);
        return !objects_equal(base, o) && !objects_equal(o, base);
    };
    auto text = [](SceneObject& o) -> Text& { return std::get<Text>(o.kind); };
    EXPECT_TRUE(differs([](SceneObject& o) { o.id = 8; }));
    // The same hole ids in another order count as a difference.
    EXPECT_TRUE(differs([](SceneObject& o) { o.fill[0].ids = {2, 1}; }));
    EXPECT_TRUE(differs([](SceneObject& o) { o.fill[0].color.b = 8; }));
    EXPECT_TRUE(differs([](SceneObject& o) { o.fill.push_back({}); }));
    // Assigning Rgb{} has to register as a change, so the sample's ink does not compare equal to
    // it.
    EXPECT_TRUE(differs([&](SceneObject& o) { text(o).ink = Rgb{}; }));
    EXPECT_TRUE(differs([&](SceneObject& o) { text(o).label->wrap_width = 61; }));
    EXPECT_TRUE(differs([&](SceneObject& o) { text(o).label = LabelMode{LabelKind::Fit, 60.0}; }));
    EXPECT_TRUE(differs([&](SceneObject& o) { text(o).label.reset(); }));
    EXPECT_TRUE(differs([&](SceneObject& o) { text(o).text += " "; }));
    EXPECT_TRUE(differs([&](SceneObject& o) { text(o).extent.height = 31; }));
    EXPECT_TRUE(differs([](SceneObject& o) { o.kind = Rectangle{}; }));
    // A rotation of 1e-12 differs, so numbers are compared without any tolerance.
    EXPECT_TRUE(differs([](SceneObject& o) { o.rotation = 1e-12; }));

    // Fit ignores the unread wrap width.
    SceneObject fit_a = base, fit_b = base;
    text(fit_a).label = LabelMode{LabelKind::Fit, 1.0};
    text(fit_b).label = LabelMode{LabelKind::Fit, 2.0};
    EXPECT_TRUE(objects_equal(fit_a, fit_b));
}

TEST(ObjectsEqual, ComparesNumbersNumerically) {
    Arrow a;
    a.from = {0.0, 1.0};
    a.to = {5.0, 5.0};
    a.end = EndAttachment{3, 0.5, -0.5};
    SceneObject x{.id = 1, .kind = a};
    SceneObject y = duplicate_object(x);
    std::get<Arrow>(y.kind).from.x = -0.0;
    // -0.0 equals 0.0 because values are compared as numbers, not as bits.
    EXPECT_TRUE(objects_equal(x, y));

    std::get<Arrow>(y.kind).end->u = 0.25;
    EXPECT_FALSE(objects_equal(x, y));

    SceneObject nan = x;
    std::get<Arrow>(nan.kind).bend.across = std::numeric_limits<double>::quiet_NaN();
    // A NaN field makes an object unequal even to its own copy.
    EXPECT_FALSE(objects_equal(nan, duplicate_object(nan)));

    Stroke s;
    s.points = {{0, 0}, {1, 1}};
    s.widths = {2.0};
    SceneObject stroke{.id = 2, .kind = s};
    SceneObject stroke2 = duplicate_object(stroke);
    EXPECT_TRUE(objects_equal(stroke, stroke2));
    std::get<Stroke>(stroke2.kind).widths.push_back(3.0);
    EXPECT_FALSE(objects_equal(stroke, stroke2));
    std::get<Stroke>(stroke2.kind).widths = {std::numeric_limits<double>::quiet_NaN()};
    // Comparing the object with itself still fails once a width is NaN.
    EXPECT_FALSE(objects_equal(stroke2, stroke2));
}

TEST(ObjectsEqual, CopiesShareNothing) {
    std::vector<SceneObject> list{sample_text_box()};
    // clone_objects makes deep copies, so editing the copy's text and hole list below leaves the
    // original's "hello" and two ids untouched.
    std::vector<SceneObject> copy = clone_objects(list);
    std::get<Text>(copy[0].kind).text = "changed";
    copy[0].fill[0].ids.push_back(3);
    EXPECT_EQ(std::get<Text>(list[0].kind).text, "hello");
    EXPECT_EQ(list[0].fill[0].ids.size(), 2u);
}

TEST(ObjectIds, NeverReusedNorWrapped) {
    EXPECT_EQ(next_object_id(0), 1u);
    EXPECT_EQ(next_object_id(41), 42u);
    // At the largest id no next id exists, so the result is nullopt rather than a wrap back to 0.
    EXPECT_EQ(next_object_id(std::numeric_limits<std::uint64_t>::max()), std::nullopt);
}

TEST(ObjectKindName, FollowsTheStoredOrder) {
    EXPECT_EQ(object_kind_name(Rectangle{}), "rectangle");
    EXPECT_EQ(object_kind_name(Ellipse{}), "ellipse");
    EXPECT_EQ(object_kind_name(Arrow{}), "arrow");
    EXPECT_EQ(object_kind_name(Stroke{}), "stroke");
    EXPECT_EQ(object_kind_name(Text{}), "text");
    EXPECT_EQ(object_kind_name(Blur{}), "blur");
}

}  // namespace
}  // namespace qv
