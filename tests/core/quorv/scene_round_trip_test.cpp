/*
 * Checks that scenes written by format_scene_text read back equal, both as plain text and inside a
 * document container. It also pins the exact text written for a scene and for each object kind.
 * version_cases builds one scene per version, each a copy of the one before with the newest
 * feature added. Each case therefore checks that scene_version picks the lowest version that holds
 * the scene and that the version below refuses it. The expected lines show the colour, width,
 * header and text placement that the sample builders give.
 */
#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "core/quorv/container.h"
#include "core/quorv/scene.h"
#include "scene_samples.h"

namespace qv {
namespace scene_round_trip_test {

using namespace test;

// One scene per document version, each using the feature that needs that version on
// top of everything older; every kind and every optional key appears somewhere.
struct VersionCase {
    const char* name;
    Scene scene;
    std::uint32_t version;
};

std::vector<VersionCase> version_cases() {
    // These objects push the number writer: negative zero, a tiny 1e-7, a huge 1e21, pi/3, and
    // text with non-ASCII characters and a newline.
    SceneObject filled = rectangle(2, 10, 10, 200, 150);
    filled.fill = {{Rgb{0x12, 0x34, 0x56}, {}}};
    // -0.0 must come back as -0, written rotation=-0, not turned into 0.
    filled.rotation = -0.0;
    SceneObject turned = ellipse(4, -30.5, 1e-7, 400, 1e21);
    turned.rotation = std::numbers::pi / 3;
    SceneObject attached = arrow(5, {1, 2}, {300.25, 400});
    std::get<Arrow>(attached.kind).start = EndAttachment{2, 0.5, -0.5};
    std::get<Arrow>(attached.kind).end = EndAttachment{4, -1, 0.1};
    SceneObject line = arrow(6, {0, 0}, {5, 5}, false);
    line.width = 0.5;
    SceneObject highlighter = stroke(7, {{1, 1}, {2, 3}, {4.5, -2}}, {3, 0, 5.25}, true);
    SceneObject pen = stroke(8, {{9, 9}});
    SceneObject plain = text(9, "Hello, Wörld ✓\nline two");
    std::vector<SceneObject> v1{filled, turned, attached, line, highlighter, pen, plain};

    std::vector<VersionCase> cases;
    // A single background entry with no ids is the only form version 1 allows.
    cases.push_back({"version 1", scene_with(v1, {{Rgb{1, 2, 3}, {}}}), 1});

    std::vector<SceneObject> v2 = v1;
    // The ids 4 and 2 name objects of this scene, as the reader requires, and they are what lift
    // it to version 2.
    v2[0].fill = {{Rgb{0xff, 0, 0}, {}}, {Rgb{0, 0xff, 0}, {4, 2}}};
    cases.push_back({"version 2: fill ids", scene_with(v2), 2});
    cases.push_back({"version 2: background list", scene_with(v1, {{Rgb{1, 2, 3}, {}}, {Rgb{4, 5, 6}, {}}}), 2});

    std::vector<SceneObject> v3 = v2;
    v3.push_back(text(10, "fits", LabelMode{LabelKind::Fit, 0}));
    v3.push_back(text(11, "wraps at a width", LabelMode{LabelKind::Wrap, 150.5}));
    // Background id 10 names the text added just above.
    cases.push_back({"version 3: text boxes", scene_with(v3, {{Rgb{9, 9, 9}, {2, 10}}}), 3});

    std::vector<SceneObject> v4 = v3;
    SceneObject bent = arrow(12, {0, 0}, {100, 0});
    std::get<Arrow>(bent.kind).bend = Bend{0, 0.25};
    v4.push_back(bent);
    cases.push_back({"version 4: bend", scene_with(v4), 4});

    std::vector<SceneObject> v5 = v4;
    v5.push_back(text(13, "inked", LabelMode{LabelKind::Fit, 0}, Rgb{0xAB, 0xCD, 0xEF}));
    cases.push_back({"version 5: ink", scene_with(v5), 5});

    std::vector<SceneObject> v6 = v5;
    SceneObject elbow = arrow(14, {0, 0}, {100, 50});
    std::get<Arrow>(elbow.kind).elbow = true;
    // The end attaches to object 13, the inked text added for version 5.
    std::get<Arrow>(elbow.kind).end = EndAttachment{13, 1, 0};
    v6.push_back(elbow);
    cases.push_back({"version 6: elbow", scene_with(v6), 6});

    std::vector<SceneObject> v7 = v6;
    v7.push_back(blur(15, 5, 5, 50, 50));
    cases.push_back({"version 7: blur", scene_with(v7), 7});

    std::vector<SceneObject> v8 = v7;
    // Text made only of whitespace needs version 8.
    v8.push_back(text(16, " \t\u3000", LabelMode{LabelKind::Wrap, 80}));
    cases.push_back({"version 8: blank text box", scene_with(v8), 8});
    return cases;
}

TEST(SceneRoundTrip, EveryFeatureReadsBackEqualAtTheLowestVersionThatHoldsIt) {
    for (const VersionCase& c : version_cases()) {
        SCOPED_TRACE(c.name);
        // A sample that breaks the limits fails here, not later in the writer or the reader.
        ASSERT_TRUE(check_scene_limits(c.scene));
        EXPECT_EQ(scene_version(c.scene), c.version);
        std::string text = format_scene_text(c.scene);
        std::optional<Scene> back = parse_scene(text, c.version);
        ASSERT_TRUE(back) << text;
        EXPECT_TRUE(scenes_equal(*back, c.scene));
        // Writing the scene that was read back must give the same text again, so the written form
        // is stable.
        EXPECT_EQ(format_scene_text(*back), text);
        // The newest feature is refused by the version below it, and so the version was
        // the lowest that could hold the scene.
        if (c.version > 1) {
            EXPECT_FALSE(parse_scene(text, c.version - 1)) << text;
        }
        // The newest version must read every case.
        EXPECT_TRUE(parse_scene(text, newest_document_version));
    }
}

TEST(SceneRoundTrip, EveryFeatureSurvivesTheContainer) {
    for (const VersionCase& c : version_cases()) {
        SCOPED_TRACE(c.name);
        // The frame and the outer image are built from different arguments, so a returned frame
        // can be told apart from the outer PNG.
        std::vector<std::uint8_t> frame = tiny_png(0x11);
        std::vector<std::uint8_t> payload = document_payload(c.version, format_scene_text(c.scene), frame);
        std::optional<std::vector<std::uint8_t>> file = embed_document_chunk(tiny_png(0x22), payload);
        ASSERT_TRUE(file);
        auto opened = read_quorv_document(*file);
        ASSERT_TRUE(opened) << static_cast<int>(opened.error());
        EXPECT_TRUE(scenes_equal(opened->scene, c.scene));
        EXPECT_TRUE(std::equal(opened->frame_png.begin(), opened->frame_png.end(), frame.begin(), frame.end()));
    }
}

TEST(SceneText, WrittenFormOfAScene) {
    SceneObject box = text(3, "Hi", LabelMode{LabelKind::Wrap, 0.1}, Rgb{0, 0, 0});
    // An empty fill writes no fill key at all.
    box.fill = {};
    box.rotation = -0.0;
    SceneObject filled = rectangle(1, 0, 0, 10, 10);
    filled.fill = {{Rgb{0xff, 0, 0}, {}}, {Rgb{0, 0xff, 0}, {1, 3}}};
    Scene scene = scene_with({filled, box}, {{Rgb{0xAA, 0xBB, 0xCC}, {3}}});
    // The header lines and the text's at, size and extent come from the sample builders, not from
    // this test.
    EXPECT_EQ(format_scene_text(scene),
              "frame 800 600\n"
              "origin -5 7\n"
              "region 10.5 20.25 100.5 80.75\n"
              "last 5\n"
              "background aabbcc/3\n"
              "object id=1 kind=rectangle color=ed4f5c width=3 rotation=0 fill=ff0000;00ff00/1,3 rect=0,0,10,10\n"
              "object id=3 kind=text color=ed4f5c width=3 rotation=-0 at=40.125,50 size=24 extent=120.5,28.8 "
              "label=wrap:0.1 ink=000000 text=4869\n");
}

TEST(SceneText, WrittenFormOfEachKindsLine) {
    // 1e23 is written out in full as 1 followed by 23 zeros, with no exponent.
    SceneObject attached = arrow(5, {1, 2}, {300.25, 1e23});
    std::get<Arrow>(attached.kind).start = EndAttachment{2, 0.5, -0.5};
    std::get<Arrow>(attached.kind).end = EndAttachment{4, -1, 0.1};
    std::get<Arrow>(attached.kind).bend = Bend{0, -12.5};
    SceneObject elbow = arrow(6, {0, 0}, {5, 5}, false);
    std::get<Arrow>(elbow.kind).elbow = true;
    std::get<Arrow>(elbow.kind).end = EndAttachment{4, 1, 0};
    SceneObject highlighter = stroke(7, {{1, 1}, {2, 3}, {4.5, -2}}, {3, 0, 5.25}, true);
    highlighter.fill = {{Rgb{0, 0, 0}, {}}};
    // Text is written as the hex of its UTF-8 bytes, here c3a9.
    SceneObject fitted = text(8, "\xc3\xa9", LabelMode{LabelKind::Fit, 0});
    fitted.rotation = 1.5;

    struct Case {
        SceneObject object;
        std::string line;
    } cases[] = {
        {ellipse(1, -30.5, 1e-7, 400, 0.1),
         "object id=1 kind=ellipse color=ed4f5c width=3 rotation=0 rect=-30.5,0.0000001,400,0.1"},
        {blur(2, 5, 5, 50, 50), "object id=2 kind=blur color=ed4f5c width=7 rotation=0 rect=5,5,50,50"},
        {attached, "object id=5 kind=arrow color=ed4f5c width=3 rotation=0 from=1,2 to=300.25,1" +
                       std::string(23, '0') + " head=1 bend=0,-12.5 start=2,0.5,-0.5 end=4,-1,0.1"},
        {elbow, "object id=6 kind=arrow color=ed4f5c width=3 rotation=0 from=0,0 to=5,5 head=0 elbow=1 end=4,1,0"},
        {highlighter,
         "object id=7 kind=stroke color=ed4f5c width=3 rotation=0 fill=000000 highlight=1 "
         "points=1,1;2,3;4.5,-2 widths=3;0;5.25"},
        {stroke(8, {{9, 9}}), "object id=8 kind=stroke color=ed4f5c width=3 rotation=0 highlight=0 points=9,9"},
        {text(9, "Hi"),
         "object id=9 kind=text color=ed4f5c width=3 rotation=0 at=40.125,50 size=24 "
         "extent=120.5,28.8 text=4869"},
        {fitted,
         "object id=8 kind=text color=ed4f5c width=3 rotation=1.5 at=40.125,50 size=24 extent=120.5,28.8 "
         "label=fit text=c3a9"},
    };
    for (const Case& c : cases) {
        Scene scene = scene_with({c.object});
        std::string written = format_scene_text(scene);
        std::string expected_tail = c.line + "\n";
        ASSERT_GE(written.size(), expected_tail.size());
        // Only the tail of the written text is compared, so the header lines do not affect these
        // cases.
        EXPECT_EQ(written.substr(written.size() - expected_tail.size()), expected_tail);
    }
}

}  // namespace scene_round_trip_test
}  // namespace qv
