#pragma once

#include "raster/text/text_engine.h"

namespace qv::test {

// A text engine over the tests' pinned font configuration, shared by the tests of this
// program.
TextEngine& document_test_engine();

}  // namespace qv::test
