/*
 * Loads the editor's shared library from the folder of the library that holds
 * run_in_editor_library, looks up its single exported entry by name and calls it.
 * base_library_folder finds that folder with dladdr. run_in_editor_library joins the library name
 * to it, opens the library, resolves the entry and returns the Status the entry filled in.
 */
#include "linux/launcher/editor_library.h"

#include <dlfcn.h>

#include <filesystem>
#include <string>

namespace qv {
namespace {

// Beside the base library, in the build folder as once installed.
constexpr const char* editor_library_name = "libquorvelle-editor.so";
// Must match the extern "C" function declared in the header, because dlsym looks the symbol up by
// its unmangled name.
constexpr const char* editor_entry_name = "quorvelle_run_editor_role";

Result<std::filesystem::path> base_library_folder() {
    Dl_info info{};
    // dladdr on a function of this library gives the path of the shared object that contains it. A
    // result of 0 means the address lies in no loaded object.
    if (::dladdr(reinterpret_cast<const void*>(&run_in_editor_library), &info) == 0 || info.dli_fname == nullptr)
        return fail("cannot find the program's base library");
    return std::filesystem::path(info.dli_fname).parent_path();
}

}  // namespace

Status run_in_editor_library(Mode mode, const CommandLine& line, const CaptureAhead& ahead, StartSettings settings) {
    Result<std::filesystem::path> folder = base_library_folder();
    if (!folder) return fail(folder.error());
    const std::filesystem::path library = *folder / editor_library_name;
    // RTLD_LAZY binds functions on first call; RTLD_LOCAL keeps the library's symbols from
    // resolving those of libraries loaded later.
    void* handle = ::dlopen(library.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* error = ::dlerror();
        // dlerror's text is preferred; the library path stands in when dlerror gives nothing.
        return fail("cannot load the editor's library: " + std::string(error != nullptr ? error : library.string()));
    }
    void* entry = ::dlsym(handle, editor_entry_name);
    if (entry == nullptr) return fail(library.string() + " has no editor in it");
    Status status;
    // The symbol is called through the type of the declared function, so the library's export must
    // keep exactly that signature. The entry reports through `status`, which starts as success.
    reinterpret_cast<decltype(&quorvelle_run_editor_role)>(entry)(mode, line, ahead, settings, status);
    return status;
}

}  // namespace qv
