#include "test_engine.h"

#include <cstdlib>
#include <string>

#include "raster/text/font_system.h"

namespace qv::test {

TextEngine& files_test_engine() {
    static TextEngine engine = [] {
        std::string config = std::string(QV_TEST_DATA) + "/../raster/data/fonts.conf";
        ::setenv("FONTCONFIG_FILE", config.c_str(), 1);
        return TextEngine(load_font_system_for_locale("en-US"));
    }();
    return engine;
}

}  // namespace qv::test

// fontconfig keeps parsed configurations in process-wide caches it never releases. Weak, so
// that another test file of this program may say the same without a clash.
extern "C" __attribute__((weak)) const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
