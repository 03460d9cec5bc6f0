/*
 * Validates, versions, writes and reads the whole scene text of an editable image. The text is
 * four header lines (frame, origin, region, last), an optional background line and one object line
 * per object, each ending in LF. Reading expects that same order and reads every object line
 * through parse_object_line with one ElementCounter for the whole text. It then runs
 * check_scene_limits on the result, which checks id order before looking up fill ids, since the
 * lookup is a binary search over the objects. scene_version picks the lowest version a scene needs
 * by testing features from newest to oldest.
 */
#include "core/quorv/scene.h"

#include <algorithm>
#include <cmath>

#include "core/quorv/object_line.h"
#include "core/quorv/scene_values.h"
#include "core/text/numbers.h"
#include "core/text/split.h"
#include "core/text/utf8.h"

namespace qv {

namespace {

bool finite(double v) { return std::isfinite(v); }
bool finite_point(Point p) { return finite(p.x) && finite(p.y); }

template <class Box>
bool finite_box(const Box& box) {
    return finite(box.x0) && finite(box.y0) && finite(box.x1) && finite(box.y1);
}

// The values of a header line: its name, then exactly `count` values, one blank between
// each two; an empty one (two blanks in a row, or a line ending in a blank) reads as a
// malformed number further on.
std::optional<std::vector<std::string_view>> header_values(std::string_view line, std::string_view name,
                                                           std::size_t count) {
    // Counted first, so that a hostile line of blanks cannot make the split allocate.
    if (piece_count(line, ' ') != count + 1) return std::nullopt;
    // The split is reached only once the count matches, and the name must be the first piece:
    // "frame 800 600" with count 2 yields {"800", "600"}.
    std::vector<std::string_view> parts = split(line, ' ');
    if (parts.size() != count + 1 || parts[0] != name) return std::nullopt;
    parts.erase(parts.begin());
    return parts;
}

// Binary search by id. It is valid only when objects are in strictly increasing id order, which
// check_scene_limits verifies before calling fill_ids_known.
bool has_object(const std::vector<SceneObject>& objects, std::uint64_t id) {
    auto found = std::lower_bound(objects.begin(), objects.end(), id,
                                  [](const SceneObject& object, std::uint64_t value) { return object.id < value; });
    return found != objects.end() && found->id == id;
}

// Every id named by any fill entry must be an object of the scene; an empty entry list passes.
bool fill_ids_known(const std::vector<FillEntry>& entries, const std::vector<SceneObject>& objects) {
    for (const FillEntry& entry : entries) {
        for (std::uint64_t id : entry.ids) {
            if (!has_object(objects, id)) return false;
        }
    }
    return true;
}

// True when fills go beyond a single entry with no ids, which scene_version treats as needing
// version 2.
bool has_multiple_or_bounded(const std::vector<FillEntry>& entries) {
    return entries.size() >= 2 || (entries.size() == 1 && !entries.front().ids.empty());
}

// stroke_elements carries the stroke points and widths of the objects checked so far, so the limit
// applies to the scene as a whole, not per stroke.
bool object_valid(const SceneObject& object, std::uint64_t& stroke_elements) {
    if (!finite(object.rotation) || !finite(object.width) || object.width < 0.0) return false;
    return std::visit(
        [&](const auto& kind) {
            using Kind = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<Kind, Rectangle> || std::is_same_v<Kind, Ellipse>) {
                return finite_box(kind);
            } else if constexpr (std::is_same_v<Kind, Blur>) {
                // A blur must be unrotated and have no fill, and its width must be between 1 and
                // 64.
                return finite_box(kind) && object.rotation == 0.0 && object.width >= 1.0 && object.width <= 64.0 &&
                       object.fill.empty();
            } else if constexpr (std::is_same_v<Kind, Arrow>) {
                if (!finite_point(kind.from) || !finite_point(kind.to)) return false;
                if (!finite(kind.bend.along) || !finite(kind.bend.across)) return false;
                // An elbow arrow must have a zero bend, since the line form cannot hold both.
                if (kind.elbow && (kind.bend.along != 0.0 || kind.bend.across != 0.0)) return false;
                for (const auto& end : {kind.start, kind.end}) {
                    if (end && (!finite(end->u) || !finite(end->v))) return false;
                }
                return true;
            } else if constexpr (std::is_same_v<Kind, Stroke>) {
                std::uint64_t elements = kind.points.size() + kind.widths.size();
                // Written as a subtraction so the sum cannot overflow; stroke_elements never
                // exceeds scene_element_limit, because it grows only when the new elements fit.
                // With 3 elements left, a stroke of 5 gives 5 > 3 and is refused.
                if (elements > scene_element_limit - stroke_elements) return false;
                stroke_elements += elements;
                // A stroke needs at least one point; the tally still keeps the first point of a
                // stroke it cuts short.
                if (kind.points.empty()) return false;
                if (!std::all_of(kind.points.begin(), kind.points.end(), finite_point)) return false;
                return std::all_of(kind.widths.begin(), kind.widths.end(),
                                   [](double w) { return finite(w) && w >= 0.0; });
            } else if constexpr (std::is_same_v<Kind, Text>) {
                if (kind.ink && !kind.label) return false;
                if (kind.label && kind.label->kind == LabelKind::Wrap &&
                    !(finite(kind.label->wrap_width) && kind.label->wrap_width > 0.0)) {
                    return false;
                }
                if (!finite_point(kind.at)) return false;
                // Written as a negation so that a NaN size, which fails both comparisons, is
                // refused too.
                if (!(kind.size >= text_min_size && kind.size <= text_max_size)) return false;
                if (!finite(kind.extent.width) || !finite(kind.extent.height)) return false;
                if (kind.extent.width < 0.0 || kind.extent.height < 0.0) return false;
                if (kind.text.size() > text_max_bytes) return false;
                // Text without a label must have non-blank content; labelled text may be blank.
                return kind.label || trimmed_len(kind.text) > 0;
            } else {
                static_assert(sizeof(Kind) == 0, "every kind has its rules");
            }
        },
        object.kind);
}

}  // namespace

