/*
 * Builds sample scenes and scene objects for tests, a one-pixel PNG assembled by hand with zlib,
 * and a scene comparison that reports the first field that differs. Each object helper goes
 * through object_of, which sets the shared colour and a width of 3, so tests vary only the id and
 * the shape. scene_with fixes the frame, origin and region to the same values every time, so two
 * scenes built from equal objects and fills compare equal.
 */
#include <gtest/gtest.h>

#include "scene_samples.h"

#include <zlib.h>

namespace qv::test {

Scene scene_with(std::vector<SceneObject> objects, std::vector<FillEntry> background) {
    Scene scene;
    scene.frame_width = 800;
    scene.frame_height = 600;
    scene.origin_x = -5;
    scene.origin_y = 7;
    scene.region = {10.5, 20.25, 100.5, 80.75};
    // last_id follows the last object in the list rather than the largest id. Objects ending in id
    // 5 give 7, and an empty list gives 3.
    scene.last_id = objects.empty() ? 3 : objects.back().id + 2;
    scene.objects = std::move(objects);
    scene.background = std::move(background);
    return scene;
}

namespace {

SceneObject object_of(std::uint64_t id, ObjectKind kind) {
    SceneObject object;
    object.id = id;
    object.kind = std::move(kind);
    object.color = Rgb{0xED, 0x4F, 0x5C};
    object.width = 3;
    return object;
}

void append_be32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    // Most significant byte first, so 0x0000000D is appended as 00 00 00 0D.
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// Writes one PNG chunk: the length of the data alone, four type bytes, the data, then a CRC-32
// over type and data. A 13-byte IHDR body gives a 25-byte chunk.
void append_chunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& data) {
    append_be32(out, static_cast<std::uint32_t>(data.size()));
    // Remembered so that the CRC starts at the type, not at the length written before it.
    std::size_t type_at = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    append_be32(out, static_cast<std::uint32_t>(::crc32(0, out.data() + type_at, static_cast<uInt>(4 + data.size()))));
}

}  // namespace

SceneObject rectangle(std::uint64_t id, double x0, double y0, double x1, double y1) {
    return object_of(id, Rectangle{x0, y0, x1, y1});
}
SceneObject ellipse(std::uint64_t id, double x0, double y0, double x1, double y1) {
    return object_of(id, Ellipse{x0, y0, x1, y1});
}
SceneObject arrow(std::uint64_t id, Point from, Point to, bool head) {
    Arrow a;
    a.from = from;
    a.to = to;
    a.head = head;
    return object_of(id, a);
}
SceneObject stroke(std::uint64_t id, std::vector<Point> points, std::vector<double> widths, bool highlight) {
    return object_of(id, Stroke{std::move(points), std::move(widths), highlight});
}
SceneObject text(std::uint64_t id, std::string content, std::optional<LabelMode> label, std::optional<Rgb> ink) {
    Text t;
    t.text = std::move(content);
    t.label = label;
    t.ink = ink;
    t.at = {40.125, 50};
    t.size = 24;
    t.extent = {120.5, 28.8};
    return object_of(id, t);
}
SceneObject blur(std::uint64_t id, double x0, double y0, double x1, double y1) {
    SceneObject object = object_of(id, Blur{x0, y0, x1, y1});
    object.width = 7;
    return object;
}

std::vector<std::uint8_t> tiny_png(std::uint8_t grey) {
    std::vector<std::uint8_t> png{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<std::uint8_t> header;
    append_be32(header, 1);
    append_be32(header, 1);
    // Width and height of 1 come first, then bit depth 8, colour type 0 and three method bytes of
    // 0, thirteen bytes in all.
    header.insert(header.end(), {8, 0, 0, 0, 0});  // 8-bit grey
    append_chunk(png, "IHDR", header);
    // Each scanline begins with a filter byte; 0 leaves the single grey sample unfiltered.
    const std::uint8_t row[2] = {0, grey};
    std::vector<std::uint8_t> compressed(64);
    // compress reads the available room from size and writes back the length it used, which the
    // resize then keeps.
    uLongf size = compressed.size();
    ::compress(compressed.data(), &size, row, sizeof row);
    compressed.resize(size);
    append_chunk(png, "IDAT", compressed);
    append_chunk(png, "IEND", {});
    return png;
}

::testing::AssertionResult scenes_equal(const Scene& a, const Scene& b) {
    // Checks run in a fixed order and return at the first mismatch, so a message names only the
    // earliest difference. Region coordinates are compared as exact doubles.
    if (a.frame_width != b.frame_width || a.frame_height != b.frame_height) {
        return ::testing::AssertionFailure() << "frame sizes differ";
    }
    if (a.origin_x != b.origin_x || a.origin_y != b.origin_y) return ::testing::AssertionFailure() << "origins differ";
    if (a.region.x0 != b.region.x0 || a.region.y0 != b.region.y0 || a.region.x1 != b.region.x1 ||
        a.region.y1 != b.region.y1) {
        return ::testing::AssertionFailure() << "regions differ";
    }
    if (a.last_id != b.last_id) return ::testing::AssertionFailure() << "last ids differ";
    if (!fills_equal(a.background, b.background)) return ::testing::AssertionFailure() << "backgrounds differ";
    if (a.objects.size() != b.objects.size()) return ::testing::AssertionFailure() << "object counts differ";
    for (std::size_t i = 0; i < a.objects.size(); ++i) {
        // Objects are matched by position, so the same objects in another order count as
        // different.
        if (!objects_equal(a.objects[i], b.objects[i])) return ::testing::AssertionFailure() << "object " << i;
    }
    return ::testing::AssertionSuccess();
}

}  // namespace qv::test
