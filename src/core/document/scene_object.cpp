/*
 * Implements the plain operations on scene objects: kind names, id allocation, copies, equality
 * for the undo history, and the text colour that contrasts with a box. `objects_equal` first
 * compares the fields every kind shares, then the kind index and fills, then the kind's own fields
 * through an overload of `same`. These overloads compare numbers with ==. They differ from the
 * defaulted operators in one way: a Fit label's `wrap_width` is ignored.
 */
#include "core/document/scene_object.h"

#include <cmath>
#include <limits>

#include "core/text/white_space.h"

namespace qv {

namespace {

bool same(const Rectangle& a, const Rectangle& b) {
    return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
}
bool same(const Ellipse& a, const Ellipse& b) { return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1; }
bool same(const Blur& a, const Blur& b) { return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1; }

bool same(const std::optional<EndAttachment>& a, const std::optional<EndAttachment>& b) {
    if (a.has_value() != b.has_value()) return false;
    // Two absent attachments are equal; two present ones must agree on target and direction.
    return !a || (a->target == b->target && a->u == b->u && a->v == b->v);
}

bool same(const Arrow& a, const Arrow& b) {
    return same(a.start, b.start) && same(a.end, b.end) && a.from == b.from && a.to == b.to &&
           a.bend.along == b.bend.along && a.bend.across == b.bend.across && a.head == b.head && a.elbow == b.elbow;
}

bool same(const Stroke& a, const Stroke& b) {
    // std::vector's == compares element by element with the elements' ==, which is numeric here.
    return a.highlight == b.highlight && a.points == b.points && a.widths == b.widths;
}

bool same(const std::optional<LabelMode>& a, const std::optional<LabelMode>& b) {
    if (a.has_value() != b.has_value()) return false;
    if (!a) return true;
    if (a->kind != b->kind) return false;
    // Two Fit labels that differ only in an unread `wrap_width` still compare equal.
    return a->kind != LabelKind::Wrap || a->wrap_width == b->wrap_width;
}

bool same(const Text& a, const Text& b) {
    return same(a.label, b.label) && a.text == b.text && a.at == b.at && a.size == b.size &&
           a.extent.width == b.extent.width && a.extent.height == b.extent.height && a.ink == b.ink;
}

// Turns an sRGB byte into linear light, so 0 maps to 0 and 255 to 1.
double linearise(std::uint8_t c) {
    double s = c / 255.0;
    return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
}

}  // namespace

std::string_view object_kind_name(const ObjectKind& kind) {
    // The order must follow `ObjectKind`; the assertion catches only a change in the count.
    static constexpr std::string_view names[] = {"rectangle", "ellipse", "arrow", "stroke", "text", "blur"};
    static_assert(std::size(names) == std::variant_size_v<ObjectKind>);
    return names[kind.index()];
}

std::optional<std::uint64_t> next_object_id(std::uint64_t last) {
    if (last == std::numeric_limits<std::uint64_t>::max()) return std::nullopt;
    return last + 1;
}

std::vector<SceneObject> clone_objects(const std::vector<SceneObject>& objects) { return objects; }
SceneObject duplicate_object(const SceneObject& object) { return object; }
std::vector<FillEntry> clone_fills(const std::vector<FillEntry>& fills) { return fills; }

bool fills_equal(const std::vector<FillEntry>& a, const std::vector<FillEntry>& b) { return a == b; }

bool objects_equal(const SceneObject& a, const SceneObject& b) {
    if (a.id != b.id || !(a.rotation == b.rotation) || !(a.width == b.width) || a.color != b.color) return false;
    // The indices match before visiting, so `std::get<K>(b.kind)` cannot throw.
    if (a.kind.index() != b.kind.index()) return false;
    if (!fills_equal(a.fill, b.fill)) return false;
    return std::visit(
        [&](const auto& ka) {
            using K = std::decay_t<decltype(ka)>;
            return same(ka, std::get<K>(b.kind));
        },
        a.kind);
}

Rgb contrast_text_color(Rgb color) {
    // This is relative luminance, with the sRGB weights applied to linear light.
    double l = 0.2126 * linearise(color.r) + 0.7152 * linearise(color.g) + 0.0722 * linearise(color.b);
    double k = l + 0.05;
    // Black contrasts more when (L + 0.05)/0.05 > 1.05/(L + 0.05), that is when (L + 0.05)² >
    // 0.0525, or L above about 0.179. Grey 128 has L ≈ 0.216, so it gets black.
    return k * k > 0.0525 ? Rgb{0, 0, 0} : Rgb{255, 255, 255};
}

std::size_t trimmed_len(std::string_view text) { return trim_white_space(text).size(); }

}  // namespace qv
