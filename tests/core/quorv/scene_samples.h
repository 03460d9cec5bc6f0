#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/quorv/scene.h"

namespace qv::test {

// A scene of a 800 × 600 frame with the given objects, ids as they are.
Scene scene_with(std::vector<SceneObject> objects, std::vector<FillEntry> background = {});

SceneObject rectangle(std::uint64_t id, double x0, double y0, double x1, double y1);
SceneObject ellipse(std::uint64_t id, double x0, double y0, double x1, double y1);
SceneObject arrow(std::uint64_t id, Point from, Point to, bool head = true);
SceneObject stroke(std::uint64_t id, std::vector<Point> points, std::vector<double> widths = {},
                   bool highlight = false);
SceneObject text(std::uint64_t id, std::string content, std::optional<LabelMode> label = std::nullopt,
                 std::optional<Rgb> ink = std::nullopt);
SceneObject blur(std::uint64_t id, double x0, double y0, double x1, double y1);

// A complete minimal PNG: one opaque pixel of the given grey.
std::vector<std::uint8_t> tiny_png(std::uint8_t grey = 0x80);

// Field-by-field comparison through objects_equal, with a message naming what differs.
::testing::AssertionResult scenes_equal(const Scene& a, const Scene& b);

}  // namespace qv::test
