/*
 * Tests the Error type and Result. Each constructor maps to a kind with fixed display and debug
 * texts. context wraps an error as a Plain one that keeps the inner error as its source and keeps
 * its errno. Result holds either a value or an Error.
 */
#include "core/error.h"

#include <cerrno>

#include <gtest/gtest.h>

namespace qv {
namespace {

struct ErrorCase {
    const char* name;
    Error error;
    ErrorKind kind;
    std::string display;
    std::string debug;
};

// The table is walked by one loop, so every accessor is checked against every kind. visible_text
// is non-empty only for Visible errors, and none of these errors has a source.
TEST(Error, KindsDisplayAndDebugTexts) {
    const ErrorCase cases[] = {
        {"cancelled", Error::cancelled(), ErrorKind::Cancelled, "screenshot cancelled", "Cancelled"},
        {"visible", Error::visible("Der Ordner fehlt."), ErrorKind::Visible, "Der Ordner fehlt.",
         "Visible(\"Der Ordner fehlt.\")"},
        {"visible empty", Error::visible(""), ErrorKind::Visible, "", "Visible(\"\")"},
        {"visible escaped", Error::visible("say \"hi\"\\\n\t\x01\x7f"), ErrorKind::Visible,
         "say \"hi\"\\\n\t\x01\x7f", R"(Visible("say \"hi\"\\\n\t\u{1}\u{7f}"))"},
        {"plain", Error::plain("XDG_RUNTIME_DIR is not set"), ErrorKind::Plain, "XDG_RUNTIME_DIR is not set",
         "\"XDG_RUNTIME_DIR is not set\""},
        {"system", Error::system(ENOENT), ErrorKind::System, "No such file or directory (os error 2)",
         "Os { code: 2, message: \"No such file or directory (os error 2)\" }"},
        {"system with context", Error::system(EACCES, "/tmp/x"), ErrorKind::System,
         "/tmp/x: Permission denied (os error 13)",
         "Os { code: 13, message: \"/tmp/x: Permission denied (os error 13)\" }"},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.error.kind(), c.kind);
        EXPECT_EQ(c.error.display(), c.display);
        EXPECT_EQ(c.error.debug(), c.debug);
        EXPECT_EQ(c.error.is_cancelled(), c.kind == ErrorKind::Cancelled);
        EXPECT_EQ(c.error.is_visible(), c.kind == ErrorKind::Visible);
        EXPECT_EQ(c.error.visible_text(), c.kind == ErrorKind::Visible ? c.display : "");
        EXPECT_EQ(c.error.source(), nullptr);
    }
}

// The wrapped error is Plain and its display puts the context in front of the inner text. code
// still returns ENOSPC, and source leads back to the inner error.
TEST(Error, ContextWrapsWithoutLosingTheSource) {
    Error inner = Error::system(ENOSPC);
    Error outer = inner.context("writing settings.txt");
    EXPECT_EQ(outer.display(), "writing settings.txt: No space left on device (os error 28)");
    EXPECT_EQ(outer.kind(), ErrorKind::Plain);
    EXPECT_EQ(outer.code(), ENOSPC);
    ASSERT_NE(outer.source(), nullptr);
    EXPECT_EQ(outer.source()->display(), inner.display());
    // A wrapped Visible or Cancelled is no longer one of the own kinds.
    EXPECT_FALSE(Error::cancelled().context("capture").is_cancelled());
}

// Result is built from a value or from fail, and it tests true only when it holds a value.
TEST(Error, ResultCarriesEitherSide) {
    Result<int> ok = 7;
    Result<int> bad = fail("message too large");
    ASSERT_TRUE(ok);
    EXPECT_EQ(*ok, 7);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().display(), "message too large");
}

}  // namespace
}  // namespace qv
