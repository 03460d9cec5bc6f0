/*
 * Tests the helpers a diagnostic script relies on: the size expressions it types into the
 * dimension fields, the check that those fields were applied, the probe document it builds, the
 * round trip of that document through a file, and the widest-monitor measure. RoundTrip writes the
 * probed file from a copy of a state and then hands the original state to
 * check_document_round_trip, which compares the two and, on a match, applies the probe's edit to
 * that state.
 */
#include <cmath>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "core/editor/selection_edits.h"
#include "linux/diagnostic/diagnostic_steps.h"
#include "linux/diagnostic/document_checks.h"
#include "linux/editor/editor_events.h"
#include "linux/files/files_test_support.h"
#include "support/fonts/fonts.h"
#include "text/current_language.h"
#include "text/messages.h"

namespace qv {
namespace {

// The width is written as the rounded value minus 40, and the height as the rounded value plus 10
// minus 10. Rounding goes half away from zero, so 460.8 becomes 461 and 2.5 becomes 3.
TEST(SizeExpressions, TypeTheRoundedRegionSize) {
    EXPECT_EQ(width_expression(1344), "1344-40");
    EXPECT_EQ(height_expression(756), "(756+10)-10");
    EXPECT_EQ(width_expression(460.8), "461-40");
    EXPECT_EQ(height_expression(2.5), "(3+10)-10");  // half away from zero
}

// The region the script drags out on a W x H capture, and what the size fields make of it.
class SizeFieldCheck : public testing::TestWithParam<std::pair<int, int>> {};

TEST_P(SizeFieldCheck, AcceptsTheAppliedSizeWhateverTheFloatDifference) {
    const double W = GetParam().first, H = GetParam().second;
    const Box before{0.2 * W, 0.2 * H, 0.7 * W, 0.65 * H};
    // The expected size is the rounded region width less 40, and the rounded region height. For
    // 1280x1024 the region runs from x 256 to 896, giving a width of 640 and so w = 600. It runs
    // from y 204.8 to 665.6, giving 460.8 and so h = 461.
    const double w = std::round(before.x1 - before.x0) - 40, h = std::round(before.y1 - before.y0);
    // The top-left corner stays put. Recomputing the height from the corners then gives a float
    // near h, not exactly h, and the check must still accept it.
    const Box after{before.x0, before.y0, before.x0 + w, before.y0 + h};
    EXPECT_TRUE(size_fields_applied(before, after));
    Box wrong = after;
    // A whole pixel off is rejected, so the tolerance covers only float noise.
    wrong.y1 += 1;
    EXPECT_FALSE(size_fields_applied(before, wrong));
    wrong = after;
    wrong.x1 = after.x1 + 40;  // the width not reduced
    EXPECT_FALSE(size_fields_applied(before, wrong));
}

// 1280x1024 gives a height of 460.99999999999994 as a difference of corners.
INSTANTIATE_TEST_SUITE_P(Screens, SizeFieldCheck,
                         testing::Values(std::pair{1280, 1024}, std::pair{1024, 768}, std::pair{1536, 864},
                                         std::pair{1920, 1080}, std::pair{3840, 2160}));

// The image is 4 bytes per pixel with blue at offset 0 and red at offset 2. The region's right
// edge sits at 200 even though the image is only 40 pixels wide. The one rectangle is already
// committed: no region selection is under way and one undo entry exists.
TEST(ProbeDocument, HoldsOneRectangleDrawnAsAUserWould) {
    CaptureEdit doc = make_probe_document(40, 30);
    ASSERT_EQ(doc.image.pixels.size(), 40u * 30 * 4);
    EXPECT_EQ(doc.image.pixels[0], 90);  // B
    EXPECT_EQ(doc.image.pixels[2], 30);  // R
    EXPECT_EQ(doc.image.pixels[3], 255);
    ASSERT_TRUE(doc.ui.region);
    EXPECT_EQ(doc.ui.region->x1, 200);
    EXPECT_FALSE(doc.ui.selecting_region);
    ASSERT_EQ(doc.ui.state.objects.size(), 1u);
    const SceneObject& rect = doc.ui.state.objects[0];
    EXPECT_TRUE(std::holds_alternative<Rectangle>(rect.kind));
    EXPECT_EQ(rect.id, 1u);
    EXPECT_EQ(rect.width, 3.0);
    EXPECT_EQ(rect.color, (Rgb{237, 79, 92}));
    EXPECT_EQ(doc.ui.state.undo.size(), 1u);
}

class RoundTrip : public testing::Test {
protected:
    // The document a probe child leaves: `edit` with its first object moved one pixel right.
    std::filesystem::path write_probed(CaptureEdit edit) {
        // Only the first object is selected, so the one-pixel move touches it alone.
        edit.ui.state.selected_ids.assign(1, edit.ui.state.objects.front().id);
        move_selection(edit.ui.state, 1.0, 0.0);
        Result<std::vector<std::uint8_t>> bytes = probe_document_bytes(test::shared_engine(), edit);
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(bytes) << bytes.error().display();
        std::filesystem::path path = folder_ / "doc.quorv";
        // Written in binary mode so the encoded bytes reach the file unaltered.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes->data()), bytes->size());
        return path;
    }
    test::TempFolder folder_;
};

TEST_F(RoundTrip, MatchesTheProbesEditAndAppliesItToTheState) {
    CaptureEdit state = make_probe_document(320, 200);
    std::filesystem::path path = write_probed(state);
    // A successful check applies the probe's edit to `state`. The selection becomes the moved
    // object, and the move adds a second undo entry on top of the probe document's own.
    Result<bool> same = check_document_round_trip(path, state);
    ASSERT_TRUE(same) << same.error().display();
    EXPECT_TRUE(*same);
    EXPECT_EQ(state.ui.state.selected_ids, std::vector<std::uint64_t>{1});
    EXPECT_EQ(state.ui.state.undo.size(), 2u);
}

TEST_F(RoundTrip, FindsEachDifference) {
    struct Case {
        const char* name;
        void (*change)(CaptureEdit&);
    };
    // Each change is made after the file is written. The check must still succeed, but report
    // false. Even half a pixel of region, or one bit of one byte, counts.
    const Case cases[] = {
        {"region by half a pixel", [](CaptureEdit& e) { e.ui.region->x1 += 0.5; }},
        {"an object more", [](CaptureEdit& e) { e.ui.state.objects.push_back(e.ui.state.objects[0]); }},
        {"a pixel", [](CaptureEdit& e) { e.image.pixels[4 * 17] ^= 1; }},
        {"an object's colour", [](CaptureEdit& e) { e.ui.state.objects[0].color.r ^= 1; }},
    };
    for (const Case& c : cases) {
        CaptureEdit state = make_probe_document(320, 200);
        std::filesystem::path path = write_probed(state);
        c.change(state);
        Result<bool> same = check_document_round_trip(path, state);
        ASSERT_TRUE(same) << c.name << ": " << same.error().display();
        EXPECT_FALSE(*same) << c.name;
    }
}

TEST_F(RoundTrip, RefusesEmptyStatesAndDamagedFiles) {
    CaptureEdit empty = make_probe_document(64, 64);
    empty.ui.state.objects.clear();
    // No object: the file is not even read.
    Result<bool> none = check_document_round_trip(folder_ / "missing.quorv", empty);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().display(), "no object");

