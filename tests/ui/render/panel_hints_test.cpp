// The hints at the foot of the colour picker and of the eyedropper loupe show whole inside
// their panel in every language: the panel grows where a translation is longer than the
// English text, and keeps its English size otherwise.

#include <gtest/gtest.h>

#include "core/language.h"
#include "raster/canvas/canvas.h"
#include "raster/text/draw_text.h"
#include "support/fonts/fonts.h"
#include "text/current_language.h"
#include "text/messages.h"
#include "ui/editor/editor_ui_state.h"
#include "ui/editor_app_fixture.h"
#include "ui/picker/colour_picker.h"
#include "ui/render/pointer_aids.h"
#include "ui/render/render_colour_picker.h"
#include "ui/render/render_probe.h"

namespace qv {
namespace {

constexpr std::uint32_t frame_w = 900, frame_h = 700;

struct EnglishAfterwards {
    ~EnglishAfterwards() { set_current_language(Language::English); }
};

// A text of the current language with Esc for its shortcut.
std::string hint_text(MessageId id) {
    const Language language = current_language();
    return format_message(language, id, {{"shortcut", std::string(message_text(language, MessageId::KeyEsc))}});
}

// Where a text drawn whole, uncut, from `origin` puts ink.
Box text_ink(std::string_view text, Point origin, double size) {
    Pixmap frame = test::blank_frame(frame_w, frame_h);
    {
        Canvas canvas(test::shared_engine(), frame);
        draw_text(canvas, text, {origin.x, origin.y, origin.x + 1e6, origin.y + 1e6}, TextStyle::Interface,
                  DrawColor{1, 255, 255, 255}, size, Transform::identity(), false);
    }
    const std::optional<Box> ink = test::changed_bounds(frame);
    EXPECT_TRUE(ink) << text;
    return ink.value_or(Box{});
}

bool inside(const Box& inner, const Box& outer) {
    return inner.x0 >= outer.x0 && inner.y0 >= outer.y0 && inner.x1 <= outer.x1 && inner.y1 <= outer.y1;
}

std::string describe(const Box& b) { return testing::PrintToString(std::array{b.x0, b.y0, b.x1, b.y1}); }

TEST(PanelHints, ShowWholeInsideTheirPanelInEveryLanguage) {
    const EnglishAfterwards restore;
    TextEngine& engine = test::shared_engine();
    const BgraImage image{frame_w, frame_h, std::vector<std::uint8_t>(std::size_t{frame_w} * frame_h * 4, 0x40)};
    for (std::size_t l = 0; l < language_count; ++l) {
        const auto language = static_cast<Language>(l);
        set_current_language(language);
        for (double s : {1.0, 2.0}) {
            SCOPED_TRACE(testing::Message() << language_code(language) << " at scale " << s);

            // The picker, opened as the editor opens it, and drawn where nothing else is.
            const ColorPicker picker =
                open_color_picker({0x80, 0x40, 0x40}, {30, 20}, s, frame_w, frame_h, picker_panel_units(engine, s));
            Pixmap frame = test::blank_frame(frame_w, frame_h);
            {
                Canvas canvas(engine, frame);
                ASSERT_TRUE(render_colour_picker(canvas, picker));
            }
            const Box panel{picker.origin.x, picker.origin.y, picker.corner.x, picker.corner.y};
            const std::optional<Box> drawn = test::changed_bounds(frame);
            ASSERT_TRUE(drawn);
            // Half the outline lies outside the panel's edge.
            EXPECT_TRUE(inside(*drawn, grow_box(panel, s)))
                << "drawn " << describe(*drawn) << ", panel " << describe(panel);
            const Point at{panel.x0 + 18 * s, panel.y0 + 294 * s};
            const Box hint = text_ink(hint_text(MessageId::PickerApply), at, 11 * s);
            EXPECT_TRUE(inside(hint, panel)) << "picker hint " << describe(hint) << ", panel " << describe(panel);
            if (language == Language::English) {
                EXPECT_EQ(panel.x1 - panel.x0, 260 * s);
            }

            // The loupe beside the pointer.
            EditorUiState app = test::editor_app(frame_w, frame_h, s, Box{0, 0, frame_w, frame_h});
            app.pointer_x = 40;
            app.pointer_y = 50;
            Pixmap loupe_frame = test::blank_frame(frame_w, frame_h);
            {
                Canvas canvas(engine, loupe_frame);
                render_eyedropper_loupe(canvas, app, image);
            }
            const std::optional<Box> loupe = test::changed_bounds(loupe_frame);
            ASSERT_TRUE(loupe);
            const Box loupe_hint =
                text_ink(hint_text(MessageId::MagnifierPick), {loupe->x0 + 8 * s, loupe->y0 + 147 * s}, 10 * s);
            EXPECT_TRUE(inside(loupe_hint, *loupe))
                << "loupe hint " << describe(loupe_hint) << ", loupe " << describe(*loupe);
            if (language == Language::English) {
                EXPECT_EQ(loupe->x1 - loupe->x0, 126 * s);
            }
        }
    }
}

}  // namespace
}  // namespace qv
