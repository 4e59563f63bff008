#pragma once
// CDataIO: reads or writes keys of the configuration file.
//
// Reads within a snapshot scope come from one look at the file, so a table (or a walk over
// every machine) is read from one version of it. Writes within a batch go to the file
// together, in one locked replacement, when the batch is committed: a table is written
// whole or not at all.
#include "platform/clock.h"
#include "platform/profile.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qel::confstore {

class CDataIO {
public:
    // Callers of the reads give a buffer of at least kReadBufferSize bytes; a value is read
    // with at most kReadBufferSize - 2 bytes.
    static constexpr std::size_t kReadBufferSize = 1024;
    static constexpr std::size_t kMaxNameLength = 31;

    void SetPath(std::string path) { path_ = std::move(path); }
    const std::string& Path() const { return path_; }
    void Close() {}

    // The clock and the lock wait of the writes (tests).
    void SetWriteOptions(const profile::WriteOptions& options) { writeOptions_ = options; }

    int32_t ReadCommon(const char* Section, const char* Key, char* Buff, const char* Default) {
        return Read(-1, Section, Key, Buff, Default);
    }
    int32_t ReadMcn(int32_t McnNo, const char* Section, const char* Key, char* Buff,
                    const char* Default) {
        return Read(McnNo, Section, Key, Buff, Default);
    }
    // Like ReadMcn without a default: false when the key is absent (Buff is then empty).
    bool ReadMcnIfPresent(int32_t McnNo, const char* Section, const char* Key, char* Buff);

    int32_t WriteCommon(const char* Section, const char* Key, const char* Value) {
        return Write(-1, Section, Key, Value);
    }
    int32_t WriteMcn(int32_t McnNo, const char* Section, const char* Key, const char* Value) {
        return Write(McnNo, Section, Key, Value);
    }

    // Every read while one exists comes from one look at the file; scopes nest.
    class SnapshotScope {
    public:
        explicit SnapshotScope(CDataIO& io) : io_(io) { ++io_.scopes_; }
        ~SnapshotScope() {
            if (--io_.scopes_ == 0) io_.ForgetSnapshot();
        }
        SnapshotScope(const SnapshotScope&) = delete;
        SnapshotScope& operator=(const SnapshotScope&) = delete;

    private:
        CDataIO& io_;
    };

    // Writes while one exists are kept and go to the file at Commit, all in one; a batch
    // that ends without Commit writes nothing.
    class Batch {
    public:
        explicit Batch(CDataIO& io) : io_(io) { io_.pending_.emplace(); }
        ~Batch() { io_.pending_.reset(); }
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;
        // A failure is raised as by a write of the batch's first key.
        void Commit() { io_.Commit(); }

    private:
        CDataIO& io_;
    };

    int32_t LastCode() const { return lastCode_; }
    const std::string& LastMessage() const { return lastMessage_; }

    // "%s_%03d" for a machine number of 1 or more, else the section itself.
    static std::string SectionName(int32_t McnNo, const char* Section);

private:
    struct Pending {
        std::vector<std::string> sections, keys, values;
        std::string firstOpText;
    };

    int32_t Read(int32_t McnNo, const char* Section, const char* Key, char* Buff,
                 const char* Default, bool* present = nullptr);
    int32_t Write(int32_t McnNo, const char* Section, const char* Key, const char* Value);
    void Commit();
    void ForgetSnapshot();
    // The file's current version, or the scope's; opText names the read in a failure.
    // Valid until the next read or write.
    template <class OpText>
    const profile::Snapshot& Snapshot(OpText&& opText);
    [[noreturn]] void Fail(int32_t code, const std::string& opText, const std::string& text,
                           bool refused = false);
    [[noreturn]] void FailWrite(const std::string& opText, const profile::Status& status);

    std::string path_;
    int32_t lastCode_ = 0;
    std::string lastMessage_;
    profile::WriteOptions writeOptions_;
    int scopes_ = 0;
    std::shared_ptr<const profile::Snapshot> snapshot_;    // the scope's
    std::shared_ptr<const profile::Snapshot> unscoped_;    // the last read's outside a scope
    // The last section looked up in the scope's snapshot, by its table name and machine
    // number (-1 for a common one): a table reads many keys of one.
    static constexpr uint32_t kNoSection = UINT32_MAX;
    std::string lastSection_;
    int32_t lastMcnNo_ = -1;
    std::optional<uint32_t> lastSectionId_;
    std::optional<Pending> pending_;
};

}  // namespace qel::confstore
