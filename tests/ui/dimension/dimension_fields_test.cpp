/*
 * Tests the width and height fields that open when the text editor closes over a selected region.
 * They are filled with whole numbers from the region, and apply_dimension_fields checks them and
 * resizes the region. The tests also cover Tab switching, scrolling a long expression and capping
 * pastes, plus the label measured while the fields are closed. Most tests build a state with
 * app_with_region and call close_text_editor to open the fields, then drive the field functions
 * directly and compare against the layout and the text engine's measurements.
 */
#include "ui/dimension/dimension_fields.h"

#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "ui/editor_app_fixture.h"

#include "support/fonts/fonts.h"
#include "ui/editor/editor_ui_state.h"
#include "ui/overlay/selection_controls.h"

namespace qv {
namespace {

// The default 1920 by 1080 screen gives the right and bottom limits (1920 and 1080) that the
// refusal cases below are counted against.
EditorUiState app_with_region(Box region, std::uint32_t w = 1920, std::uint32_t h = 1080) {
    return test::editor_app(w, h, 1, region);
}

// Takes the first member of measure_text's result, the width in the interface style, so the tests
// check against the same measurement the fields use.
double text_width(std::string_view text, double size) {
    return measure_text(test::shared_engine(), text, TextStyle::Interface, size).first;
}

TEST(DimensionFields, OpeningFillsBothFieldsWithWholeSelectedNumbers) {
    TextEngine& engine = test::shared_engine();
    // Halves go to the even neighbour: 2.5 → 2, 3.5 → 4.
    EditorUiState app = app_with_region({100, 200, 102.5, 203.5});
    // Closing the text editor while a region is selected is what opens the fields.
    close_text_editor(app, engine);
    ASSERT_TRUE(app.dimension_fields);
    const DimensionFields& f = *app.dimension_fields;
    EXPECT_EQ(f.fields[0].field.text, "2");
    EXPECT_EQ(f.fields[1].field.text, "4");
    for (const auto& d : f.fields) {
        // Each field opens with its whole text selected, anchor at 0 and caret at the end, so
        // typing replaces the number.
        EXPECT_EQ(d.field.anchor, 0u);
        EXPECT_EQ(d.field.caret, d.field.text.size());
        EXPECT_TRUE(d.field.single_line);
        EXPECT_EQ(d.field.size, 14.0f);
    }
    EXPECT_EQ(f.active, 0u);
    EXPECT_FALSE(f.error);
    const SelectionControls controls = layout_selection_controls(app);
    EXPECT_EQ(controls.variant, SelectionControls::Variant::DimensionFields);
    // The fields take the exact rectangles that the selection-controls layout reports for the
    // DimensionFields variant.
    EXPECT_EQ(f.fields[0].rect, controls.width_field);
    EXPECT_EQ(f.fields[1].rect, controls.height_field);

    EditorUiState none;
    none.dimension_fields = DimensionFields{};
    close_text_editor(none, engine);  // without a region they close
    EXPECT_FALSE(none.dimension_fields);
}

TEST(DimensionFields, ApplyResizesKeepingTheCornerOrRecordsTheError) {
    TextEngine& engine = test::shared_engine();
    EditorUiState app = app_with_region({100, 50, 400, 250});
    close_text_editor(app, engine);
    DimensionFields& f = *app.dimension_fields;

    struct Case {
        std::string width, height;
        std::optional<MessageId> error;
    };
    // "1" is below the smallest size, "2.5" is not whole and the 129-byte text is over the length
    // limit, so all three are CropInvalid; 50 + 1031 = 1081 passes the bottom edge.
    const std::vector<Case> refused = {
        {"1", "10", MessageId::CropInvalid},    {"10", "2.5", MessageId::CropInvalid},
        {"1821", "10", MessageId::CropOutside},  // 100 + 1821 passes the right edge
        {"10", "1031", MessageId::CropOutside}, {std::string(129, '1'), "10", MessageId::CropInvalid},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.width + " x " + c.height);
        f.fields[0].field.text = c.width;
        f.fields[1].field.text = c.height;
        EXPECT_FALSE(apply_dimension_fields(f, app));
        EXPECT_EQ(f.error, c.error);
        // A refused apply leaves the region untouched.
        EXPECT_EQ(*app.region, (Box{100, 50, 400, 250}));
    }
    f.fields[0].field.text = "800+20";
    f.fields[1].field.text = "1030";  // reaches the bottom edge exactly
    EXPECT_TRUE(apply_dimension_fields(f, app));
    // The top-left corner stays at (100, 50): "800+20" evaluates to 820, so x1 = 100 + 820 = 920,
    // and y1 = 50 + 1030 = 1080.
    EXPECT_EQ(*app.region, (Box{100, 50, 920, 1080}));

