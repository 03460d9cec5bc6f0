/*
 * Tests how the scene of an editable document is cut from a capture. document_frame grows the
 * selection to the monitors it overlaps, and frame_pixels and cut_frame turn that frame into
 * pixels. document_scene then makes the region and the objects relative to the frame, and
 * ObjectsInRegion picks the objects near it. Kept objects are renumbered from 1 in drawing order,
 * fill and background id lists are remapped, and attachments to dropped objects become fixed ends.
 * The region_scan namespace holds a plain reference scan, and its test checks that ObjectsInRegion
 * yields the same objects and ids.
 */
#include "ui/document/document_scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/document/connectors.h"
#include "core/document/object_bounds.h"
#include "core/editor/selection_edits.h"
#include "support/crowded_scene.h"
#include "support/hostile_documents.h"

namespace qv {
namespace {

SceneObject rect_object(std::uint64_t id, Box box) {
    SceneObject object;
    object.id = id;
    object.kind = Rectangle{box.x0, box.y0, box.x1, box.y1};
    return object;
}

// The line width matters here because an object is kept within four widths of the frame.
SceneObject line_object(std::uint64_t id, Point from, Point to, double width = 3) {
    SceneObject object;
    object.id = id;
    Arrow arrow;
    arrow.from = from;
    arrow.to = to;
    object.kind = arrow;
    object.width = width;
    return object;
}

// Two side-by-side 1920 by 1080 monitors covering a 3840 by 1080 capture.
const std::vector<MonitorRect> two_monitors{{0, 0, 1920, 1080, 1}, {1920, 0, 3840, 1080, 1}};

TEST(DocumentFrame, GrowsTheSelectionToTheMonitorsItTouches) {
    std::vector<MonitorRect> overhanging{{-100, -50, 5000, 2000, 1}};
    std::vector<MonitorRect> fractional{{0.5, 0, 100.5, 50, 1}};
    struct Case {
        const char* name;
        Box selection;
        std::span<const MonitorRect> monitors;
        Box expected;
    } cases[] = {
        {"one monitor", {10.5, 20.25, 100.5, 80.75}, two_monitors, {0, 0, 1920, 1080}},
        {"the other monitor", {1930.5, 20.25, 2020.5, 80.75}, two_monitors, {1920, 0, 3840, 1080}},
        {"crossing", {1900, 10, 1950, 20}, two_monitors, {0, 0, 3840, 1080}},
        {"touching the edge is not overlapping", {1910, 10, 1920, 20}, two_monitors, {0, 0, 1920, 1080}},
        {"no monitors: the whole capture", {10, 10, 20, 20}, {}, {0, 0, 3840, 1080}},
        {"cut to the capture", {10, 10, 20, 20}, overhanging, {0, 0, 3840, 1080}},
        {"fractional monitor", {10, 10, 20, 20}, fractional, {0.5, 0, 100.5, 50}},
    };
    // The frame is the union of monitors the selection overlaps, cut to the 3840 by 1080 capture.
    // With no monitors it is the whole capture, a shared edge at x = 1920 is not overlap, and
    // fractional monitor edges stay fractional.
    for (const Case& c : cases) {
        Box frame = document_frame(c.selection, 3840, 1080, c.monitors);
        EXPECT_TRUE(frame == c.expected) << c.name << ": " << frame.x0 << " " << frame.y0 << " " << frame.x1 << " "
                                         << frame.y1;
    }
    // The fractional frame from 0.5 to 100.5 maps to pixels starting at column 0, still 100 wide
    // and 50 high.
    PixelRect pixels = frame_pixels({0.5, 0, 100.5, 50});
    EXPECT_EQ(pixels.x, 0u);
    EXPECT_EQ(pixels.width, 100u);
    EXPECT_EQ(pixels.height, 50u);
}

TEST(DocumentFrame, CutsRowsOfTheImage) {
    Result<BgraImage> image = new_filled_image(4, 3, 0xFF000000);
    ASSERT_TRUE(image);
    // The first byte of each pixel holds its index, y × 4 + x, so cut pixels can be identified.
    for (std::size_t i = 0; i < image->pixels.size(); i += 4) image->pixels[i] = static_cast<std::uint8_t>(i / 4);
    // Cutting two by two from (1, 1), the cut's first pixel is source (1, 1) = 5, and byte 12 is
    // cut pixel 3, the source pixel (2, 2) = 10.
    Result<BgraImage> cut = cut_frame(*image, {1, 1, 2, 2});
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->width, 2u);
    EXPECT_EQ(cut->pixels[0], 5);    // pixel (1, 1)
    EXPECT_EQ(cut->pixels[12], 10);  // pixel (2, 2)
    // Starting at column 3 with width 2 runs past the 4-pixel row, so the cut is refused; a zero
    // width gives an empty image instead.
    EXPECT_FALSE(cut_frame(*image, {3, 0, 2, 1}));
    Result<BgraImage> empty = cut_frame(*image, {0, 0, 0, 3});
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->pixels.empty());
}

