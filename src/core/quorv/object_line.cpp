/*
 * Reads and writes the one-line text form of a scene object: "object " followed by blank-separated
 * key=value tokens. Parsing first loads every token into Tokens by key. It then takes the shared
 * keys (id, color, width, rotation, fill) and dispatches on kind to a helper that takes only that
 * kind's keys; a final all_used check refuses any token the kind never asked for. The
 * ElementCounter passed in is charged for fill entries and stroke points and widths before they
 * are stored. An optional StrokeTally lets stroke points past the drawing limits be checked
 * without being kept. Formatting writes the same keys in a fixed order, writing optional ones only
 * when they hold a value.
 */
#include "core/quorv/object_line.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/text/hex.h"
#include "core/text/numbers.h"
#include "core/text/split.h"
#include "core/text/utf8.h"

namespace qv {

namespace {

// The keys an object line may hold. Each value indexes key_names and the per-key arrays in Tokens,
// so the order here must match key_names; Count, kept last, is the number of keys.
enum class Key : std::uint8_t {
    Id,
    Kind,
    Color,
    Width,
    Rotation,
    Fill,
    Rect,
    From,
    To,
    Head,
    Start,
    End,
    Bend,
    Elbow,
    Highlight,
    Points,
    Widths,
    At,
    Extent,
    Size,
    Label,
    Ink,
    Text,
    Count,
};

// Spellings of the keys, one per Key at the same index. key_named searches this list linearly, so
// a name not listed here makes Tokens::load refuse the line.
constexpr std::array<std::string_view, static_cast<std::size_t>(Key::Count)> key_names{
    "id",   "kind",  "color",     "width",  "rotation", "fill", "rect",   "from", "to",    "head", "start", "end",
    "bend", "elbow", "highlight", "points", "widths",   "at",   "extent", "size", "label", "ink",  "text"};

// Reads a ';'-separated list of `count` elements (counted beforehand) into `out`; false
// when any element does not parse.
template <class T, class Parse>
bool parse_list(std::string_view text, std::uint64_t count, Parse parse, std::vector<T>& out) {
    // The count is checked against the ElementCounter before this call, so memory is reserved only
    // for a count that passed that limit, and only once.
    out.reserve(count);
    for (std::string_view element : Split(text, ';')) {
        std::optional<T> value = parse(element);
        // A single bad element fails the whole list. Elements already pushed stay in out, but
        // every caller drops the object on false.
        if (!value) return false;
        out.push_back(*value);
    }
    return true;
}

// The tokens of one line by key; every read marks its key used, and a key left unused at
// the end belongs to another kind.
class Tokens {
public:
    // Splits the text after "object " on blanks and files each value under its key. A token
    // without '=', with an unknown key, or with a key already seen makes the whole line fail; for
    // "id=3 id=4" the second token finds its slot filled. Stored values are views into the line,
    // so the line must outlive these Tokens.
    bool load(std::string_view rest) {
        for (std::string_view token : Split(rest, ' ')) {
            std::size_t equals = token.find('=');
            if (equals == std::string_view::npos) return false;
            std::optional<Key> key = key_named(token.substr(0, equals));
            if (!key) return false;
            auto& slot = values_[static_cast<std::size_t>(*key)];
            if (slot) return false;
            slot = token.substr(equals + 1);
        }
        return true;
    }

    // Marks the key used even when the line lacks it, so the optional result alone tells whether
    // the key was present.
    std::optional<std::string_view> take(Key key) {
        used_[static_cast<std::size_t>(key)] = true;
        return values_[static_cast<std::size_t>(key)];
    }

    // True when every key present on the line was taken by some parser. A key present but never
    // taken, such as points= on a rectangle, makes the line fail, so this must run after all of
    // the kind's takes.
    bool all_used() const {
        for (std::size_t i = 0; i < values_.size(); ++i) {
            if (values_[i] && !used_[i]) return false;
        }
        return true;
    }

private:
    static std::optional<Key> key_named(std::string_view name) {
        for (std::size_t i = 0; i < key_names.size(); ++i) {
            if (key_names[i] == name) return static_cast<Key>(i);
        }
        return std::nullopt;
    }

