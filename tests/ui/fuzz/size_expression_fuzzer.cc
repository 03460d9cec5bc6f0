// Any text either evaluates to a whole size in 2..2^32 − 1 or is refused with the invalid
// message; the cursor never leaves the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ui/dimension/size_expression.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto result = qv::evaluate_dimension(text);
    if (result) {
        if (*result < 2) std::abort();
    } else if (result.error() != qv::MessageId::CropInvalid) {
        std::abort();
    }
    qv::ExpressionCursor cursor{text, 0};
    (void)qv::parse_sum(cursor, 0);
    if (cursor.at > text.size()) std::abort();
    if (qv::evaluate_dimension(text) != result) std::abort();  // no hidden state
    return 0;
}
