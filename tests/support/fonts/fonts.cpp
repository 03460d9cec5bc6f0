#include "support/fonts/fonts.h"

#include <cstdlib>
#include <string>

#include "raster/text/font_system.h"

namespace qv::test {

void pin_fontconfig() {
    static const bool done = [] {
        const std::string file = std::string(QV_TEST_DATA) + "/fonts.conf";
        setenv("FONTCONFIG_FILE", file.c_str(), 1);
        return true;
    }();
    (void)done;
}

TextEngine fresh_engine(const char* locale) {
    pin_fontconfig();
    return TextEngine(load_font_system_for_locale(locale));
}

TextEngine& shared_engine() {
    static TextEngine engine = fresh_engine();
    return engine;
}

// Pinned before any test runs, so no test can load the machine's fonts by accident.
static const int pinned = (pin_fontconfig(), 0);

}  // namespace qv::test

// The project's leak suppressions (tests/support/lsan.supp), so a test program run by hand
// needs no LSAN_OPTIONS.
extern "C" const char* __lsan_default_suppressions() { return QV_LSAN_SUPPRESSIONS; }