    // Indexed by Key. An empty optional means the key has not appeared, which is how load detects
    // a duplicate.
    std::array<std::optional<std::string_view>, key_names.size()> values_{};
    // Set by take and read only by all_used.
    std::array<bool, key_names.size()> used_{};
};

// Exactly `N` finite numbers joined by ','.
template <std::size_t N>
std::optional<std::array<double, N>> parse_numbers(std::string_view text) {
    // For N=2 and "3,4" the loop stores 3 and 4, and count ends at 2. "3" ends with count 1, and
    // "3,4,5" returns at the third piece before parsing it, so too few and too many both fail.
    std::array<double, N> values{};
    std::size_t count = 0;
    for (std::string_view number : Split(text, ',')) {
        if (count == N) return std::nullopt;
        // Only finite values are accepted, so no infinity or NaN reaches a point, box, bend or
        // attachment.
        std::optional<double> value = parse_finite_f64(number);
        if (!value) return std::nullopt;
        values[count++] = *value;
    }
    if (count != N) return std::nullopt;
    return values;
}

std::optional<Point> parse_point(std::string_view text) {
    auto values = parse_numbers<2>(text);
    if (!values) return std::nullopt;
    return Point{(*values)[0], (*values)[1]};
}

std::optional<EndAttachment> parse_attachment(std::string_view text) {
    // Splits at the first comma only: "7,0.5,0.25" gives target 7 and the direction "0.5,0.25",
    // which must be exactly two finite numbers. Both halves are parsed before either is checked.
    std::size_t comma = text.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    std::optional<std::uint64_t> target = parse_u64(text.substr(0, comma));
    auto direction = parse_numbers<2>(text.substr(comma + 1));
    if (!target || !direction) return std::nullopt;
    return EndAttachment{*target, (*direction)[0], (*direction)[1]};
}

// Reads rect as x0,y0,x1,y1 in that order for all three box kinds; nothing here orders the
// corners.
template <class Box>
std::optional<Box> parse_box(Tokens& tokens) {
    std::optional<std::string_view> rect = tokens.take(Key::Rect);
    if (!rect) return std::nullopt;
    auto values = parse_numbers<4>(*rect);
    if (!values) return std::nullopt;
    return Box{(*values)[0], (*values)[1], (*values)[2], (*values)[3]};
}

// from, to and head are required at every version. start and end are optional attachments; bend
// needs version 4 and elbow needs version 6.
std::optional<Arrow> parse_arrow(Tokens& tokens, std::uint32_t version) {
    Arrow arrow;
    std::optional<std::string_view> from = tokens.take(Key::From);
    std::optional<std::string_view> to = tokens.take(Key::To);
    std::optional<std::string_view> head = tokens.take(Key::Head);
    if (!from || !to || !head) return std::nullopt;
    std::optional<Point> from_point = parse_point(*from);
    std::optional<Point> to_point = parse_point(*to);
    std::optional<bool> head_flag = parse_switch(*head);
    if (!from_point || !to_point || !head_flag) return std::nullopt;
    arrow.from = *from_point;
    arrow.to = *to_point;
    arrow.head = *head_flag;

    if (std::optional<std::string_view> start = tokens.take(Key::Start)) {
        arrow.start = parse_attachment(*start);
        if (!arrow.start) return std::nullopt;
    }
    if (std::optional<std::string_view> end = tokens.take(Key::End)) {
        arrow.end = parse_attachment(*end);
        if (!arrow.end) return std::nullopt;
    }
    std::optional<std::string_view> bend = tokens.take(Key::Bend);
    if (bend) {
        // A bend on a line of an older version is refused, not ignored. A bend of 0,0 is refused
        // too, because format_object_line writes bend only when a component is non-zero, which
        // keeps one spelling per arrow.
        if (version < 4) return std::nullopt;
        auto values = parse_numbers<2>(*bend);
        if (!values || ((*values)[0] == 0.0 && (*values)[1] == 0.0)) return std::nullopt;
        arrow.bend = Bend{(*values)[0], (*values)[1]};
    }
    if (std::optional<std::string_view> elbow = tokens.take(Key::Elbow)) {
        // elbow accepts only the value "1" and cannot sit beside a bend. This matches
        // object_valid's rule that an elbow arrow has a zero bend.
        if (version < 6 || *elbow != "1" || bend) return std::nullopt;
        arrow.elbow = true;
    }
    return arrow;
}

// The points of a stroke, counted into `tally` as they are read; see parse_object_line.
bool parse_tallied_points(std::string_view text, std::uint64_t count, StrokeTally& tally, std::vector<Point>& out) {
    // Works like parse_list, but feeds points to the tally while it is within limits. The
    // reservation is capped one past max_stroke_points, so an inflated count cannot make it
    // reserve more than that.
    out.reserve(std::min<std::uint64_t>(count, max_stroke_points + 1));
    for (std::string_view element : Split(text, ';')) {
        std::optional<Point> point = parse_point(element);
        if (!point) return false;
        // Once the tally is over the limits, points are still parsed, so a malformed one still
        // fails the line. They are no longer kept, except the first of a stroke that has none yet.
        // A stroke whose tally trips midway keeps the points read before that and drops the rest.
        if (!tally.within_limits()) {
            if (out.empty()) out.push_back(*point);
            continue;
        }
        // The first point of a stroke only adds to the point count. Each later point is passed to
        // add_point together with its predecessor, so the tally sees every consecutive pair.
        if (out.empty()) {
            ++tally.points;
        } else {
            tally.add_point(out.back(), *point);
        }
        out.push_back(*point);
    }
    return true;
}

// Validates widths without keeping them. Each must be finite and non-negative, the same test
// object_valid applies to kept widths.
bool check_widths(std::string_view text) {
    for (std::string_view element : Split(text, ';')) {
        std::optional<double> width = parse_finite_f64(element);
        if (!width || *width < 0.0) return false;
    }
    return true;
}

// Points are required. They are counted with piece_count and charged to counter before any is
// parsed, so an element limit stops the line before allocation. Widths are charged the same way
// even when they are only checked.
std::optional<Stroke> parse_stroke(Tokens& tokens, ElementCounter& counter, StrokeTally* tally) {
    Stroke stroke;
    std::optional<std::string_view> highlight = tokens.take(Key::Highlight);
    std::optional<std::string_view> points = tokens.take(Key::Points);
    if (!highlight || !points) return std::nullopt;
    std::optional<bool> highlight_flag = parse_switch(*highlight);
    if (!highlight_flag) return std::nullopt;
    stroke.highlight = *highlight_flag;

    std::uint64_t point_count = piece_count(*points, ';');
    if (!counter.add(point_count)) return std::nullopt;
    if (tally == nullptr) {
        if (!parse_list(*points, point_count, parse_point, stroke.points)) return std::nullopt;
    } else if (!parse_tallied_points(*points, point_count, *tally, stroke.points)) {
        return std::nullopt;
    }

    if (std::optional<std::string_view> widths = tokens.take(Key::Widths)) {
        std::uint64_t width_count = piece_count(*widths, ';');
        if (!counter.add(width_count)) return std::nullopt;
        // When the tally is over the limits, the widths are checked but not stored, and
        // stroke.widths stays empty.
        if (tally != nullptr && !tally->within_limits()) {
            if (!check_widths(*widths)) return std::nullopt;
        } else if (!parse_list(*widths, width_count, parse_finite_f64, stroke.widths)) {
            return std::nullopt;
        }
    }
    return stroke;
}

// at, extent, text and size are required. label needs version 3, and ink needs both a label and
// version 5.
std::optional<Text> parse_text(Tokens& tokens, std::uint32_t version) {
    Text text;
    std::optional<std::string_view> at = tokens.take(Key::At);
    std::optional<std::string_view> extent = tokens.take(Key::Extent);
    if (!at || !extent) return std::nullopt;
    std::optional<Point> at_point = parse_point(*at);
    auto extent_values = parse_numbers<2>(*extent);
    if (!at_point || !extent_values) return std::nullopt;
    text.at = *at_point;
    text.extent = Extent{(*extent_values)[0], (*extent_values)[1]};

    if (std::optional<std::string_view> label = tokens.take(Key::Label)) {
        if (version < 3) return std::nullopt;
        if (*label == "fit") {
            text.label = LabelMode{LabelKind::Fit, 0.0};
        } else if (label->starts_with("wrap:")) {
            // substr(5) skips the five characters of "wrap:", so "wrap:12.5" gives a wrap width of
            // 12.5. Its sign is not checked here; object_valid refuses a wrap width that is not
            // positive.
            std::optional<double> wrap_width = parse_finite_f64(label->substr(5));
            if (!wrap_width) return std::nullopt;
            text.label = LabelMode{LabelKind::Wrap, *wrap_width};
        } else {
            return std::nullopt;
        }
    }
    if (std::optional<std::string_view> ink = tokens.take(Key::Ink)) {
        if (!text.label || version < 5) return std::nullopt;
        text.ink = parse_hex_rgb(*ink);
        if (!text.ink) return std::nullopt;
    }
    std::optional<std::string_view> digits = tokens.take(Key::Text);
    // The digit count is capped before decoding, so an oversized text is refused without
    // allocating its bytes.
    if (!digits || digits->size() > object_text_max_digits) return std::nullopt;
    std::optional<std::string> bytes = decode_hex_bytes(*digits);
    if (!bytes || !is_valid_utf8(*bytes)) return std::nullopt;
    // Before version 8, text that trims to nothing is refused. From version 8 it passes here, and
    // object_valid then still requires a label for it.
    if (version < 8 && trimmed_len(*bytes) == 0) return std::nullopt;
    text.text = std::move(*bytes);

    std::optional<std::string_view> size = tokens.take(Key::Size);
    if (!size) return std::nullopt;
    std::optional<double> size_value = parse_finite_f64(*size);
    if (!size_value) return std::nullopt;
    text.size = *size_value;
    return text;
}

// Writes x,y joined by a comma, the form parse_point reads.
void append_point(std::string& out, Point p) { append_f64_joined(out, {p.x, p.y}, ','); }

template <class Box>
void append_box(std::string& out, const Box& box) {
    out += " rect=";
    append_f64_joined(out, {box.x0, box.y0, box.x1, box.y1}, ',');
}

// Writes " key=target,u,v", the form parse_attachment reads back.
void append_attachment(std::string& out, std::string_view key, const EndAttachment& attachment) {
    out += ' ';
    out += key;
    out += '=';
    append_u64(out, attachment.target);
    out += ',';
    append_f64_joined(out, {attachment.u, attachment.v}, ',');
}

}  // namespace

// Returns nullopt at the first failure, so a refused line yields no partial object. counter and
// strokes are shared with the scene's other lines, so their totals span the whole document.
std::optional<SceneObject> parse_object_line(std::string_view line, std::uint32_t version, ElementCounter& counter,
                                             StrokeTally* strokes) {
    constexpr std::string_view prefix = "object ";
    // The prefix must match exactly, including its single blank.
    if (!line.starts_with(prefix)) return std::nullopt;
    Tokens tokens;
    if (!tokens.load(line.substr(prefix.size()))) return std::nullopt;

    SceneObject object;
    std::optional<std::string_view> id = tokens.take(Key::Id);
    std::optional<std::string_view> color = tokens.take(Key::Color);
    std::optional<std::string_view> width = tokens.take(Key::Width);
    std::optional<std::string_view> rotation = tokens.take(Key::Rotation);
    if (!id || !color || !width || !rotation) return std::nullopt;
    std::optional<std::uint64_t> id_value = parse_u64(*id);
    std::optional<Rgb> color_value = parse_hex_rgb(*color);
    std::optional<double> width_value = parse_finite_f64(*width);
    std::optional<double> rotation_value = parse_finite_f64(*rotation);
    if (!id_value || !color_value || !width_value || !rotation_value) return std::nullopt;
    object.id = *id_value;
    object.color = *color_value;
    object.width = *width_value;
    object.rotation = *rotation_value;
    // fill is optional. parse_fill_list reads it given the version and charges its entries to
    // counter.
    if (std::optional<std::string_view> fill = tokens.take(Key::Fill)) {
        std::optional<std::vector<FillEntry>> entries = parse_fill_list(*fill, version, counter);
        if (!entries) return std::nullopt;
        object.fill = std::move(*entries);
    }

    // The kind is taken after the shared keys. Each branch takes only its own keys, leaving any
    // other key for all_used to catch.
    std::optional<std::string_view> kind = tokens.take(Key::Kind);
    if (!kind) return std::nullopt;
    if (*kind == "rectangle") {
        std::optional<Rectangle> box = parse_box<Rectangle>(tokens);
        if (!box) return std::nullopt;
        object.kind = *box;
    } else if (*kind == "ellipse") {
        std::optional<Ellipse> box = parse_box<Ellipse>(tokens);
        if (!box) return std::nullopt;
        object.kind = *box;
    } else if (*kind == "blur") {
        // Blur exists only from version 7; otherwise the three box kinds share one reader.
        if (version < 7) return std::nullopt;
        std::optional<Blur> box = parse_box<Blur>(tokens);
        if (!box) return std::nullopt;
        object.kind = *box;
    } else if (*kind == "arrow") {
        std::optional<Arrow> arrow = parse_arrow(tokens, version);
        if (!arrow) return std::nullopt;
        object.kind = std::move(*arrow);
    } else if (*kind == "stroke") {
        std::optional<Stroke> stroke = parse_stroke(tokens, counter, strokes);
        if (!stroke) return std::nullopt;
        object.kind = std::move(*stroke);
    } else if (*kind == "text") {
        std::optional<Text> text = parse_text(tokens, version);
        if (!text) return std::nullopt;
        object.kind = std::move(*text);
    } else {
        return std::nullopt;
    }
    // Runs last, after the branch has taken its keys, so a line with a key of another kind, such
    // as head= on a rectangle, fails here.
    if (!tokens.all_used()) return std::nullopt;
    return object;
}

// id and kind come first. Optional keys such as fill, bend, start, end, widths, label and ink are
// written only when set, which matches what parse_object_line treats as absent.
void format_object_line(std::string& out, const SceneObject& object) {
    out += "object id=";
    append_u64(out, object.id);
    out += " kind=";
    out += object_kind_name(object.kind);
    out += " color=";
    append_hex_rgb(out, object.color);
    out += " width=";
    append_f64(out, object.width);
    out += " rotation=";
    append_f64(out, object.rotation);
    if (!object.fill.empty()) {
        out += " fill=";
        format_fill_list(out, object.fill);
    }
    std::visit(
        [&](const auto& kind) {
            using Kind = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<Kind, Rectangle> || std::is_same_v<Kind, Ellipse> ||
                          std::is_same_v<Kind, Blur>) {
                append_box(out, kind);
            } else if constexpr (std::is_same_v<Kind, Arrow>) {
                out += " from=";
                append_point(out, kind.from);
                out += " to=";
                append_point(out, kind.to);
                out += kind.head ? " head=1" : " head=0";
                // An elbow arrow is written without a bend, and a zero bend is not written at all,
                // mirroring the reader's refusal of both.
                if (kind.elbow) {
                    out += " elbow=1";
                } else if (kind.bend.along != 0.0 || kind.bend.across != 0.0) {
                    out += " bend=";
                    append_f64(out, kind.bend.along);
                    out += ',';
                    append_f64(out, kind.bend.across);
                }
                if (kind.start) append_attachment(out, "start", *kind.start);
                if (kind.end) append_attachment(out, "end", *kind.end);
            } else if constexpr (std::is_same_v<Kind, Stroke>) {
                out += kind.highlight ? " highlight=1" : " highlight=0";
                out += " points=";
                for (std::size_t i = 0; i < kind.points.size(); ++i) {
                    if (i > 0) out += ';';
                    append_point(out, kind.points[i]);
                }
                if (!kind.widths.empty()) {
                    out += " widths=";
                    for (std::size_t i = 0; i < kind.widths.size(); ++i) {
                        if (i > 0) out += ';';
                        append_f64(out, kind.widths[i]);
                    }
                }
            } else if constexpr (std::is_same_v<Kind, Text>) {
                out += " at=";
                append_point(out, kind.at);
                // size is written before extent here. The reader takes keys in any order, so this
                // does not change what is read.
                out += " size=";
                append_f64(out, kind.size);
                out += " extent=";
                append_f64(out, kind.extent.width);
                out += ',';
                append_f64(out, kind.extent.height);
                if (kind.label) {
                    if (kind.label->kind == LabelKind::Fit) {
                        out += " label=fit";
                    } else {
                        out += " label=wrap:";
                        append_f64(out, kind.label->wrap_width);
                    }
                }
                if (kind.ink) {
                    out += " ink=";
                    append_hex_rgb(out, *kind.ink);
                }
                out += " text=";
                append_hex_bytes(out, kind.text);
            } else {
                // Stops compilation if a kind is added to the variant without a line form.
                static_assert(sizeof(Kind) == 0, "every kind has a line form");
            }
        },
        object.kind);
}

}  // namespace qv
