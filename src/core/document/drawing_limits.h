#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/document/scene_object.h"

namespace qv {

// What the editor draws of a document, bounded so that every document the format admits
// opens within a few seconds and well under a gigabyte, or is refused at once with a
// message. The format's own limits (objects, elements, bytes) live with its reader.
//
// The format's limit of 100,000 objects needs no drawing limit beside it: at 1080p on two
// CPUs (load 4 to 20), 100,000 rectangles, ellipses, lines, attached arrows, one-letter
// texts or texts each of its own number open in 0.2 to 1.9 s and under 140 MB, and 100,000
// fills each holed by 39 shapes (near the format's limit of elements) in 2.4 to 2.9 s and
// 340 MB.

// Pixels of blur regions that show (a region covered whole by later ones shows none),
// all blurred when the document opens: about 16 screens of 1920 × 1080.
inline constexpr std::uint64_t max_shown_blur_pixels = 32ull << 20;

// Blurred pixels the editor keeps region by region, so that a region that moves is blurred
// again alone. Regions that show more than this are blurred into one image of the frame's
// size instead, all of them again whenever one changes.
inline constexpr std::uint64_t max_kept_blur_pixels = 16ull << 20;

// Points of all pen and highlighter strokes together, and their length in frame pixels: a
// stroke costs the rasteriser by its segments, and more than in proportion to its length
// where it crosses itself. Measured at 1080p on two CPUs, either limit reached over the
// whole frame costs a whole frame of about 0.3 s and the frame after an edit up to 0.6 s,
// already slow to draw with. The editor holds its strokes to them too, so that whatever it
// saves opens again.
inline constexpr std::uint64_t max_stroke_points = 50'000;
inline constexpr double max_stroke_length = 1'000'000;

// The points and length of pen and highlighter strokes, summed stroke after stroke in
// drawing order and segment after segment, so that the reader, which sums while it reads,
// and the editor, which sums while a stroke is drawn, reach the same double.
struct StrokeTally {
    std::uint64_t points = 0;
    double length = 0;

    void add(const Stroke& stroke);
    // One more point at `to`, joined to `from`, the last point so far of its stroke.
    void add_point(Point from, Point to) {
        ++points;
        length += distance(from, to);
    }
    bool within_limits() const { return points <= max_stroke_points && length <= max_stroke_length; }
};

// The tally of the strokes among `objects`.
StrokeTally stroke_tally(std::span<const SceneObject> objects);

// The words of the message that refuses a document whose strokes are over the limits.
inline constexpr std::string_view strokes_too_long = "its strokes are longer than the editor can draw";

// Bytes of text the editor shapes to measure a document's texts when it opens, since every
// line of every text is measured there: each distinct line (in its size) once, and three
// times a line of 8 KiB or more (shaped whole, then in the pieces it is drawn in, and
// slower by the byte as it grows) or a line of a wrapped box (shaped whole to find where it
// breaks, measured near the breaks, then its pieces measured). Measured at 1080p on two
// CPUs (load 4 to 6), 8 MiB of prose lines open in 2.1 to 2.8 s, and each kind of line
// costs up to 2.7 times that by the byte.
inline constexpr std::uint64_t max_shaped_text_bytes = 8ull << 20;

// The bytes of text the editor shapes to measure the texts among `objects`, as counted
// against `max_shaped_text_bytes`.
std::uint64_t shaped_text_bytes(std::span<const SceneObject> objects);

// The bytes of a text that, wherever its lines and however it is laid out, keep the texts
// among `objects` within `max_shaped_text_bytes`, the text with id `editing` (if any) left out
// of them: a third of what the others leave, since a line may be shaped three times.
std::uint64_t text_bytes_left(std::span<const SceneObject> objects, std::optional<std::uint64_t> editing);

// Why the objects of a document whose frame is `width` × `height` cannot be shown within
// these limits, in words for the message that refuses it; nothing when they can.
std::optional<std::string_view> drawing_limit_exceeded(std::span<const SceneObject> objects, std::uint32_t width,
                                                       std::uint32_t height);

// Whether the objects `after` an edit of `before` are over one of these limits, and further
// over it than before: such an edit is not made, so that whatever the editor shows it can save
// and open again. A document over a limit already (as rounding may leave one) can still
// shrink. Blur regions are counted over the capture of `width` × `height` the editor shows,
// which holds the frame of any document saved from it.
bool edit_crosses_drawing_limits(std::span<const SceneObject> before, std::span<const SceneObject> after,
                                 std::uint32_t width, std::uint32_t height);

}  // namespace qv
