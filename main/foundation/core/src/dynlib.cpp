/*
 * Opens a shared library the first time one of its functions is asked for and looks up names in
 * it, with find giving null for an unknown name and symbol throwing RtError.
 */
#include "foundation/dynlib.h"

#include "foundation/rterror.h"
#include "platform/folders.h"

#include <dlfcn.h>

namespace qel::foundation {

void DynamicLibrary::load() {
    // A failed load leaves handle_ null, so the next lookup tries again.
    if (handle_) return;
    // The suite's libraries lie beside the programs; look there first, then let the
    // loader search its usual places.
    if (fileName_.find('/') == std::string::npos) {
        folders::FolderResult app = folders::applicationFolder();
        if (app.ok()) handle_ = ::dlopen(folders::join(app.path, fileName_).c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    // Reached when the name has a slash or the program's folder gave no library.
    if (!handle_) handle_ = ::dlopen(fileName_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* why = ::dlerror();
        throw RtError(kErrFileNotFound,
                      "File not found: " + fileName_ + (why ? std::string(" (") + why + ")" : ""));
    }
}

void* DynamicLibrary::find(const char* name) {
    load();
    ::dlerror();
    return ::dlsym(handle_, name);
}

void* DynamicLibrary::symbol(const char* name) {
    void* p = find(name);
    if (!p)
        throw RtError(kErrEntryPoint,
                      std::string("Can't find DLL entry point ") + name + " in " + fileName_);
    return p;
}

}  // namespace qel::foundation