TEST(DocumentScene, RegionAndOriginAreRelativeToTheFrame) {
    Result<BgraImage> capture = new_filled_image(3840, 1080, 0xFF000000);
    ASSERT_TRUE(capture);
    // A selection on either monitor gets that monitor as its frame: the region becomes
    // frame-relative, origin_x records the frame's offset, and last_id passes through unchanged.
    for (double shift : {0.0, 1920.0}) {
        Box selection{10.5 + shift, 20.25, 100.5 + shift, 80.75};
        Box frame = document_frame(selection, 3840, 1080, two_monitors);
        Scene scene = document_scene({*capture, selection, {}, {}, 7, two_monitors}, frame);
        EXPECT_EQ(scene.origin_x, static_cast<std::int32_t>(shift));
        EXPECT_EQ(scene.origin_y, 0);
        EXPECT_EQ(scene.region.x0, 10.5);
        EXPECT_EQ(scene.region.y0, 20.25);
        EXPECT_EQ(scene.region.x1, 100.5);
        EXPECT_EQ(scene.region.y1, 80.75);
        EXPECT_EQ(scene.frame_width, 1920u);
        EXPECT_EQ(scene.frame_height, 1080u);
        EXPECT_EQ(scene.last_id, 7u);
    }
    // The capture's own position adds to the origin: a capture placed at (-1920, 5) with a frame
    // at 0 gives origin (-1920, 5).
    capture->x = -1920;
    capture->y = 5;
    Box selection{10, 10, 20, 20};
    Scene scene = document_scene({*capture, selection, {}, {}, 0, two_monitors},
                                 document_frame(selection, 3840, 1080, two_monitors));
    EXPECT_EQ(scene.origin_x, -1920);
    EXPECT_EQ(scene.origin_y, 5);
}

TEST(DocumentScene, KeepsObjectsWithinFourWidthsOfTheFrame) {
    Result<BgraImage> capture = new_filled_image(3840, 1080, 0xFF000000);
    ASSERT_TRUE(capture);
    std::vector<SceneObject> objects{
        line_object(1, {1932, 500}, {1990, 500}),    // 1932 - 4 × 3 = 1920: touches the frame
        line_object(2, {1932.5, 500}, {1990, 500}),  // just beyond
        line_object(3, {100, 100}, {200, 200}),
    };
    Box selection{10, 10, 20, 20};
    Box frame = document_frame(selection, 3840, 1080, two_monitors);
    // The selection lies on the left monitor, so the frame ends at x = 1920, and only lines whose
    // margin reaches it are saved.
    ObjectsInRegion region(objects, frame);
    EXPECT_EQ(region.saved_ids(), (std::vector<std::uint64_t>{1, 3}));
}

