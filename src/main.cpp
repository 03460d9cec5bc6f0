#include "linux/launcher/entry.h"

int main(int, char** argv) { return qv::run_entry(qv::read_command_line(argv)); }
