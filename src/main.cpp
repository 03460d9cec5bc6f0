#include <cstdio>
#include <string>
#include <vector>

#include "linux/launcher/entry.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    return qv::run_entry(args);
}
