/*
 * Finds the running program's file by reading the /proc/self/exe link into a buffer that doubles
 * until the link's text fits.
 */
#include "linux/files/own_executable.h"

#include <unistd.h>

namespace qv {

Result<std::string> own_executable_path() {
    std::string path(256, '\0');
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
        if (n < 0) return fail(Error::from_errno("cannot find the running executable"));
        // readlink adds no terminating zero and cuts a long link silently, so a result that fills
        // the whole buffer may be cut and is read again in a larger one.
        if (static_cast<std::size_t>(n) < path.size()) {
            path.resize(static_cast<std::size_t>(n));
            return path;
        }
        path.resize(path.size() * 2);
    }
}

}  // namespace qv