    // With x0 at -1 the region starts left of the screen, so even valid sizes are refused as
    // outside.
    app.region->x0 = -1;
    EXPECT_FALSE(apply_dimension_fields(f, app));
    EXPECT_EQ(f.error, MessageId::CropOutside);
}

TEST(DimensionFields, TabSwitchesAndSelectsTheWholeText) {
    TextEngine& engine = test::shared_engine();
    EditorUiState app = app_with_region({0, 0, 640, 480});
    close_text_editor(app, engine);
    DimensionFields& f = *app.dimension_fields;
    // This collapses the selection inside "640"; switching away and back must select the whole
    // text again, giving anchor 0 and caret 3.
    f.fields[0].field.caret = f.fields[0].field.anchor = 1;
    switch_dimension_field(f, engine);
    EXPECT_EQ(f.active, 1u);
    switch_dimension_field(f, engine);
    EXPECT_EQ(f.active, 0u);
    EXPECT_EQ(f.fields[0].field.anchor, 0u);
    EXPECT_EQ(f.fields[0].field.caret, 3u);
}

TEST(DimensionFields, LongExpressionScrollsToTheCaretAndBack) {
    TextEngine& engine = test::shared_engine();
    // On a 400 by 600 screen both fields share little width, so the long sum below cannot fit.
    EditorUiState app = app_with_region({0, 100, 640, 480}, 400, 600);  // narrow: fields share little room
    close_text_editor(app, engine);
    DimensionFields& f = *app.dimension_fields;
    // The text size is read before the insert and reused to measure what is shown.
    const double size = dimension_text_size(f);
    insert_into_dimension_field(f, "1+2+3+4+5+6+7+8+9+10+11+12+13+14+15+16+17+18+19+20", engine);
    layout_dimension_fields(app, engine);
    DimensionField& d = f.fields[0];
    // The test counts the visible width as the rectangle width less three scale units.
    const double visible = (d.rect.x1 - d.rect.x0) - 3 * f.scale;
    ASSERT_GT(text_width(d.field.text, size), visible);
    // scroll_start is a byte offset into the text: the part from it onward fits, and the origin
    // moves left by the width of the hidden prefix, keeping the caret at the end in view.
    EXPECT_GT(d.scroll_start, 0u);
    EXPECT_LE(text_width(std::string_view(d.field.text).substr(d.scroll_start), size), visible);
    EXPECT_DOUBLE_EQ(d.field.origin.x,
                     d.rect.x0 - text_width(std::string_view(d.field.text).substr(0, d.scroll_start), size));

    // Deleting back to a short text shows it from its start again.
    while (d.field.text.size() > 2) delete_at_caret(d.field, false);
    // After the text shrinks to two bytes, rescrolling returns to offset 0 with the origin at the
    // rectangle's left edge.
    scroll_dimension_field_after_edit(f, 0, engine, size);
    EXPECT_EQ(d.scroll_start, 0u);
    EXPECT_DOUBLE_EQ(d.field.origin.x, d.rect.x0);
}

TEST(DimensionFields, PasteIsCappedSoScrollingStaysCheap) {
    TextEngine& engine = test::shared_engine();
    EditorUiState app = app_with_region({0, 0, 640, 480});
    close_text_editor(app, engine);
    DimensionFields& f = *app.dimension_fields;
    // A 16,000-byte paste is cut to dimension_field_max_bytes, and the caret lands after the kept
    // part.
    insert_into_dimension_field(f, std::string(16000, '9'), engine);
    EXPECT_EQ(f.fields[0].field.text.size(), dimension_field_max_bytes);
    EXPECT_EQ(f.fields[0].field.caret, dimension_field_max_bytes);
}

TEST(DimensionFields, LabelWidthIsMeasuredWhileClosed) {
    TextEngine& engine = test::shared_engine();
    EditorUiState app = app_with_region({0, 0, 640.9, 480.2});
    layout_dimension_fields(app, engine);
    EXPECT_EQ(app.controls_measure.kind, ControlsMeasure::Kind::Label);
    // The closed label drops the fractions: 640.9 by 480.2 reads "640 × 480" at size 13, not
    // rounded as the opened fields are.
    EXPECT_DOUBLE_EQ(app.controls_measure.label_width, text_width("640 × 480", 13));
}

TEST(DimensionFields, NumbersThatDoNotFitAreClampedNotConverted) {
    TextEngine& engine = test::shared_engine();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EditorUiState app = app_with_region({0, 0, nan, 1e12});
    layout_dimension_fields(app, engine);
    // A NaN width shows as 0, and a height of 1e12 clamps to the signed 32-bit maximum in the
    // label.
    EXPECT_DOUBLE_EQ(app.controls_measure.label_width, text_width("0 × 2147483647", 13));
    close_text_editor(app, engine);
    ASSERT_TRUE(app.dimension_fields);
    EXPECT_EQ(app.dimension_fields->fields[0].field.text, "0");
    // The opened field clamps the same height to the unsigned 32-bit maximum, 4294967295.
    EXPECT_EQ(app.dimension_fields->fields[1].field.text, "4294967295");
}

}  // namespace
}  // namespace qv
