#include "program_entry.h"

#include "linux/launcher/entry.h"

extern "C" __attribute__((visibility("default"))) int quorvelle_program_main(const qv::CommandLine* line,
                                                                             qv::PortalRequestAhead* portal_ahead) {
    return qv::run_entry(*line, portal_ahead);
}
