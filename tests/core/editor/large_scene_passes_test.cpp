// Passes over a whole scene look ids up through an index of the scene or a sorted set: fill
// regions and fill entries, and the eraser's drag. Each is checked here against its plain
// form, written with scans, on a realistic scene and on hostile ones: fills nested deep (each
// shape's region holed by the next, ids listed twice, out of order or missing, drawing order
// reversed) and a field of strokes and shapes that one stroke of the eraser crosses.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/editor/erase.h"
#include "core/editor/fill.h"
#include "core/editor/hit_test.h"
#include "core/support/scene_builders.h"
#include "support/crowded_scene.h"
#include "support/hostile_documents.h"

namespace qv {
namespace large_scene_test {

using namespace qv::model_test;

bool listed(std::span<const std::uint64_t> ids, std::uint64_t id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// ---- Fill regions ----

std::optional<std::size_t> plain_fill_region_at(std::span<const FillEntry> entries,
                                                std::span<const SceneObject> objects, std::size_t first_hole, Point p) {
    if (entries.empty()) return std::nullopt;
    if (first_hole >= objects.size()) return entries.size() - 1;
    for (std::size_t e = entries.size(); e-- > 0;) {
        bool in_hole = false;
        for (std::size_t i = first_hole; i < objects.size(); ++i)
            in_hole = in_hole || (listed(entries[e].ids, objects[i].id) && point_in_object_area(objects[i], p));
        if (!in_hole) return e;
    }
    return std::nullopt;
}

// `n` shapes around the frame's centre, each smaller than the one below and filled with a
// region holed by the next; some regions list ids twice and out of order, or ids no object
// has, and some shapes are turned. Ids count up in drawing order, or down (as restacking
// leaves them).
std::vector<SceneObject> nested_fills(std::uint64_t n, bool ids_down) {
    std::vector<SceneObject> out;
    for (std::uint64_t k = 0; k < n; ++k) {
        const double half = 500.0 - 480.0 * double(k) / double(n);
        const std::uint64_t id = ids_down ? 10 * (n - k) : k + 1;
        const std::uint64_t next = ids_down ? id - 10 : id + 1, after = ids_down ? id - 20 : id + 2;
        SceneObject o = k % 4 == 3 ? ellipse(id, 960 - half, 540 - half * 0.5, 960 + half, 540 + half * 0.5)
                                   : rect(id, 960 - half, 540 - half * 0.5, 960 + half, 540 + half * 0.5);
        if (k % 7 == 2) o.rotation = 0.3;
        o.fill.push_back({{10, 20, 30}, {next}});
        if (k % 3 == 1) o.fill.push_back({{40, 50, 60}, {after, next, after}});
        if (k % 5 == 0) o.fill.push_back({{70, 80, 90}, {987'654'321, id + 3}});
        out.push_back(std::move(o));
    }
    return out;
}

struct FillScene {
    std::string name;
    std::vector<SceneObject> objects;
};

std::vector<FillScene> fill_scenes() {
    const std::uint32_t rows[] = {200};
    std::vector<FillScene> out;
    out.push_back({"realistic", test::crowded_scene(1920, 1080, rows)});
    out.push_back({"nested fills", nested_fills(200, false)});
    out.push_back({"nested fills, ids counting down", nested_fills(200, true)});
    return out;
}

std::vector<Point> probe_points() {
    std::vector<Point> out{{960, 540}, {960.5, 540.25}, {-5, -5}};
    for (double x = 37; x < 1920; x += 311)
        for (double y = 23; y < 1080; y += 157) out.push_back({x, y});
    return out;
}

TEST(LargeScenePasses, FillRegionsMatchThePlainScan) {
    for (const FillScene& scene : fill_scenes()) {
        SCOPED_TRACE(scene.name);
        const std::vector<SceneObject>& objects = scene.objects;
        const ObjectIndex index(objects);
        // The background as a fill over every shape leaves holes everywhere.
        std::vector<FillEntry> background{{{1, 1, 1}, {}}, {{2, 2, 2}, {}}};
        for (const SceneObject& o : objects) background[1].ids.push_back(o.id);
        std::size_t regions = 0, covered = 0;
        for (Point p : probe_points()) {
            for (std::size_t i = 0; i < objects.size(); ++i) {
                if (objects[i].fill.empty()) continue;
                const auto plain = plain_fill_region_at(objects[i].fill, objects, i + 1, p);
                ASSERT_EQ(find_fill_region_at(objects[i].fill, SceneObjects(objects, index), i + 1, p), plain)
                    << "object " << i << " at " << p.x << "," << p.y;
                ASSERT_EQ(find_fill_region_at(objects[i].fill, objects, i + 1, p), plain);
                (plain ? regions : covered)++;
            }
            ASSERT_EQ(find_fill_region_at(background, SceneObjects(objects, index), 0, p),
                      plain_fill_region_at(background, objects, 0, p));
        }
        // Both answers were met, so the comparison saw holes found and holes missed.
        EXPECT_GT(regions, 0u);
        EXPECT_GT(covered, 0u);
    }
}

TEST(LargeScenePasses, NewFillEntryReplacesThoseItCoversAsThePlainScanDoes) {
    auto plain_replace = [](std::vector<FillEntry>& list, FillEntry entry) {
        if (entry.ids.empty()) {
            list.clear();
        } else {
            std::erase_if(list, [&](const FillEntry& e) {
                return std::all_of(entry.ids.begin(), entry.ids.end(),
                                   [&](std::uint64_t id) { return listed(e.ids, id); });
            });
        }
        list.push_back(std::move(entry));
    };
    std::vector<std::uint64_t> many;
    for (std::uint64_t id = 1; id <= 5000; ++id) many.push_back(id * 7 % 5003);
    std::vector<std::uint64_t> most(many.begin(), many.end() - 1);
    const std::vector<FillEntry> list{{{1, 0, 0}, {3, 1, 2}},    {{2, 0, 0}, {2, 2}}, {{3, 0, 0}, {}},
                                      {{4, 0, 0}, {1, 2, 3, 4}}, {{5, 0, 0}, many},   {{6, 0, 0}, most}};
    const std::vector<std::vector<std::uint64_t>> entries{{}, {2}, {1, 2, 3}, {3, 3, 1}, {9}, many, most, {4, 4}};
    for (const auto& ids : entries) {
        std::vector<FillEntry> fast = clone_fills(list), plain = clone_fills(list);
        replace_fill_entry(fast, {{9, 9, 9}, ids});
        plain_replace(plain, {{9, 9, 9}, ids});
        EXPECT_TRUE(fills_equal(fast, plain)) << "an entry of " << ids.size() << " ids";
    }
}

// ---- The eraser ----

// Whole objects between strokes in a grid over the frame, each stroke a short zigzag, and
// the realistic scene's objects over them.
std::vector<SceneObject> strokes_and_shapes(std::size_t columns, std::size_t rows) {
    const std::uint32_t lines[] = {300};
    std::vector<SceneObject> out = test::crowded_scene(1920, 1080, lines);
    std::uint64_t next = 0;
    for (const SceneObject& o : out) next = std::max(next, o.id + 1);
    for (std::size_t r = 0; r < rows; ++r) {
        for (std::size_t c = 0; c < columns; ++c) {
            const double x = 5 + 1910.0 * double(c) / double(columns), y = 5 + 1070.0 * double(r) / double(rows);
            if ((r + c) % 3 == 0) {
                out.push_back(rect(next++, x, y, x + 6, y + 5));
            } else {
                std::vector<double> widths;
                if (c % 2 == 0) widths = {2, 5, 3};
                out.push_back(stroke(next++, {{x, y}, {x + 4, y + 6}, {x + 8, y}, {x + 12, y + 5}}, widths));
            }
        }
    }
    return out;
}

// One move of the eraser the plain way: the objects it finds (what a move that starts with
// nothing erased records) joined to those already erased by a scan of that list; each
// stroke cut on its own, in place.
void plain_erase_along(EditorState& s, Point e0, Point e1) {
    EditorState found;
    found.objects = clone_objects(s.objects);
    found.eraser_size = s.eraser_size;
    found.last_id = s.last_id;
    found.gesture = Gesture{.kind = gesture::Erase{}};
    erase_along(found, e0, e1);
    auto& erased = std::get<gesture::Erase>(s.gesture->kind).erased;
    for (std::uint64_t id : std::get<gesture::Erase>(found.gesture->kind).erased)
        if (!listed(erased, id)) erased.push_back(id);

    std::vector<SceneObject> out;
    for (SceneObject& o : s.objects) {
        if (!std::holds_alternative<Stroke>(o.kind)) {
            out.push_back(std::move(o));
            continue;
        }
        EditorState one;
        one.eraser_size = s.eraser_size;
        one.last_id = s.last_id;
        const std::uint64_t id = o.id;
        one.objects.push_back(std::move(o));
        erase_along(one, e0, e1);
        s.last_id = one.last_id;
        if (one.objects.empty()) std::erase(s.selected_ids, id);
        for (SceneObject& piece : one.objects) out.push_back(std::move(piece));
    }
    s.objects = std::move(out);
}

TEST(LargeScenePasses, EraserDragMatchesThePlainForm) {
    EditorState start;
    start.objects = strokes_and_shapes(60, 30);
    for (const SceneObject& o : start.objects) start.last_id = std::max(start.last_id, o.id);
    start.eraser_size = 18;
    // Selected strokes rubbed out whole must leave the selection, the rest stay in it.
    for (std::size_t i = 0; i < start.objects.size(); i += 3) start.selected_ids.push_back(start.objects[i].id);
    start.gesture = Gesture{.baseline = clone_objects(start.objects), .kind = gesture::Erase{}};
    // Back and forth over the same rows, so that later moves meet objects already erased.
    std::vector<Point> path;
    for (int pass = 0; pass < 3; ++pass)
        for (double x = 0; x <= 1920; x += 120) path.push_back({pass % 2 ? 1920 - x : x, 100 + 7 * x / 19 + pass * 3});
    path.push_back(path.back());  // a move of no length rubs out at the point

    EditorState fast = start, plain = start;
    fast.objects = clone_objects(start.objects);
    plain.objects = clone_objects(start.objects);
    for (std::size_t k = 1; k < path.size(); ++k) {
        erase_along(fast, path[k - 1], path[k]);
        plain_erase_along(plain, path[k - 1], path[k]);
        ASSERT_TRUE(same_objects(fast.objects, plain.objects)) << "move " << k;
        ASSERT_EQ(std::get<gesture::Erase>(fast.gesture->kind).erased,
                  std::get<gesture::Erase>(plain.gesture->kind).erased)
            << "move " << k;
        ASSERT_EQ(fast.selected_ids, plain.selected_ids) << "move " << k;
        ASSERT_EQ(fast.last_id, plain.last_id) << "move " << k;
    }
    // The drag did all three things: it erased whole objects, cut strokes into pieces and
    // rubbed strokes out whole.
    EXPECT_FALSE(std::get<gesture::Erase>(fast.gesture->kind).erased.empty());
    EXPECT_GT(fast.last_id, start.last_id);
    EXPECT_LT(fast.selected_ids.size(), start.selected_ids.size());
}

}  // namespace large_scene_test
}  // namespace qv
