/*
 * Forwards the executable's command line and any capture already under way to run_entry, through
 * the one exported C function.
 */
#include "program_entry.h"

#include "linux/launcher/entry.h"

extern "C" __attribute__((visibility("default"))) int quorvelle_program_main(const qv::CommandLine* line,
                                                                             const qv::CaptureAhead* ahead) {
    return qv::run_entry(*line, *ahead);
}
