#include "core/document/scene_object.h"

#include <cmath>
#include <limits>

namespace qv {

namespace {

bool same(const Rectangle& a, const Rectangle& b) {
    return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
}
bool same(const Ellipse& a, const Ellipse& b) { return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1; }
bool same(const Blur& a, const Blur& b) { return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1; }

bool same(const std::optional<EndAttachment>& a, const std::optional<EndAttachment>& b) {
    if (a.has_value() != b.has_value()) return false;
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
    return a->kind != LabelKind::Wrap || a->wrap_width == b->wrap_width;
}

bool same(const Text& a, const Text& b) {
    return same(a.label, b.label) && a.text == b.text && a.at == b.at && a.size == b.size &&
           a.extent.width == b.extent.width && a.extent.height == b.extent.height && a.ink == b.ink;
}

double linearise(std::uint8_t c) {
    double s = c / 255.0;
    return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
}

// Length of the White_Space character that `text` starts with, or 0.
std::size_t leading_space(std::string_view t) {
    if (t.empty()) return 0;
    auto b = [&](std::size_t i) { return static_cast<unsigned char>(t[i]); };
    unsigned char c = b(0);
    if (c == 0x20 || (c >= 0x09 && c <= 0x0D)) return 1;
    if (c == 0xC2 && t.size() >= 2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;
    if (t.size() < 3) return 0;
    unsigned char c1 = b(1), c2 = b(2);
    if (c == 0xE1 && c1 == 0x9A && c2 == 0x80) return 3;  // U+1680
    if (c == 0xE2 && c1 == 0x80 && ((c2 >= 0x80 && c2 <= 0x8A) || c2 == 0xA8 || c2 == 0xA9 || c2 == 0xAF))
        return 3;                                         // U+2000..200A, U+2028, U+2029, U+202F
    if (c == 0xE2 && c1 == 0x81 && c2 == 0x9F) return 3;  // U+205F
    if (c == 0xE3 && c1 == 0x80 && c2 == 0x80) return 3;  // U+3000
    return 0;
}

// Length of the White_Space character that `text` ends with, or 0. Every space sequence
// starts with a byte that cannot continue another sequence, so matching the tail is exact.
std::size_t trailing_space(std::string_view t) {
    for (std::size_t n = 1; n <= 3 && n <= t.size(); ++n) {
        if (leading_space(t.substr(t.size() - n)) == n) return n;
    }
    return 0;
}

}  // namespace

std::string_view object_kind_name(const ObjectKind& kind) {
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
    double l = 0.2126 * linearise(color.r) + 0.7152 * linearise(color.g) + 0.0722 * linearise(color.b);
    double k = l + 0.05;
    return k * k > 0.0525 ? Rgb{0, 0, 0} : Rgb{255, 255, 255};
}

std::size_t trimmed_len(std::string_view text) {
    while (std::size_t n = leading_space(text)) text.remove_prefix(n);
    while (std::size_t n = trailing_space(text)) text.remove_suffix(n);
    return text.size();
}

}  // namespace qv
