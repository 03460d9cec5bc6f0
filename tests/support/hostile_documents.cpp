/*
 * Builds scenes that stress the editor's drawing and packs them into editable PNG documents.
 * hostile_scene lays most kinds out on a grid sized so `count` near-square cells cover the frame,
 * while the blur, stroke and text kinds place objects by formulas of their own. Ids are given in
 * order from 1, and last_id ends as the number of objects. The chained arrows and holed fills rely
 * on this when they name the next objects by id. hostile_document draws a patterned RGB frame,
 * writes it as PNG and embeds the scene in that PNG.
 */
#include "support/hostile_documents.h"

#include <png.h>

#include <cmath>
#include <numbers>

#include "core/quorv/container.h"
#include "support/png_writer_for_tests.h"

namespace qv::test {

// The names follow the enum's order, so a kind added to Hostile needs its name at the same place
// here. For example, Ellipses with 500 gives "500 ellipses".
std::string hostile_name(Hostile kind, std::uint64_t count) {
    const char* names[] = {"blur regions over the frame",
                           "blur regions in stairs",
                           "stroke points",
                           "scrawl points",
                           "zigzag stroke points",
                           "chained arrows",
                           "texts of 1 MiB",
                           "texts of 1 MiB of unique lines",
                           "wrapped boxes of 1 MiB of unique lines",
                           "wrapped boxes of one line of 1 MiB",
                           "texts of one line of 1 MiB",
                           "rectangles",
                           "ellipses",
                           "lines",
                           "one-letter texts",
                           "texts of their own number",
                           "filled rectangles holed by the next 39"};
    return std::to_string(count) + " " + names[static_cast<int>(kind)];
}

Scene hostile_scene(Hostile kind, std::uint64_t count, std::uint32_t width, std::uint32_t height) {
    Scene scene;
    scene.frame_width = width;
    scene.frame_height = height;
    scene.region = Box{0, 0, double(width), double(height)};
    const double w = width, h = height;
    // Each id is the object's position plus one, so the object added k-th, counting from 0, has id
    // k + 1.
    auto add = [&](ObjectKind object) {
        scene.objects.push_back(SceneObject{.id = scene.objects.size() + 1, .kind = std::move(object)});
    };
    // The cell of the k-th of `count` objects laid out in rows over the frame.
    struct Cell {
        double x, y, w, h;
    };
    // Columns come out near sqrt(count × w / h), which makes cells near square. For 100 objects on
    // 800 × 600 that is floor(11.5) = 11 columns and ceil(100 / 11) = 10 rows, with cells of 72.7
    // × 60. The floor of one column and one row keeps a count of 0 from dividing by zero.
    const std::uint64_t columns = std::max<std::uint64_t>(1, std::uint64_t(std::sqrt(double(count) * w / h)));
    const double cell_w = w / double(columns),
                 cell_h = h / double(std::max<std::uint64_t>(1, (count + columns - 1) / columns));
    auto cell = [&](std::uint64_t k) {
        return Cell{double(k % columns) * cell_w, double(k / columns) * cell_h, cell_w, cell_h};
    };
    switch (kind) {
        case Hostile::Rectangles:
        case Hostile::Ellipses:
        case Hostile::HoledFills:
            for (std::uint64_t k = 0; k < count; ++k) {
                const Cell c = cell(k);
                // Inset by a tenth of the cell on each side, so neighbouring shapes never touch.
                const Box box{c.x + c.w * 0.1, c.y + c.h * 0.1, c.x + c.w * 0.9, c.y + c.h * 0.9};
                if (kind == Hostile::Ellipses) {
                    add(Ellipse{box});
                    continue;
                }
                add(Rectangle{box});
                if (kind == Hostile::HoledFills) {
                    FillEntry entry{.color = {200, 40, 40}};
                    // Rectangle k has id k + 1, so ids k + 2 to k + 40 are the next 39 rectangles,
                    // capped at count. With count 50, rectangle k = 44 lists ids 46 to 50.
                    for (std::uint64_t id = k + 2; id <= std::min(count, k + 40); ++id) entry.ids.push_back(id);
                    scene.objects.back().fill.push_back(std::move(entry));
                }
            }
            break;
        case Hostile::Lines:
            for (std::uint64_t k = 0; k < count; ++k) {
                const Cell c = cell(k);
                add(Arrow{.from = {c.x, c.y}, .to = {c.x + c.w * 0.8, c.y + c.h * 0.8}});
            }
            break;
        case Hostile::Letters:
        case Hostile::Numbers:
            for (std::uint64_t k = 0; k < count; ++k) {
                const Cell c = cell(k);
                Text text;
                text.text = kind == Hostile::Letters ? std::string(1, char('a' + k % 26)) : std::to_string(k);
                text.size = 8;
                text.at = {c.x, c.y};
                add(text);
            }
            break;
        case Hostile::BlurOverFrame:
            // Each blur reaches past every edge of the frame: 0 to 2 pixels left, 1 up, 1 right
            // and 0 to 4 down. The boxes repeat every 15 objects.
            for (std::uint64_t k = 0; k < count; ++k) add(Blur{-double(k % 3), -1, w + 1, h + double(k % 5)});
            break;
        case Hostile::BlurStairs: {
            // With w 900 and count 2, step is 300, so the blurs start at x 0 and 300 and both
            // reach the right edge.
            const double step = w / double(count + 1);
            for (std::uint64_t k = 0; k < count; ++k) add(Blur{double(k) * step, 0, w, h});
            break;
        }
        case Hostile::Stroke:
        case Hostile::Scrawl:
        case Hostile::Zigzag: {
            Stroke stroke;
            stroke.points.reserve(count);
            for (std::uint64_t i = 0; i < count; ++i) {
                const double t = double(i);
                if (kind == Hostile::Zigzag) {
                    // Alternates between y 1 and y h - 1 while x advances w / count per point.
                    stroke.points.push_back({w * t / double(count), i % 2 ? h - 1 : 1});
                } else if (kind == Hostile::Scrawl) {
                    // Two slow waves at different rates, plus a small fast wiggle, keep each point
                    // between 3 % and 97 % of the frame on both axes.
                    const double a = t * 0.002, b = t * 0.0031;
                    stroke.points.push_back({w * (0.5 + 0.45 * std::sin(a) + 0.02 * std::sin(t * 0.9)),
                                             h * (0.5 + 0.45 * std::sin(b) + 0.02 * std::cos(t * 0.7))});
                } else {
                    // Wandering over the frame about 3 pixels a step, with a tremor of a pixel.
                    const double a = t * 3 / (0.45 * std::max(w, h));
                    stroke.points.push_back({w * (0.5 + 0.45 * std::sin(a)) + std::sin(t * 0.9),
                                             h * (0.5 + 0.45 * std::sin(a * 1.37)) + std::cos(t * 0.7)});
                }
            }
            add(std::move(stroke));
            break;
        }
        case Hostile::ChainedArrows: {
            for (std::uint64_t k = 0; k < count; ++k) {
                const double x = double(k % columns) * cell_w, y = double(k / columns) * cell_h;
                Arrow arrow{.from = {x, y}, .to = {x + cell_w * 0.8, y + cell_h * 0.8}, .head = true};
                // The next arrow has id k + 2, so each arrow's end names it; the last arrow has no
                // attachment.
                if (k + 1 < count) arrow.end = EndAttachment{k + 2, 0.5, -0.5};
                add(arrow);
            }
            break;
        }
        case Hostile::Texts:
        case Hostile::UniqueTexts:
        case Hostile::WrappedTexts:
        case Hostile::LongLines:
        case Hostile::PlainLongLines: {
            // Prose of words drawn at random: no line is shaped twice, as in a real text.
            static const char* const words[] = {"the",    "quick", "brown", "fox",     "jumps", "over",
                                                "a",      "lazy",  "dog",   "while",   "notes", "wrap",
                                                "inside", "their", "box",   "failed",  "build", "server",
                                                "log",    "entry", "42,",   "(retry)", "user:", "déjà"};
            // A fixed starting state makes every run draw the same words. The state carries over
            // from text to text, so each text differs from the others.
            std::uint64_t state = 0x9E3779B97F4A7C15ULL;
            for (std::uint64_t k = 0; k < count; ++k) {
                Text text;
                text.text.reserve(text_max_bytes);
                if (kind == Hostile::Texts) {
                    // Appends the 38-byte line while 40 more bytes fit, so the text stays under
                    // text_max_bytes.
                    while (text.text.size() + 40 <= text_max_bytes)
                        text.text += "The quick brown fox jumps over a dog.\n";
                } else {
                    std::string line;
                    for (int n = 0;; ++n) {
                        // Advances the generator by three shift-and-xor steps before each word is
                        // picked.
                        state ^= state << 13, state ^= state >> 7, state ^= state << 17;
                        line = words[state % std::size(words)];
                        // Unique and wrapped texts end every twelfth word with a newline; the
                        // long-line kinds use only spaces, making each text a single line.
                        line += kind == Hostile::UniqueTexts || kind == Hostile::WrappedTexts
                                    ? (n % 12 == 11 ? '\n' : ' ')
                                    : ' ';
                        // Stops at the first word that would pass the limit. Whole words are
                        // added, so the multi-byte "déjà" is never cut in half.
                        if (text.text.size() + line.size() > text_max_bytes) break;
                        text.text += line;
                    }
                }
                if (kind == Hostile::WrappedTexts || kind == Hostile::LongLines)
                    text.label = LabelMode{LabelKind::Wrap, w * 0.3};
                // Texts are spread down the frame, text k starting at height h × k / count.
                text.at = {w * 0.1, h * double(k) / double(count)};
                add(text);
            }
            break;
        }
    }
    scene.last_id = scene.objects.size();
    return scene;
}

std::vector<std::uint8_t> hostile_document(const Scene& scene) {
    PngLayout layout{.width = scene.frame_width, .height = scene.frame_height, .colour_type = PNG_COLOR_TYPE_RGB};
    layout.rows.resize(scene.frame_height);
    for (std::uint32_t y = 0; y < scene.frame_height; ++y) {
        layout.rows[y].resize(std::size_t{scene.frame_width} * 3);
        for (std::size_t i = 0; i < layout.rows[y].size(); ++i)
            layout.rows[y][i] = std::uint8_t((i * 7 + y * 13) % 251);
    }
    const std::vector<std::uint8_t> frame = write_png(layout);
    // The payload holds the scene's version, its text form and the frame's PNG bytes, and is then
    // embedded in that same PNG. A failed embed yields an empty vector.
    const std::vector<std::uint8_t> payload = document_payload(scene_version(scene), format_scene_text(scene), frame);
    return embed_document_chunk(frame, payload).value_or(std::vector<std::uint8_t>{});
}

}  // namespace qv::test
