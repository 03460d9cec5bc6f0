#pragma once

#include <string>

#include "core/error.h"

namespace qv {

// The file of the running executable, as the system reports it.
Result<std::string> own_executable_path();

}  // namespace qv
