// Random sequences of every editing operation, checking the scene's invariants after each
// step and that the undo history can take the scene back to where it started.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <unordered_set>

#include "core/editor/erase.h"
#include "core/editor/fill.h"
#include "core/editor/gestures.h"
#include "core/editor/selection_edits.h"
#include "core/editor/undo_history.h"
#include "core/support/scene_builders.h"

namespace qv {
namespace editing_stress_test {

using namespace qv::model_test;

// Used as the per-object invariant: every number is finite, width is not negative, boxes are
// stored low corner first, elbow arrows carry no bend, strokes have at least one point and widths
// that are not negative, and text sizes lie within 8 to 300.
bool finite_object(const SceneObject& o) {
    auto f = [](double v) { return std::isfinite(v); };
    auto fp = [&](Point p) { return f(p.x) && f(p.y); };
    // std::isfinite rejects both NaN and infinities, and the width sign is checked only after
    // that.
    if (!f(o.width) || !f(o.rotation) || o.width < 0) return false;
    return std::visit(
        [&](const auto& k) {
            using K = std::decay_t<decltype(k)>;
            // These three kinds share the box fields, which must be kept normalised with x0 <= x1
            // and y0 <= y1.
            if constexpr (std::is_same_v<K, Rectangle> || std::is_same_v<K, Ellipse> || std::is_same_v<K, Blur>) {
                return f(k.x0) && f(k.y0) && f(k.x1) && f(k.y1) && k.x0 <= k.x1 && k.y0 <= k.y1;
            } else if constexpr (std::is_same_v<K, Arrow>) {
                bool ok = fp(k.from) && fp(k.to) && f(k.bend.along) && f(k.bend.across);
                if (k.start) ok = ok && f(k.start->u) && f(k.start->v);
                if (k.end) ok = ok && f(k.end->u) && f(k.end->v);
                // An elbow arrow must have both bend components at exactly zero.
                return ok && (!k.elbow || (k.bend.along == 0 && k.bend.across == 0));
            } else if constexpr (std::is_same_v<K, Stroke>) {
                if (k.points.empty()) return false;
                for (Point p : k.points) {
                    if (!fp(p)) return false;
                }
                for (double w : k.widths) {
                    if (!f(w) || w < 0) return false;
                }
                return true;
            } else if constexpr (std::is_same_v<K, Text>) {
                // A Wrap label needs a positive wrap width, while Fit does not read it.
                return fp(k.at) && f(k.size) && k.size >= 8 && k.size <= 300 && f(k.extent.width) &&
                       f(k.extent.height) && (!k.label || k.label->kind == LabelKind::Fit || k.label->wrap_width > 0);
            } else {
                return true;
            }
        },
        o.kind);
}

// ASSERT inside a void helper only returns from the helper, which is why the loop checks
// HasFatalFailure after calling it.
void check_invariants(const EditorState& s, const std::string& where) {
    std::unordered_set<std::uint64_t> ids;
    for (const SceneObject& o : s.objects) {
        ASSERT_TRUE(ids.insert(o.id).second) << "duplicate id " << o.id << " " << where;
        // No object may carry an id above last_id, otherwise a later allocation could repeat it.
        ASSERT_LE(o.id, s.last_id) << where;
        ASSERT_TRUE(finite_object(o)) << "object " << o.id << " " << where;
    }
    // Every selected id must still name an object, so deletes, erases and undos have to prune the
    // selection.
    for (std::uint64_t id : s.selected_ids) ASSERT_TRUE(ids.contains(id)) << "selected " << id << " " << where;
}

// One object of each kind, plus arrows attached to other objects, so that edits to attached
// targets are exercised; last_id 9 matches the highest id.
EditorState starting_scene() {
    EditorState s;
    s.objects = {rect(1, 50, 50, 200, 150),
                 ellipse(2, 250, 60, 400, 200),
                 text(3, {100, 300}, {120, 24}, LabelMode{LabelKind::Fit}, 20),
                 text(4, {300, 320}, {80, 24}, LabelMode{LabelKind::Wrap, 80}, 20),
                 line(5, {20, 400}, {200, 450}, true),
                 stroke(6, {{10, 10}, {60, 40}, {120, 20}, {200, 60}}, {2, 3, 4}),
                 blur(7, 400, 400, 500, 480),
                 text(8, {20, 200}, {60, 24}, std::nullopt, 20)};
    // objects[4] is the line with id 5, and its start and end attach to the texts and the ellipse
    // by id.
    arrow_of(s.objects[4]).start = EndAttachment{3, 0, 1};
    arrow_of(s.objects[4]).end = EndAttachment{2, 0.5, 0.5};
    SceneObject connector = line(9, {0, 0}, {0, 0}, true, 2);
    arrow_of(connector).elbow = true;
    arrow_of(connector).start = EndAttachment{4, 1, 0};
    arrow_of(connector).end = EndAttachment{1, -1, 0};
    s.objects.push_back(connector);
    s.last_id = 9;
    // The background starts with one entry of colour {1, 2, 3} that has object 1 as a hole.
    s.background = {{{1, 2, 3}, {1}}};
    return s;
}

TEST(EditingStress, RandomOperationsKeepTheInvariants) {
    // Fixed seeds keep any failure reproducible, and where names the seed, step and operation.
    for (std::uint32_t seed : {11u, 23u, 37u, 41u, 59u, 73u, 108u}) {
        std::mt19937 rng(seed);
        auto uniform = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
        // True with probability 1/n.
        auto chance = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng) == 0; };
        auto point = [&]() -> Point {
            // About one point in 60 has a NaN or infinite x, so every operation also meets
            // non-finite input and must still leave the invariants intact.
            if (chance(60)) return {chance(2) ? NAN : INFINITY, uniform(0, 500)};
            return {uniform(-20, 520), uniform(-20, 520)};
        };

