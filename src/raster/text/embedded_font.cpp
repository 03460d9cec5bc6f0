#include "raster/text/embedded_font.h"

// The font file is pulled in by the assembler, so the build needs no generator step and the
// bytes land in .rodata exactly as shipped.
__asm__(
    ".pushsection .rodata.qv_roboto_medium, \"a\"\n"
    ".balign 16\n"
    ".globl qv_roboto_medium_begin\n"
    ".hidden qv_roboto_medium_begin\n"
    "qv_roboto_medium_begin:\n"
    ".incbin \"" QV_ROBOTO_MEDIUM_PATH
    "\"\n"
    ".globl qv_roboto_medium_end\n"
    ".hidden qv_roboto_medium_end\n"
    "qv_roboto_medium_end:\n"
    ".popsection\n");

extern "C" __attribute__((visibility("hidden"))) const std::uint8_t qv_roboto_medium_begin[];
extern "C" __attribute__((visibility("hidden"))) const std::uint8_t qv_roboto_medium_end[];

namespace qv {

std::span<const std::uint8_t> embedded_roboto_medium() {
    return {qv_roboto_medium_begin, static_cast<std::size_t>(qv_roboto_medium_end - qv_roboto_medium_begin)};
}

}  // namespace qv