// Each fill entry counts as one plus its ids, so a background entry naming ids 4 and 9 adds 3.
// Each stroke adds its points and widths.
std::uint64_t scene_elements(std::span<const FillEntry> background, std::span<const SceneObject> objects) {
    std::uint64_t elements = 0;
    auto add_fills = [&](std::span<const FillEntry> fills) {
        for (const FillEntry& entry : fills) elements += 1 + entry.ids.size();
    };
    add_fills(background);
    for (const SceneObject& object : objects) {
        add_fills(object.fill);
        if (const Stroke* stroke = std::get_if<Stroke>(&object.kind))
            elements += stroke->points.size() + stroke->widths.size();
    }
    return elements;
}

bool check_scene_limits(const Scene& scene) {
    if (scene.frame_width < 1 || scene.frame_width > max_frame_side) return false;
    if (scene.frame_height < 1 || scene.frame_height > max_frame_side) return false;

    const Box& r = scene.region;
    if (!finite_box(r)) return false;
    // The region must lie inside the frame with a positive extent. In an 800-wide frame, x0=0 and
    // x1=800 pass, while x0=x1 or x1=801 fail.
    if (!(0.0 <= r.x0 && r.x0 < r.x1 && r.x1 <= scene.frame_width)) return false;
    if (!(0.0 <= r.y0 && r.y0 < r.y1 && r.y1 <= scene.frame_height)) return false;

    if (scene.objects.size() > max_scene_objects) return false;
    // Ids must strictly increase, so duplicates are refused; has_object relies on this order.
    for (std::size_t i = 1; i < scene.objects.size(); ++i) {
        if (scene.objects[i - 1].id >= scene.objects[i].id) return false;
    }
    // last_id may exceed the largest id but never fall below it.
    if (!scene.objects.empty() && scene.last_id < scene.objects.back().id) return false;

    std::uint64_t stroke_elements = 0;
    for (const SceneObject& object : scene.objects) {
        if (!object_valid(object, stroke_elements)) return false;
    }

    // Runs after the order check above, because has_object needs sorted ids.
    if (!fill_ids_known(scene.background, scene.objects)) return false;
    for (const SceneObject& object : scene.objects) {
        if (!fill_ids_known(object.fill, scene.objects)) return false;
    }
    return true;
}

// Tests features from newest to oldest and returns at the first one found, so a scene with a blur
// and a labelled text gets 7. A scene with none of them and at most one fill entry without ids
// gets 1.
std::uint32_t scene_version(const Scene& scene) {
    auto any = [&](auto predicate) { return std::any_of(scene.objects.begin(), scene.objects.end(), predicate); };
    auto text_of = [](const SceneObject& o) { return std::get_if<Text>(&o.kind); };
    auto arrow_of = [](const SceneObject& o) { return std::get_if<Arrow>(&o.kind); };

    // Blank text is the version 8 feature; before version 8 the reader refuses it.
    if (any([&](const SceneObject& o) { return text_of(o) && trimmed_len(text_of(o)->text) == 0; })) return 8;
    if (any([](const SceneObject& o) { return std::holds_alternative<Blur>(o.kind); })) return 7;
    if (any([&](const SceneObject& o) { return arrow_of(o) && arrow_of(o)->elbow; })) return 6;
    if (any([&](const SceneObject& o) { return text_of(o) && text_of(o)->ink; })) return 5;
    if (any([&](const SceneObject& o) {
            const Arrow* arrow = arrow_of(o);
            // Only a non-zero bend on a non-elbow arrow counts.
            return arrow && !arrow->elbow && (arrow->bend.along != 0.0 || arrow->bend.across != 0.0);
        })) {
        return 4;
    }
    if (any([&](const SceneObject& o) { return text_of(o) && text_of(o)->label; })) return 3;
    if (has_multiple_or_bounded(scene.background) ||
        any([](const SceneObject& o) { return has_multiple_or_bounded(o.fill); })) {
        return 2;
    }
    return 1;
}

