#pragma once

#include "raster/text/text_engine.h"

namespace qv::test {

// Points fontconfig at the tests' own configuration (called before any font is loaded).
void pin_fontconfig();

// A fresh engine over the pinned fonts, with the given locale for fallback.
TextEngine fresh_engine(const char* locale = "en-US");

// An engine shared by tests that only read from it or whose cache state does not matter.
TextEngine& shared_engine();

}  // namespace qv::test
