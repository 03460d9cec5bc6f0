/*
 * Tests placeholder substitution on its own and through stored English messages. The cases pin
 * these rules: substitute_placeholders replaces each {name} with the first argument of that name,
 * and removes a placeholder that no argument names. It keeps an unclosed open brace and everything
 * after it, and inserts values without scanning them again. format_message looks up a message's
 * text for the given language and then follows the same rules.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "text/messages.h"

namespace qv {
namespace {

// One row of the table: the name labels failures through SCOPED_TRACE, and expected is the exact
// output when text is filled from args.
struct SubstitutionCase {
    const char* name;
    std::string text;
    std::vector<MessageArg> args;
    std::string expected;
};

TEST(SubstitutePlaceholders, ReplacesDropsAndKeepsAsFormattingRequires) {
    // Per these rows, a name runs from an open brace to the next close brace, so in "{{x}}" the
    // name is "{x" and the second close brace stays as text, giving "V}". A value holding
    // "{detail}" or "{path" is inserted as it is, and is not expanded again.
    const SubstitutionCase cases[] = {
        {"no placeholder", "Image saved.", {{"detail", "x"}}, "Image saved."},
        {"empty text", "", {{"detail", "x"}}, ""},
        {"replaced in place",
         "Could not open {path}: {detail}",
         {{"path", "/tmp/a b"}, {"detail", "gone"}},
         "Could not open /tmp/a b: gone"},
        {"argument order does not matter", "{a}-{b}", {{"b", "2"}, {"a", "1"}}, "1-2"},
        {"missing argument disappears with its braces",
         "Could not open {path}: {detail}",
         {{"detail", "gone"}},
         "Could not open : gone"},
        {"same placeholder twice", "{n} and {n}", {{"n", "7"}}, "7 and 7"},
        {"first of two same-named arguments wins", "{n}", {{"n", "first"}, {"n", "second"}}, "first"},
        {"names are case sensitive", "{Name}|{name}", {{"name", "x"}}, "|x"},
        {"open brace without close is kept with the rest", "a {b} c {d", {{"b", "B"}, {"d", "D"}}, "a B c {d"},
        {"lone open brace", "{", {}, "{"},
        {"lone close brace is plain text", "a } b", {}, "a } b"},
        {"empty name takes the empty-named argument", "[{}]", {{"", "E"}}, "[E]"},
        {"empty name without argument is removed", "[{}]", {{"x", "E"}}, "[]"},
        {"name may hold an open brace", "{{x}}", {{"{x", "V"}}, "V}"},
        {"values are not scanned again",
         "<{detail}>",
         {{"detail", "{detail} {path"}, {"path", "P"}},
         "<{detail} {path>"},
        {"multi-byte text around placeholders", "«{name}» — 完了", {{"name", "été"}}, "«été» — 完了"},
        {"line feed kept",
         "Something went wrong.\n{detail}",
         {{"detail", "disk full"}},
         "Something went wrong.\ndisk full"},
    };
    // SCOPED_TRACE names the row, so a failing EXPECT_EQ reports which case broke while the loop
    // goes on to the rest.
    for (const SubstitutionCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(substitute_placeholders(c.text, c.args), c.expected);
    }
}

// The expected strings hold the current English wording of each MessageId, so a change to those
// texts has to be made in these rows as well.
TEST(FormatMessage, FillsStoredMessages) {
    struct Case {
        const char* name;
        MessageId id;
        std::vector<MessageArg> args;
        std::string expected;
    };
    const Case cases[] = {
        {"both arguments",
         MessageId::ErrorDocumentUnread,
         {{"path", "/home/a/shot.png"}, {"detail", "denied"}},
         "Could not open /home/a/shot.png: denied"},
        {"path missing", MessageId::ErrorDocumentUnread, {{"detail", "denied"}}, "Could not open : denied"},
        {"line feed before the detail",
         MessageId::ErrorUnexpected,
         {{"detail", "Quorvelle: disk full"}},
         "Something went wrong.\nQuorvelle: disk full"},
        {"value with braces inserted unchanged",
         MessageId::ErrorSettingsUnsaved,
         {{"detail", "{detail}"}},
         "Could not save settings: {detail}"},
        {"no placeholders, arguments ignored", MessageId::NoticeSaved, {{"detail", "x"}}, "Image saved."},
        {"two placeholders", MessageId::TooltipWithShortcut, {{"label", "Arrow"}, {"shortcut", "A"}}, "Arrow · A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The language is passed in, so these rows do not depend on the process's current
        // language.
        EXPECT_EQ(format_message(Language::English, c.id, c.args), c.expected);
    }
}

}  // namespace
}  // namespace qv