// Every line, the last included, ends in LF, which read_scene requires of the whole text.
std::string format_scene_text(const Scene& scene) {
    std::string out;
    out += "frame ";
    append_u64(out, scene.frame_width);
    out += ' ';
    append_u64(out, scene.frame_height);
    out += "\norigin ";
    append_i64(out, scene.origin_x);
    out += ' ';
    append_i64(out, scene.origin_y);
    out += "\nregion ";
    append_f64_joined(out, {scene.region.x0, scene.region.y0, scene.region.x1, scene.region.y1}, ' ');
    out += "\nlast ";
    append_u64(out, scene.last_id);
    out += '\n';
    // The background line is written only when non-empty; read_scene recognizes it by its prefix.
    if (!scene.background.empty()) {
        out += "background ";
        format_fill_list(out, scene.background);
        out += '\n';
    }
    for (const SceneObject& object : scene.objects) {
        format_object_line(out, object);
        out += '\n';
    }
    return out;
}

namespace {

// parse_scene, tallying the strokes into `strokes` when given (see parse_object_line).
std::optional<Scene> read_scene(std::string_view text, std::uint32_t version, StrokeTally* strokes) {
    // The text must be non-empty, end in LF and be valid UTF-8 before any line is read.
    if (text.empty() || text.back() != '\n' || !is_valid_utf8(text)) return std::nullopt;
    Lines lines(text);
    auto next_line = [&] { return lines.next(); };

    Scene scene;
    std::optional<std::string_view> line = next_line();
    // All four header lines are fetched before any check, and each must carry its name and exact
    // value count. A missing line leaves its values empty and fails below.
    auto frame = line ? header_values(*line, "frame", 2) : std::nullopt;
    line = next_line();
    auto origin = line ? header_values(*line, "origin", 2) : std::nullopt;
    line = next_line();
    auto region = line ? header_values(*line, "region", 4) : std::nullopt;
    line = next_line();
    auto last = line ? header_values(*line, "last", 1) : std::nullopt;
    if (!frame || !origin || !region || !last) return std::nullopt;

    // Every header value is parsed before any is stored. Region values must be finite here, and
    // their placement in the frame is left to check_scene_limits.
    std::optional<std::uint32_t> width = parse_u32((*frame)[0]);
    std::optional<std::uint32_t> height = parse_u32((*frame)[1]);
    std::optional<std::int32_t> x = parse_i32((*origin)[0]);
    std::optional<std::int32_t> y = parse_i32((*origin)[1]);
    std::optional<double> x0 = parse_finite_f64((*region)[0]);
    std::optional<double> y0 = parse_finite_f64((*region)[1]);
    std::optional<double> x1 = parse_finite_f64((*region)[2]);
    std::optional<double> y1 = parse_finite_f64((*region)[3]);
    std::optional<std::uint64_t> last_id = parse_u64((*last)[0]);
    if (!width || !height || !x || !y || !x0 || !y0 || !x1 || !y1 || !last_id) return std::nullopt;
    scene.frame_width = *width;
    scene.frame_height = *height;
    scene.origin_x = *x;
    scene.origin_y = *y;
    scene.region = Box{*x0, *y0, *x1, *y1};
    scene.last_id = *last_id;

    // One counter serves the background and all object lines, so its limit bounds the whole scene.
    ElementCounter counter;
    line = next_line();
    constexpr std::string_view background_prefix = "background ";
    // Only the line right after the headers may be a background; a later one fails as an object
    // line.
    if (line && line->starts_with(background_prefix)) {
        std::optional<std::vector<FillEntry>> background =
            parse_fill_list(line->substr(background_prefix.size()), version, counter);
        if (!background) return std::nullopt;
        scene.background = std::move(*background);
        line = next_line();
    }
    for (; line; line = next_line()) {
        // Checked before parsing, so once max_scene_objects objects are read, any further line
        // refuses the text.
        if (scene.objects.size() >= max_scene_objects) return std::nullopt;
        std::optional<SceneObject> object = parse_object_line(*line, version, counter, strokes);
        if (!object) return std::nullopt;
        scene.objects.push_back(std::move(*object));
    }

    // Strokes cut short by the tally keep their first point, and their other points and
    // widths were checked as they were read, so they pass or fail here as they would whole.
    if (!check_scene_limits(scene)) return std::nullopt;
    return scene;
}

}  // namespace

// Reads without a tally, so every stroke point is kept.
std::optional<Scene> parse_scene(std::string_view text, std::uint32_t version) {
    return read_scene(text, version, nullptr);
}

std::expected<Scene, SceneRefusal> parse_drawable_scene(std::string_view text, std::uint32_t version) {
    StrokeTally strokes;
    std::optional<Scene> scene = read_scene(text, version, &strokes);
    // A text read_scene refuses is Damaged even if the tally is also over; only a text that
    // otherwise reads can be StrokesTooLong.
    if (!scene) return std::unexpected(SceneRefusal::Damaged);
    if (!strokes.within_limits()) return std::unexpected(SceneRefusal::StrokesTooLong);
    return std::move(*scene);
}

}  // namespace qv
