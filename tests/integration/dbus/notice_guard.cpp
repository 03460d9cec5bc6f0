// A resident run inside this program shows its error notices by starting its own
// executable with --notice, which here is this test program: without this guard that
// child would run every test again, each able to start notices of its own, long after the
// test's bus has gone. The notice's text goes to standard error, where a failing test's
// log shows it, and the child ends before any test starts.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace {

const bool notice_child_ended = [] {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string flag = std::string(1, '\0') + "--notice" + '\0';
    const std::size_t at = cmdline.find(flag);
    if (at == std::string::npos) return false;
    std::string text = cmdline.substr(at + flag.size());
    if (const std::size_t end = text.find('\0'); end != std::string::npos) text.resize(end);
    std::fprintf(stderr, "notice shown by the resident under test: %s\n", text.c_str());
    std::fflush(stderr);
    ::_exit(0);
    return true;
}();

}  // namespace
