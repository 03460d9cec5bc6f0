/*
 * Measures a document's drawing cost against the limits declared with it: stroke points and
 * length, bytes of text to shape, and blur pixels that show. `drawing_limit_exceeded` checks a
 * whole document in that order and returns the first reason to refuse it.
 * `edit_crosses_drawing_limits` compares the objects before and after an edit and reports only
 * growth past a limit. Both text counts go through `shaped_bytes_but`, which can leave one object
 * out, so the editor can tell how much room the text being edited still has.
 */
#include "core/document/drawing_limits.h"

#include <string_view>
#include <unordered_set>
#include <utility>

#include "core/blur/blur_cache.h"
#include "core/blur/blur_job.h"
#include "core/text/shaped_line_key.h"

namespace qv {

void StrokeTally::add(const Stroke& stroke) {
    if (stroke.points.empty()) return;
    // The first point counts alone, with no length; each later point adds itself and its segment
    // through `add_point`. So a stroke of 3 points adds 3 points and two segment lengths, and an
    // empty stroke adds nothing.
    ++points;
    for (std::size_t i = 1; i < stroke.points.size(); ++i) add_point(stroke.points[i - 1], stroke.points[i]);
}

StrokeTally stroke_tally(std::span<const SceneObject> objects) {
    StrokeTally tally;
    for (const SceneObject& object : objects)
        if (const Stroke* stroke = std::get_if<Stroke>(&object.kind)) tally.add(*stroke);
    return tally;
}

namespace {

std::uint64_t shaped_bytes_but(std::span<const SceneObject> objects, std::optional<std::uint64_t> left_out) {
    std::unordered_set<ShapedLineKey, ShapedLineKeyHash> seen;
    std::uint64_t bytes = 0;
    for (const SceneObject& object : objects) {
        const Text* text = std::get_if<Text>(&object.kind);
        // With `left_out` empty, comparing it with an id is false, so nothing is skipped.
        if (left_out == object.id) continue;
        if (text == nullptr) continue;
        const bool wrapped = text->label && text->label->kind == LabelKind::Wrap;
        const double width = wrapped ? text->label->wrap_width : 0.0;
        const std::string_view all = text->text;
        for (std::size_t start = 0;;) {
            // `find` returns npos after the last line feed, which `min` clamps to the size, so the
            // last line ends at the text's end. A trailing line feed gives a final empty line of 0
            // bytes.
            const std::size_t end = std::min(all.find('\n', start), all.size());
            const std::string_view line = all.substr(start, end - start);
            // A line of 8 KiB or more that is not wrapped is also shaped in pieces, to find
            // where it can be cut for drawing only the part in view.
            const std::uint64_t times = wrapped || line.size() >= (8u << 10) ? 3 : 1;
            // The key holds size, wrap width and the line itself, so a repeated line counts once
            // per size and width. Two unwrapped "hello" texts at size 20 add 5 bytes, not 10. The
            // views in `seen` point into the objects' strings, which outlive the set.
            if (seen.insert({text->size, width, line}).second) bytes += times * line.size();
            if (end == all.size()) break;
            start = end + 1;
        }
    }
    return bytes;
}

// Whether the texts among `a` and among `b`, in order, are shaped alike.
bool texts_shaped_alike(std::span<const SceneObject> a, std::span<const SceneObject> b) {
    // `i` is left just past the text returned, so the next call resumes there; non-text objects in
    // either list are skipped.
    auto next_text = [](std::span<const SceneObject> objects, std::size_t& i) -> const Text* {
        for (; i < objects.size(); ++i)
            if (const Text* text = std::get_if<Text>(&objects[i].kind)) {
                ++i;
                return text;
            }
        return nullptr;
    };
    for (std::size_t i = 0, k = 0;;) {
        const Text* x = next_text(a, i);
        const Text* y = next_text(b, k);
        // Alike only when both lists run out of texts together.
        if (x == nullptr || y == nullptr) return x == y;
        // Position and extent are not compared, so moving a text leaves the lists alike.
        if (x->text != y->text || x->size != y->size || x->label != y->label) return false;
    }
}

}  // namespace

std::uint64_t shaped_text_bytes(std::span<const SceneObject> objects) {
    return shaped_bytes_but(objects, std::nullopt);
}

std::uint64_t text_bytes_left(std::span<const SceneObject> objects, std::optional<std::uint64_t> editing) {
    const std::uint64_t others = shaped_bytes_but(objects, editing);
    // If the others use 2 MiB, 6 MiB remain and a third of that, 2 MiB, is left. An overfull
    // remainder gives 0 rather than wrapping.
    return others < max_shaped_text_bytes ? (max_shaped_text_bytes - others) / 3 : 0;
}

std::optional<std::string_view> drawing_limit_exceeded(std::span<const SceneObject> objects, std::uint32_t width,
                                                       std::uint32_t height) {
    if (!stroke_tally(objects).within_limits()) return strokes_too_long;
    const std::vector<BlurJob> jobs = collect_blur_jobs(objects, width, height);
    if (!shown_blur_jobs(jobs, width, height, max_shown_blur_pixels).within_budget)
        return "its blur regions cover more than the editor can blur";
    if (shaped_text_bytes(objects) > max_shaped_text_bytes) return "its texts are longer than the editor can lay out";
    return std::nullopt;
}

bool edit_crosses_drawing_limits(std::span<const SceneObject> before, std::span<const SceneObject> after,
                                 std::uint32_t width, std::uint32_t height) {
    if (const StrokeTally now = stroke_tally(after); !now.within_limits()) {
        const StrokeTally was = stroke_tally(before);
        // An over-limit tally is refused only if points or length grew, so a document already over
        // can still shrink.
        if (now.points > was.points || now.length > was.length) return true;
    }
    // Texts and blur regions are measured again only when the edit changed them.
    if (!texts_shaped_alike(before, after))
        if (const std::uint64_t now = shaped_text_bytes(after); now > max_shaped_text_bytes)
            if (now > shaped_text_bytes(before)) return true;
    const std::vector<BlurJob> now = collect_blur_jobs(after, width, height);
    // With no blur regions after the edit, no blur limit can be crossed.
    if (now.empty()) return false;
    const std::vector<BlurJob> was = collect_blur_jobs(before, width, height);
    if (now == was) return false;
    const std::uint64_t pixels = shown_blur_jobs(now, width, height).pixels;
    // Regions that changed are refused only when they show too much and either none existed before
    // or they show more than before.
    return pixels > max_shown_blur_pixels && (was.empty() || pixels > shown_blur_jobs(was, width, height).pixels);
}

}  // namespace qv
