/*
 * Builds a dense test scene of vector objects over a w by h area. A grid of objects comes first,
 * whose kind, colour, turn and width all follow from a running id. Then come three hair-thin
 * horizontal lines around each requested row, and last one slanted arrow and one turned rectangle
 * spanning the area. The grid advances 173.9 across and 61.7 down from a fractional origin, so
 * object edges land on fractional positions. object_of only packs the given fields into a
 * SceneObject.
 */
#include "support/crowded_scene.h"

#include <cmath>
#include <string>

namespace qv::test {
namespace {

// Sets only id, kind, colour, width and rotation; every other SceneObject field keeps its default,
// which the filled-rectangle case then overrides for fill.
SceneObject object_of(std::uint64_t id, ObjectKind kind, Rgb color, double width, double rotation = 0) {
    return SceneObject{.id = id, .kind = std::move(kind), .color = color, .width = width, .rotation = rotation};
}

}  // namespace

std::vector<SceneObject> crowded_scene(double w, double h, std::span<const std::uint32_t> rows) {
    // Four colours chosen by id % 4, so consecutive ids get different colours.
    const Rgb colours[] = {{0xED, 0x4F, 0x5C}, {0xFA, 0xC0, 0x42}, {0x40, 0xC7, 0x80}, {0x50, 0x99, 0xF4}};
    std::vector<SceneObject> objects;
    std::uint64_t id = 0;
    // Cells stop once their top-left corner reaches w or h; shapes starting near the far edge can
    // extend past the area.
    for (double y = 3.3; y < h; y += 61.7) {
        for (double x = 5.1; x < w; x += 173.9) {
            // Ids start at 1 because the increment comes first; id % 7 picks the kind, e.g. id 1
            // is an ellipse and id 6 a filled rectangle.
            ++id;
            const Rgb colour = colours[id % 4];
            // Every third id is turned by 0.37 times its id, e.g. id 3 by 1.11 and id 9 by 3.33;
            // the rest stay unturned, and arrows and strokes are built without a turn.
            const double turn = id % 3 == 0 ? 0.37 * double(id) : 0.0;
            // Width cycles through six values from 0.6 to 7.1 in steps of 1.3, e.g. id 4 gives 0.6
            // + 4 × 1.3 = 5.8.
            const double width = 0.6 + double(id % 6) * 1.3;
            switch (id % 7) {
                case 0:
                    objects.push_back(object_of(id, Rectangle{x, y, x + 120.5, y + 80.25}, colour, width, turn));
                    break;
                case 1:
                    objects.push_back(object_of(id, Ellipse{x, y, x + 95, y + 71.5}, colour, width, turn));
                    break;
                case 2:
                    objects.push_back(object_of(id, Arrow{.from = {x, y + 70}, .to = {x + 150, y - 10}, .head = true},
                                                colour, width));
                    break;
                case 3: {
                    Stroke wave;
                    // Thirty points 5 apart trace a sine of amplitude 25 over 145 units; even ids
                    // become highlighter strokes.
                    for (int k = 0; k < 30; ++k) wave.points.push_back({x + k * 5.0, y + 25 * std::sin(k * 0.35)});
                    wave.highlight = id % 2 == 0;
                    // Strokes get 2 + 3 × width, so id 3's width of 4.5 becomes 15.5.
                    objects.push_back(object_of(id, wave, colour, 2 + width * 3));
                    break;
                }
                case 4:
                    objects.push_back(object_of(
                        id, Text{.text = "Note " + std::to_string(id), .at = {x, y}, .size = 22, .extent = {70, 27}},
                        colour, width, turn));
                    break;
                case 5:
                    objects.push_back(object_of(
                        id,
                        Text{
                            .label = LabelMode{}, .text = "Boxed\nlines", .at = {x, y}, .size = 18, .extent = {52, 44}},
                        colour, width, turn));
                    break;
                default: {
                    // A filled rectangle with a hole cut by the ellipse listed after it.
                    SceneObject filled = object_of(id, Rectangle{x, y, x + 140, y + 90}, colour, width);
                    // The hole takes the next id, which the loop's own increment then steps past,
                    // and is pushed right after the rectangle whose fill names it.
                    SceneObject hole = object_of(++id, Ellipse{x + 30.5, y + 20.5, x + 100, y + 75}, colour, 1.5, turn);
                    // One fill entry in a dark colour whose hole list holds only the ellipse's id.
                    filled.fill = {FillEntry{{0x1C, 0x1F, 0x28}, {hole.id}}};
                    objects.push_back(filled);
                    objects.push_back(hole);
                    break;
                }
            }
        }
    }
    // For each row, lines at row − 0.3, row and row + 0.5 run across the width 2.5 in from each
    // side, black and 0.6 wide, with head left at its default.
    for (const std::uint32_t row : rows) {
        for (const double dy : {-0.3, 0.0, 0.5}) {
            const double y = row + dy;
            objects.push_back(object_of(++id, Arrow{.from = {2.5, y}, .to = {w - 2.5, y}}, {0, 0, 0}, 0.6));
        }
    }
    // Long slanted edges crossing every band.
    objects.push_back(
        object_of(++id, Arrow{.from = {1.3, 1.7}, .to = {w - 1.1, h - 2.2}, .head = true}, {9, 9, 9}, 2.7));
    // A rectangle over the middle 80 % of each axis, turned by 0.41, is the last object in the
    // list.
    objects.push_back(object_of(++id, Rectangle{w * 0.1, h * 0.1, w * 0.9, h * 0.9}, {200, 20, 20}, 5.3, 0.41));
    return objects;
}

}  // namespace qv::test
