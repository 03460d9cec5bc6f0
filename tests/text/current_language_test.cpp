#include <gtest/gtest.h>

#include "text/current_language.h"

namespace qv {
namespace {

TEST(CurrentLanguage, EnglishUntilSetThenTheLastLanguageSet) {
    EXPECT_EQ(current_language(), Language::English);
    set_current_language(Language::Korean);
    EXPECT_EQ(current_language(), Language::Korean);
    set_current_language(Language::Czech);
    EXPECT_EQ(current_language(), Language::Czech);
    // "Automatic" is resolved before it is ever set; should it slip through, English is shown.
    set_current_language(static_cast<Language>(language_automatic));
    EXPECT_EQ(current_language(), Language::English);
}

}  // namespace
}  // namespace qv