    std::filesystem::path plain = folder_ / "plain.quorv";
    std::ofstream(plain) << "not a document";
    CaptureEdit state = make_probe_document(64, 64);
    // A file that is not a document is an error, not a false comparison.
    Result<bool> damaged = check_document_round_trip(plain, state);
    ASSERT_FALSE(damaged);
    EXPECT_FALSE(damaged.error().display().empty());
}

TEST(WidestMonitor, IsMeasuredOnTheGridDocumentsArePlacedOn) {
    // Builds a monitor with only position, size and scale set.
    auto monitor = [](std::int32_t x, std::uint32_t w, std::uint32_t h, double scale) {
        shell::Monitor m;
        m.x = x, m.width = w, m.height = h, m.scale = scale;
        return m;
    };
    // A monitor turned on its side reports 1080 wide; its mode still says 1920.
    std::vector<shell::Monitor> rotated = {monitor(0, 1080, 1920, 1.0), monitor(1080, 1024, 768, 1.0)};
    // Under X11 the reported width of 1080 counts, not the mode's 1920.
    rotated[0].mode = shell::VideoMode{1920, 1080, 60000};
    EXPECT_EQ(widest_monitor_width(document_monitors(shell::Backend::X11, rotated)), 1080u);
    // An output of 1920 at scale 1 beside 2560 at scale 2: a whole-desktop capture, and so
    // a document saved from it, is taken at scale 2, where the first is 3840 wide.
    const std::vector<shell::Monitor> mixed = {monitor(0, 1920, 1080, 1.0), monitor(3840, 2560, 1440, 2.0)};
    // Measured at scale 2, the first output is 1920 * 2 = 3840 wide, wider than the second
    // output's 2560.
    EXPECT_EQ(widest_monitor_width(document_monitors(shell::Backend::Wayland, mixed)), 3840u);
    // No monitors gives no width at all, rather than zero.
    EXPECT_EQ(widest_monitor_width(document_monitors(shell::Backend::X11, {})), std::nullopt);
}

}  // namespace
}  // namespace qv