TEST(DocumentScene, RenumbersIdsFillsAndAttachmentsAndMovesIntoTheFrame) {
    Result<BgraImage> capture = new_filled_image(3840, 1080, 0xFF000000);
    ASSERT_TRUE(capture);
    // Ids 4 and 12 sit on the right monitor with the selection; 9 lies on the left monitor, and 13
    // starts on the right but is attached to 9.
    SceneObject kept = rect_object(4, {2000, 100, 2100, 200});
    kept.fill = {{Rgb{1, 2, 3}, {4, 9}}};
    SceneObject left_behind = rect_object(9, {100, 100, 200, 200});  // on the other monitor
    SceneObject to_kept = line_object(12, {2300, 300}, {2200, 150});
    std::get<Arrow>(to_kept.kind).end = EndAttachment{4, 1, 0};
    SceneObject to_left_behind = line_object(13, {1950, 300}, {0, 0});
    std::get<Arrow>(to_left_behind.kind).end = EndAttachment{9, 1, 0};
    // Drawing order differs from id order, as after reordering in the editor.
    std::vector<SceneObject> objects{to_kept, kept, left_behind, to_left_behind};
    // The first background entry names 9, 12 and 4; the second names only 9, which will be
    // dropped.
    std::vector<FillEntry> background{{Rgb{9, 9, 9}, {9, 12, 4}}, {Rgb{8, 8, 8}, {9}}};

    Box selection{1930, 10, 1940, 20};
    Box frame = document_frame(selection, 3840, 1080, two_monitors);
    Scene scene = document_scene({*capture, selection, objects, background, 40, two_monitors}, frame);

    ASSERT_EQ(scene.objects.size(), 3u);
    // Renumbering follows drawing order, so 12, 4 and 13 become 1, 2 and 3.
    EXPECT_EQ(scene.objects[0].id, 1u);
    EXPECT_EQ(scene.objects[1].id, 2u);
    EXPECT_EQ(scene.objects[2].id, 3u);
    // last_id keeps the given 40 and is not lowered to the new count.
    EXPECT_EQ(scene.last_id, 40u);

    const Arrow& attached = std::get<Arrow>(scene.objects[0].kind);
    ASSERT_TRUE(attached.end);
    EXPECT_EQ(attached.end->target, 2u);
    // The attachment now names the rectangle's new id 2, and coordinates move left by the frame's
    // 1920.
    EXPECT_EQ(attached.from, (Point{2300 - 1920, 300}));

    EXPECT_EQ(std::get<Rectangle>(scene.objects[1].kind).x0, 2000 - 1920);
    ASSERT_EQ(scene.objects[1].fill.size(), 1u);
    // The rectangle's fill ids {4, 9} become {2}: 4 maps to 2 and 9 is dropped.
    EXPECT_EQ(scene.objects[1].fill[0].ids, std::vector<std::uint64_t>{2});

    const Arrow& detached = std::get<Arrow>(scene.objects[2].kind);
    EXPECT_FALSE(detached.end);
    // The detached end is checked against the endpoint that arrow_endpoints computes from the full
    // scene, shifted into the frame.
    std::optional<ArrowEnds> shown = arrow_endpoints(to_left_behind, objects);
    ASSERT_TRUE(shown);
    EXPECT_EQ(detached.to, (Point{shown->to.x - 1920, shown->to.y})) << "keeps the end the editor shows";

    ASSERT_EQ(scene.background.size(), 2u);
    // Background ids {9, 12, 4} become {1, 2}: 12 maps to 1, 4 to 2, and 9 is dropped.
    EXPECT_EQ(scene.background[0].ids, (std::vector<std::uint64_t>{1, 2}));
    EXPECT_TRUE(scene.background[1].ids.empty()) << "an entry is kept without ids";
    EXPECT_TRUE(check_scene_limits(scene));
}

TEST(DocumentScene, RemapFillIdsKeepsOrderAndDropsTheMissing) {
    std::vector<FillEntry> entries{{Rgb{}, {12, 4, 9}}, {Rgb{}, {}}};
    std::vector<std::uint64_t> old_ids{4, 12};
    // An id's new number is its position in old_ids plus one, so 4 becomes 1 and 12 becomes 2; 9
    // is not listed and goes.
    remap_fill_ids(entries, old_ids);
    // The entry keeps its own order, 12 then 4, giving {2, 1}; it is not sorted.
    EXPECT_EQ(entries[0].ids, (std::vector<std::uint64_t>{2, 1}));
    EXPECT_TRUE(entries[1].ids.empty());
}

}  // namespace

