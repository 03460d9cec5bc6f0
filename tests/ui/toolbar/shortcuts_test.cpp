/*
 * Checks the keyboard layer of the toolbar. shortcut_action maps a key code and the Ctrl, Shift
 * and Alt flags to an Action, and shortcut_table lists the bindings in display order.
 * toolbar_tooltip_text and key_name turn actions and key codes into localized tooltip strings. The
 * cases pin the table's order, which modifiers change a binding, and how unbound or unnamed keys
 * read.
 */
#include "ui/toolbar/shortcuts.h"

#include <gtest/gtest.h>

#include "ui/toolbar/tooltip_text.h"

namespace qv {
namespace {

// Shift alone leaves a plain binding unchanged, so 'F' and Shift+'F' both give FullScreen. Ctrl
// picks a different binding, and Alt yields no_action. Each row compares the whole Action, so a
// colour binding must also carry the exact RGB. The scoped trace prints the key as a number with
// its modifier flags.
TEST(Shortcuts, KeyPressesResolveToActions) {
    struct Case {
        std::uint32_t key;
        bool ctrl, shift, alt;
        Action expected;
    };
    const Rgb red{0xED, 0x4F, 0x5C};
    const std::vector<Case> cases = {
        {'F', false, false, false, make_action(ActionKind::FullScreen)},
        {'F', false, true, false, make_action(ActionKind::FullScreen)},
        {'F', true, false, false, no_action},
        {'R', false, false, true, no_action},  // Alt: nothing
        {'R', false, true, false, select_tool_action(Tool::Rectangle)},
        {'1', false, true, false, color_action(ActionKind::SetColor, red)},
        {'6', false, false, false, color_action(ActionKind::SetColor, Rgb{0x1C, 0x1F, 0x28})},
        {'Z', true, false, false, make_action(ActionKind::Undo)},
        {'Z', true, true, false, make_action(ActionKind::Redo)},
        {'Y', true, false, false, make_action(ActionKind::Redo)},
        {'S', true, true, false, make_action(ActionKind::SaveEditable)},
        {'S', true, false, false, make_action(ActionKind::Save)},
        {'S', false, false, false, make_action(ActionKind::CustomColor)},
        {'C', true, true, false, make_action(ActionKind::CopyImage)},
        {'C', true, false, false, no_action},  // the editor copies objects or the image itself
        {'C', false, false, false, select_tool_action(Tool::Ellipse)},
        {27, false, false, false, make_action(ActionKind::Close)},
        {'G', true, false, false, make_action(ActionKind::LensSearch)},
        {'G', false, false, false, make_action(ActionKind::Fill)},
        {'B', false, false, false, select_tool_action(Tool::TextBox)},
        {'T', false, false, false, select_tool_action(Tool::Text)},
        {113, false, false, false, make_action(ActionKind::LiveCapture)},
        {'Q', false, false, false, no_action},
        {'V', true, false, false, no_action},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.key << " ctrl " << c.ctrl << " shift " << c.shift << " alt " << c.alt);
        EXPECT_EQ(shortcut_action(c.key, c.ctrl, c.shift, c.alt), c.expected);
    }
}

// Rows 0 to 10 must all select tools and every later row must be a command. Adding a tool
// therefore shifts every command index, and the fixed positions checked here move with it: Blur at
// 7, TextBox at 8, and key code 27 at row 26.
TEST(Shortcuts, TableRowsAreTheToolsThenTheCommands) {
    const auto table = shortcut_table();
    for (std::size_t i = 0; i < 11; ++i) EXPECT_EQ(table[i].action.kind, ActionKind::SelectTool) << i;
    for (std::size_t i = 11; i < table.size(); ++i) EXPECT_NE(table[i].action.kind, ActionKind::SelectTool) << i;
    EXPECT_EQ(table[8].action, select_tool_action(Tool::TextBox));
    EXPECT_EQ(table[7].action, select_tool_action(Tool::Blur));
    EXPECT_EQ(table[26].key, 27u);
}

// The label comes from the MessageId argument, not from the action, so Undo with
// CaptureNothingToUndo reads 'Nothing to undo · Ctrl+Z'. Parts are joined with ' · ': the label,
// then the key or keys (Redo lists two, split by ' / '), then any hint. Actions with no key, such
// as BoxColorTarget, give the bare label, and a SetColor whose RGB matches no preset drops the
// digit.
TEST(Tooltips, EnglishAndGermanTexts) {
    // Language(0) and Language(5) stand for English and German in these cases, as the expected
    // strings show.
    const Language en = Language(0), de = Language(5);
    struct Case {
        Language language;
        Action action;
        MessageId label;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {en, select_tool_action(Tool::Rectangle), MessageId::ToolbarRectangle, "Rectangle · R · Scroll to resize"},
        {en, select_tool_action(Tool::Blur), MessageId::ToolbarBlur, "Blur · X"},
        {en, select_tool_action(Tool::Select), MessageId::ToolbarSelect, "Select · V · Page Up/Down forward or back"},
        {en, select_tool_action(Tool::Ellipse), MessageId::ToolbarEllipse,
         "Ellipse · C · Drawn from its centre, Alt to stretch it · Scroll to resize"},
        {en, make_action(ActionKind::Redo), MessageId::ToolbarRedo, "Redo · Ctrl+Y / Ctrl+Shift+Z"},
        {en, make_action(ActionKind::CopyImage), MessageId::ToolbarCopyImage, "Copy image · Ctrl+C"},
        {en, make_action(ActionKind::Close), MessageId::ToolbarClose, "Close · Esc"},
        {en, make_action(ActionKind::LiveCapture), MessageId::CaptureLiveFrozen,
         "Capture frozen · F2 for live capture"},
        {en, make_action(ActionKind::Undo), MessageId::CaptureNothingToUndo, "Nothing to undo · Ctrl+Z"},
        {en, make_action(ActionKind::BoxColorTarget), MessageId::ToolbarBoxColor, "Box color"},
        {en, make_action(ActionKind::ToggleMoreTools), MessageId::ToolbarMoreTools, "More tools"},
        {en, color_action(ActionKind::SetColor, Rgb{0xFA, 0xC0, 0x42}), MessageId::ToolbarYellow, "Yellow · 2"},
        {en, color_action(ActionKind::SetColor, Rgb{1, 2, 3}), MessageId::ToolbarRed, "Red"},  // not a preset
        {en, make_action(ActionKind::FullScreen), MessageId::CaptureFullScreen, "Full screen · F"},
        {en, make_action(ActionKind::Fill), MessageId::ToolbarFill,
         "Color a stroke, a shape or the background · G · Right-click or Alt+click clears"},
        {en, make_action(ActionKind::LiveCapture), MessageId::ToolbarLiveCapture,
         "Live capture · F2 · refresh on copy or save"},
        {de, make_action(ActionKind::Redo), MessageId::ToolbarRedo, "Wiederholen · Strg+Y / Strg+Umschalt+Z"},
        {de, make_action(ActionKind::Save), MessageId::ToolbarSave, "Speichern · Strg+S"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(toolbar_tooltip_text(c.language, c.action, c.label), c.expected);
    }
}

// Letters and digits name themselves, codes 112 through 135 read F1 to F24, and names are
// localized ('Strg' in German). A code with no name falls back to two-digit hex with a 0x prefix,
// so 136 gives '0x88' and 9 gives '0x09'.
TEST(Tooltips, KeyNames) {
    const Language en = Language(0), de = Language(5);
    EXPECT_EQ(key_name(en, 'A'), "A");
    EXPECT_EQ(key_name(en, '7'), "7");
    EXPECT_EQ(key_name(de, 17), "Strg");
    EXPECT_EQ(key_name(en, 46), "Delete");
    EXPECT_EQ(key_name(en, 92), "Win");
    EXPECT_EQ(key_name(en, 112), "F1");
    EXPECT_EQ(key_name(en, 135), "F24");
    EXPECT_EQ(key_name(en, 136), "0x88");
    EXPECT_EQ(key_name(en, 9), "0x09");
}

}  // namespace
}  // namespace qv
