#pragma once
// A library bound by file name at its first use; each export looked up by name once.
// A missing library or export is a run-time error of the caller.
#include <string>

namespace qel::foundation {

class DynamicLibrary {
public:
    explicit DynamicLibrary(std::string fileName) : fileName_(std::move(fileName)) {}
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;
    // The library stays loaded for the life of the process: it keeps state of its own.
    ~DynamicLibrary() = default;

    // The export's address. Throws RtError kErrFileNotFound when the library cannot be
    // loaded, kErrEntryPoint when it lacks the export.
    void* symbol(const char* name);
    // The same, but null for a missing export (a missing library still throws).
    void* find(const char* name);

    const std::string& fileName() const { return fileName_; }

private:
    void load();

    std::string fileName_;
    void* handle_ = nullptr;
};

}  // namespace qel::foundation
