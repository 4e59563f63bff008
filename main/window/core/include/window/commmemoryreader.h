/*
 * Adapts the transfer library to the CncMemoryReader interface: each override passes its arguments
 * on unchanged to one library call and reduces the result to true or false, keeping no figures
 * between calls.
 */
#pragma once
// The memory figures of the status line through the program's transfer wrappers.
#include "comm/commlib.h"
#include "window/messages.h"

namespace qel::window {

class CommMemoryReader : public CncMemoryReader {
public:
    explicit CommMemoryReader(comm::QelCommLib& comm) : comm_(comm) {}
    bool ReadProgNumA(int32_t mcnNo, int32_t pathNo, int32_t& selected, int32_t& second) override {
        // Any nonzero result becomes true. The outputs are the caller's own variables, and nothing
        // here resets them when the result is 0.
        return comm_.QelComm_ReadProgNumA(mcnNo, pathNo, selected, second) != 0;
    }
    bool ReadProgInfo(int32_t mcnNo, int32_t pathNo, int32_t& usedProgs, int32_t& freeProgs, int32_t& usedChars,
                      int32_t& freeChars) override {
        return comm_.QelComm_ReadProgInfo(mcnNo, pathNo, usedProgs, freeProgs, usedChars, freeChars) != 0;
    }
    bool ReadProgNumB(int32_t mcnNo, int32_t pathNo, std::string& programPath) override {
        return comm_.QelComm_ReadProgNumB(mcnNo, pathNo, programPath) != 0;
    }
    bool ReadDriveInfo(int32_t mcnNo, const std::string& drive, int32_t unit, int32_t& usedSize, int32_t& totalSize,
                       int32_t& usedFiles, int32_t& totalFiles) override {
        return comm_.QelComm_ReadDriveInfo(mcnNo, drive, unit, usedSize, totalSize, usedFiles, totalFiles);
    }

private:
    // Borrowed, not owned: the library object must outlive this reader.
    comm::QelCommLib& comm_;
};

}  // namespace qel::window