        EditorState s = starting_scene();
        // Deep copies of the start, kept for comparison once every recorded step has been undone.
        const auto start_objects = clone_objects(s.objects);
        const auto start_background = clone_fills(s.background);
        for (int step = 0; step < 1500; ++step) {
            // Operations 0 to 15 map onto the cases below; begin and continue have several cases
            // each, so gestures get started and extended more often than the rest.
            int op = std::uniform_int_distribution<int>(0, 15)(rng);
            std::string where =
                "seed " + std::to_string(seed) + " step " + std::to_string(step) + " op " + std::to_string(op);
            Point p = point();
            const std::size_t undo_before = s.undo.size();
            switch (op) {
                case 0:
                case 1:
                    s.tool = static_cast<Tool>(std::uniform_int_distribution<int>(0, tool_count - 1)(rng));
                    // Half the time the tool is forced to Select, so selection gestures stay
                    // frequent next to the random tool.
                    if (chance(2)) s.tool = Tool::Select;
                    s.ui_scale = chance(3) ? 2.0 : 1.0;
                    begin_gesture(s, chance(4), chance(5), chance(5), p.x, p.y);
                    break;
                case 2:
                case 3:
                case 4:
                    continue_gesture(s, p.x, p.y);
                    break;
                case 5:
                    if (s.gesture) {
                        s.gesture->shift = chance(2);
                        s.gesture->alt = chance(3);
                        s.gesture->ctrl = chance(3);
                        // Sends the latest point again so the gesture is evaluated with the new
                        // modifier flags but without any movement.
                        continue_gesture(s, s.gesture->latest.x, s.gesture->latest.y);
                    }
                    break;
                case 6:
                    finish_gesture(s);
                    break;
                case 7:
                    // Cancelling only one time in three lets gestures run over several steps.
                    if (chance(3)) cancel_gesture(s);
                    break;
                case 8:
                    apply_undo(s);
                    break;
                case 9:
                    apply_redo(s);
                    break;
                case 10:
                    if (chance(3)) delete_selection(s);
                    break;
                case 11:
                    s.current_color = {std::uint8_t(rng()), std::uint8_t(rng()), 0};
                    fill_at(s, chance(3), p);
                    break;
                case 12:
                    reorder_selection(s, chance(2), chance(3));
                    break;
                case 13:
                    move_selection(s, uniform(-10, 10), uniform(-10, 10));
                    break;
                case 14: {
                    if (chance(2)) {
                        apply_color_to_selection(s);
                    } else {
                        std::vector<TextSizeChange> changes{
                            {std::uint64_t(uniform(1, 12)), uniform(6, 320), {uniform(-1, 200), uniform(0, 60)}}};
                        set_text_sizes(s, changes);
                    }
                    break;
                }
                case 15: {
                    // Inside a pending gesture whose release commits or restores its baseline (a
                    // marquee drops it, so a change made under one would go unrecorded); otherwise as
                    // an edit of its own.
                    s.eraser_size = uniform(4, 128);
                    if (s.gesture && std::holds_alternative<gesture::Marquee>(s.gesture->kind)) {
                        break;
                    } else if (s.gesture) {
                        erase_along(s, p, point());
                    } else {
                        // Outside a gesture, the objects before the erase are captured and
                        // committed afterwards so the erase becomes one undo step.
                        auto baseline = clone_objects(s.objects);
                        erase_along(s, p, point());
                        commit_undo_step(s, std::move(baseline));
                    }
                    break;
                }
            }
            check_invariants(s, where);
            // Stops this seed at the first broken invariant instead of running on from a corrupt
            // state.
            if (HasFatalFailure()) return;
            // No operation records more than one step, and a recorded step empties the redo list.
            if (op != 8 && op != 9) {
                ASSERT_LE(s.undo.size(), undo_before + 1) << where;
                if (s.undo.size() == undo_before + 1) {
                    ASSERT_TRUE(s.redo.empty()) << where;
                }
            }
        }
        // Ends any pending gesture so that the end state is made only of what the undo history
        // holds.
        cancel_gesture(s);
        auto end_objects = clone_objects(s.objects);
        auto end_background = clone_fills(s.background);
        // The count is taken before the loop because each apply_undo shrinks s.undo.
        std::size_t steps = s.undo.size();
        for (std::size_t i = 0; i < steps; ++i) apply_undo(s);
        // Sizes are checked first because this std::equal overload reads only as many elements as
        // the first range has.
        ASSERT_EQ(s.objects.size(), start_objects.size()) << "seed " << seed;
        EXPECT_TRUE(std::equal(s.objects.begin(), s.objects.end(), start_objects.begin(), objects_equal));
        EXPECT_TRUE(fills_equal(s.background, start_background));
        // Redoing the same number of steps has to come back to the state that existed before the
        // undos.
        for (std::size_t i = 0; i < steps; ++i) apply_redo(s);
        ASSERT_EQ(s.objects.size(), end_objects.size()) << "seed " << seed;
        EXPECT_TRUE(std::equal(s.objects.begin(), s.objects.end(), end_objects.begin(), objects_equal));
        EXPECT_TRUE(fills_equal(s.background, end_background));
    }
}

}  // namespace editing_stress_test
}  // namespace qv
