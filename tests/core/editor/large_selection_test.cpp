// Edits of a selection look ids up through a sorted selection and an index of the scene.
// Each is checked here against the plain form of the same edit, written with scans of the
// selection and of the scene, on a realistic scene with attached lines and connectors and on
// chained arrows (in id order and reversed), with selections that
// list ids twice, out of order or missing from the scene.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/document/connectors.h"
#include "core/document/object_bounds.h"
#include "core/editor/gestures.h"
#include "core/editor/selection_edits.h"
#include "core/editor/undo_history.h"
#include "core/support/scene_builders.h"
#include "support/crowded_scene.h"
#include "support/hostile_documents.h"

namespace qv {
namespace large_selection_test {

using namespace qv::model_test;

TEST(IdSet, AnswersAsAScanOfTheList) {
    constexpr std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
    const std::vector<std::vector<std::uint64_t>> lists = {{},       {7}, {9, 3, 9, 1, 3}, {top, 0, 5}, {5, 4, 3, 2, 1},
                                                           {2, 2, 2}};
    for (const auto& list : lists) {
        const IdSet set(list);
        for (std::uint64_t id : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{2}, std::uint64_t{3},
                                 std::uint64_t{4}, std::uint64_t{6}, std::uint64_t{7}, std::uint64_t{9}, top - 1, top})
            EXPECT_EQ(set.contains(id), std::find(list.begin(), list.end(), id) != list.end())
                << "id " << id << " in a list of " << list.size();
    }
}

// ---- The plain forms: the selection and the scene scanned for every object. ----

bool listed(const std::vector<std::uint64_t>& ids, std::uint64_t id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

void plain_resolve(SceneObject& o, const std::vector<SceneObject>& scene, const std::vector<std::uint64_t>& kept) {
    // The kept ids answer as a scan of them does (see IdSet above); the scene is scanned.
    resolve_arrow_attachments(o, std::span<const SceneObject>(scene), IdSet(kept));
}

std::vector<SceneObject> plain_move(const EditorState& s, Point d) {
    std::vector<SceneObject> out = clone_objects(s.objects);
    for (SceneObject& o : out) {
        if (!listed(s.selected_ids, o.id)) continue;
        plain_resolve(o, s.objects, s.selected_ids);
        Box b = object_bounds(o);
        fit_object_to_box(o, b, shift_box(b, d));
    }
    return out;
}

std::vector<SceneObject> plain_clones(const EditorState& s) {
    std::vector<SceneObject> out;
    for (const SceneObject& o : s.objects) {
        if (!listed(s.selected_ids, o.id)) continue;
        out.push_back(duplicate_object(o));
        plain_resolve(out.back(), s.objects, s.selected_ids);
    }
    return out;
}

// Lines attached to removed objects are detached one after another where their ends lie in
// the scene as it was.
std::vector<SceneObject> plain_delete(const EditorState& s) {
    const std::vector<SceneObject>& before = s.objects;
    std::vector<SceneObject> out = clone_objects(before);
    for (std::size_t i = 0; i < out.size(); ++i) {
        Arrow* arrow = std::get_if<Arrow>(&out[i].kind);
        if (!arrow) continue;
        bool start = arrow->start && listed(s.selected_ids, arrow->start->target);
        bool end = arrow->end && listed(s.selected_ids, arrow->end->target);
        if (!start && !end) continue;
        const Arrow& old = std::get<Arrow>(before[i].kind);
        const double half = before[i].width / 2;
        std::optional<Point> from, to;
        if (auto route = connector_route(before[i], std::span<const SceneObject>(before))) {
            from = route->start.point;
            to = route->end.point;
        } else {
            if (old.start) from = attachment_anchor(*old.start, std::span<const SceneObject>(before), half);
            if (old.end) to = attachment_anchor(*old.end, std::span<const SceneObject>(before), old.head ? 0.0 : half);
        }
        if (start) {
            if (from) arrow->from = *from;
            arrow->start.reset();
        }
        if (end) {
            if (to) arrow->to = *to;
            arrow->end.reset();
        }
    }
    std::erase_if(out, [&](const SceneObject& o) { return listed(s.selected_ids, o.id); });
    return out;
}

std::vector<SceneObject> plain_recolour(const EditorState& s) {
    std::vector<SceneObject> out = clone_objects(s.objects);
    for (SceneObject& o : out)
        if (listed(s.selected_ids, o.id) && !std::holds_alternative<Blur>(o.kind)) o.color = s.current_color;
    return out;
}

// Page Down to the bottom: the selected objects first, each group in its own order.
std::vector<SceneObject> plain_to_bottom(const EditorState& s) {
    std::vector<SceneObject> out = clone_objects(s.objects);
    std::stable_partition(out.begin(), out.end(), [&](const SceneObject& o) { return listed(s.selected_ids, o.id); });
    return out;
}

// ---- The scenes and selections. ----

bool attachable(const SceneObject& o) {
    const Text* t = std::get_if<Text>(&o.kind);
    return std::holds_alternative<Rectangle>(o.kind) || std::holds_alternative<Ellipse>(o.kind) || (t && t->label);
}

// Every kind of object, with straight lines and elbow connectors attached between shapes.
std::vector<SceneObject> realistic_scene() {
    const std::uint32_t rows[] = {150};
    std::vector<SceneObject> objects = test::crowded_scene(600, 400, rows);
    std::vector<std::uint64_t> shapes;
    for (const SceneObject& o : objects)
        if (attachable(o)) shapes.push_back(o.id);
    std::uint64_t next = 0;
    for (const SceneObject& o : objects) next = std::max(next, o.id + 1);
    for (std::size_t k = 0; k + 3 < shapes.size(); k += 2) {
        SceneObject l = line(next++, {10, 10}, {50, 40}, k % 4 == 0);
        arrow_of(l).start = EndAttachment{shapes[k], 0.5, -0.25};
        if (k % 6 != 4) arrow_of(l).end = EndAttachment{shapes[k + 3], -1, 0};
        arrow_of(l).elbow = k % 3 == 0;
        objects.push_back(std::move(l));
    }
    return objects;
}

struct Case {
    std::string name;
    std::vector<SceneObject> objects;
    std::vector<std::uint64_t> selected;
};

std::vector<Case> cases() {
    std::vector<Case> out;
    auto add = [&](std::string name, const std::vector<SceneObject>& objects) {
        std::vector<std::uint64_t> all, runs;
        for (const SceneObject& o : objects) all.push_back(o.id);
        // Runs of two: a removed line detached from the next removed one moves before it goes.
        for (std::size_t i = 0; i < objects.size(); ++i)
            if (i % 3 != 2) runs.push_back(objects[i].id);
        // Listed backwards and twice, with an id the scene does not hold.
        std::vector<std::uint64_t> scrambled(runs.rbegin(), runs.rend());
        scrambled.insert(scrambled.end(), runs.begin(), runs.begin() + std::ptrdiff_t(runs.size() / 2));
        scrambled.push_back(987'654'321);
        out.push_back({name + ", all selected", clone_objects(objects), all});
        out.push_back({name + ", two in three selected", clone_objects(objects), runs});
        out.push_back({name + ", two in three selected out of order", clone_objects(objects), scrambled});
    };
    add("realistic", realistic_scene());
    std::vector<SceneObject> chained = test::hostile_scene(test::Hostile::ChainedArrows, 400, 1920, 1080).objects;
    // Most starts attached back too: a line detached from a removed object then ends on
    // another line detached at the same time, wherever that one lies in drawing order.
    for (std::size_t i = 1; i < chained.size(); ++i)
        if (i % 5 != 0) arrow_of(chained[i]).start = EndAttachment{chained[i - 1].id, -0.5, 0.5};
    add("chained arrows", chained);
    std::vector<SceneObject> reversed = clone_objects(chained);
    std::reverse(reversed.begin(), reversed.end());  // as restacking leaves ids out of order
    add("chained arrows reversed", reversed);
    return out;
}

EditorState state_of(const Case& c) {
    EditorState s;
    s.objects = clone_objects(c.objects);
    s.selected_ids = c.selected;
    s.tool = Tool::Select;
    s.current_color = {1, 2, 3};
    for (const SceneObject& o : c.objects) s.last_id = std::max(s.last_id, o.id);
    return s;
}

// The edit left the plain result as the scene and recorded the step the plain result
// records, which takes the scene back.
void expect_edit(EditorState& s, const std::vector<SceneObject>& before, const std::vector<SceneObject>& plain,
                 const std::string& what) {
    EXPECT_TRUE(same_objects(s.objects, plain)) << what;
    EditorState expected;
    expected.objects = clone_objects(plain);
    commit_undo_step(expected, clone_objects(before));
    ASSERT_EQ(s.undo.size(), expected.undo.size()) << what;
    if (s.undo.empty()) return;
    const UndoStep &step = s.undo.back(), &plain_step = expected.undo.back();
    EXPECT_TRUE(same_objects(step.old_objects, plain_step.old_objects)) << what;
    EXPECT_TRUE(same_objects(step.new_objects, plain_step.new_objects)) << what;
    EXPECT_EQ(step.orders.has_value(), plain_step.orders.has_value()) << what;
    if (step.orders && plain_step.orders) {
        EXPECT_EQ(step.orders->old_order, plain_step.orders->old_order) << what;
        EXPECT_EQ(step.orders->new_order, plain_step.orders->new_order) << what;
    }
    apply_undo(s);
    EXPECT_TRUE(same_objects(s.objects, before)) << what << ", undone";
}

TEST(LargeSelection, EditsMatchThePlainForms) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const EditorState start = state_of(c);
        {
            EditorState s = state_of(c);
            move_selection(s, 7, -3);
            expect_edit(s, start.objects, plain_move(start, {7, -3}), "nudge");
        }
        {
            EditorState s = state_of(c);
            begin_gesture(s, false, false, false, -500, -500);  // an empty spot: a selection box
            s.selected_ids = c.selected;
            s.gesture->kind = gesture::Move{};
            continue_gesture(s, -480, -450);
            continue_gesture(s, -493, -503);
            EXPECT_TRUE(same_objects(s.objects, plain_move(start, {7, -3}))) << "drag";
            finish_gesture(s);
            expect_edit(s, start.objects, plain_move(start, {7, -3}), "drag");
        }
        {
            EditorState s = state_of(c);
            apply_color_to_selection(s);
            expect_edit(s, start.objects, plain_recolour(start), "recolour");
        }
        {
            EditorState s = state_of(c);
            reorder_selection(s, false, true);
            expect_edit(s, start.objects, plain_to_bottom(start), "to the bottom");
        }
        {
            EditorState s = state_of(c);
            EXPECT_TRUE(same_objects(selected_clones(s), plain_clones(start))) << "copy";
            delete_selection(s);
            EXPECT_TRUE(s.selected_ids.empty());
            expect_edit(s, start.objects, plain_delete(start), "delete");
        }
    }
}

}  // namespace large_selection_test
}  // namespace qv
