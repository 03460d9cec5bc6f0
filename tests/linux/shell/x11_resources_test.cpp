/*
 * Checks that scale_from_resources takes Xft.dpi from a resource string and divides it by 96 (192
 * gives 2.0, 144 gives 1.5). It falls back to 1.0 when the entry is missing, not a number, not
 * positive, not finite, huge, or only the tail of another resource's name.
 */
#include <string_view>

#include <gtest/gtest.h>

#include "linux/shell/x11/x11_resources.h"

namespace {

TEST(X11Scale, FromXftDpiResource) {
    const std::pair<std::string_view, double> cases[] = {
        {"Xft.dpi:\t192\n", 2.0},
        {"Xft.antialias:\t1\nXft.dpi:\t144\nXft.hinting:\t1\n", 1.5},
        {"Xft.dpi: 120.0", 1.25},
        {"Xft.dpi:\t96\n", 1.0},
        {"", 1.0},
        {"Xcursor.size:\t48\n", 1.0},
        {"Xft.dpi:\tlarge\n", 1.0},
        {"Xft.dpi:\t0\n", 1.0},
        {"Xft.dpi:\t-192\n", 1.0},
        {"Xft.dpi:\tnan\n", 1.0},
        {"Xft.dpi:\t1e308\n", 1.0},
        // Another resource that merely ends in the same name is not it.
        {"MyApp.Xft.dpi:\t192\n", 1.0},
    };
    for (auto [resources, scale] : cases) EXPECT_EQ(qv::shell::scale_from_resources(resources), scale) << resources;
}

}  // namespace