namespace region_scan {

// The plain form of the objects a region keeps: each object's box and each line end left
// behind found by scanning the scene and the saved ids.
std::vector<SceneObject> plain_objects_in_region(std::span<const SceneObject> objects, const Box& frame) {
    std::vector<std::uint64_t> saved;
    for (const SceneObject& o : objects) {
        // Visual bounds take the whole list, since an attached arrow's shape depends on the
        // objects it names.
        const Box box = object_visual_bounds(o, objects);
        const double margin = 4.0 * o.width;
        // The comparisons are inclusive, so a margin that only touches the frame still saves the
        // object.
        if (frame.x1 >= box.x0 - margin && frame.x0 <= box.x1 + margin && frame.y1 >= box.y0 - margin &&
            frame.y0 <= box.y1 + margin)
            saved.push_back(o.id);
    }
    auto kept = [&](std::uint64_t id) { return std::find(saved.begin(), saved.end(), id) != saved.end(); };
    std::vector<SceneObject> out;
    for (const SceneObject& o : objects) {
        if (!kept(o.id)) continue;
        SceneObject copy = duplicate_object(o);
        // An arrow with an end naming an unsaved object has its attachments resolved against the
        // full scene, keeping only saved ids.
        if (const Arrow* a = std::get_if<Arrow>(&copy.kind);
            a && ((a->start && !kept(a->start->target)) || (a->end && !kept(a->end->target))))
            resolve_arrow_attachments(copy, objects, IdSet(saved));
        // Objects are moved only when the frame is not at the origin: their bounds box is refitted
        // after shifting it by minus the frame's corner.
        if (frame.x0 != 0.0 || frame.y0 != 0.0) {
            const Box box = object_bounds(copy);
            fit_object_to_box(copy, box, shift_box(box, {-frame.x0, -frame.y0}));
        }
        out.push_back(std::move(copy));
    }
    return out;
}

TEST(DocumentScene, KeptObjectsMatchThePlainScanOfTheScene) {
    // Arrows each attached to the next and most attached back to the one before, in id order
    // and reversed (as restacking leaves them), with shapes between them that some ends name.
    std::vector<SceneObject> chained = test::hostile_scene(test::Hostile::ChainedArrows, 3000, 1920, 1080).objects;
    // Every arrow but each fifth gets its start attached to the previous one, so chains break
    // every five arrows.
    for (std::size_t i = 1; i < chained.size(); ++i)
        if (i % 5 != 0) std::get<Arrow>(chained[i].kind).start = EndAttachment{chained[i - 1].id, -0.5, 0.5};
    std::uint64_t next = chained.size() + 1;
    const std::size_t arrows = chained.size();
    // Every fortieth arrow ends on a new rectangle grown 6 around its bounds, with ids following
    // the arrows, so some ends name shapes that may fall outside a frame.
    for (std::size_t i = 0; i < arrows; i += 40) {
        const Box b = object_bounds(chained[i]);
        SceneObject r = rect_object(next++, grow_box(b, 6));
        std::get<Arrow>(chained[i].kind).end = EndAttachment{r.id, 0.25, -0.5};
        chained.push_back(std::move(r));
    }
    // The reversed copy keeps the same attachments in the opposite drawing order.
    std::vector<SceneObject> reversed = clone_objects(chained);
    std::reverse(reversed.begin(), reversed.end());
    const std::uint32_t rows[] = {300};
    const struct {
        const char* name;
        std::vector<SceneObject> objects;
    } scenes[] = {{"chained", std::move(chained)},
                  {"chained reversed", std::move(reversed)},
                  {"crowded", test::crowded_scene(1920, 1080, rows)}};
    // The frames are the middle half of the screen, the whole screen, and a small fractional
    // frame.
    const Box frames[] = {{480, 0, 1440, 1080}, {0, 0, 1920, 1080}, {700.5, 300.25, 900.5, 500.75}};
    for (const auto& scene : scenes) {
        for (const Box& frame : frames) {
            SCOPED_TRACE(std::string(scene.name) + " in " + std::to_string(frame.x0) + "," + std::to_string(frame.y0));
            const std::vector<SceneObject> plain = plain_objects_in_region(scene.objects, frame);
            ObjectsInRegion region(scene.objects, frame);
            std::vector<SceneObject> fast;
            while (std::optional<SceneObject> o = region.next_object_in_region()) fast.push_back(std::move(*o));
            ASSERT_EQ(fast.size(), plain.size());
            for (std::size_t i = 0; i < fast.size(); ++i)
                ASSERT_TRUE(objects_equal(fast[i], plain[i])) << "object " << i;
            std::vector<std::uint64_t> ids;
            for (const SceneObject& o : plain) ids.push_back(o.id);
            // saved_ids lists the kept ids in drawing order, the same as the plain scan's.
            EXPECT_EQ(region.saved_ids(), ids);
        }
    }
}

}  // namespace region_scan
}  // namespace qv
