#pragma once
// CDataIO: reads or writes one key of one section of the configuration file.
#include <cstdint>
#include <string>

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

    int32_t ReadCommon(const char* Section, const char* Key, char* Buff, const char* Default) {
        return Read(-1, Section, Key, Buff, Default);
    }
    int32_t ReadMcn(int32_t McnNo, const char* Section, const char* Key, char* Buff,
                    const char* Default) {
        return Read(McnNo, Section, Key, Buff, Default);
    }
    int32_t WriteCommon(const char* Section, const char* Key, const char* Value) {
        return Write(-1, Section, Key, Value);
    }
    int32_t WriteMcn(int32_t McnNo, const char* Section, const char* Key, const char* Value) {
        return Write(McnNo, Section, Key, Value);
    }

    int32_t LastCode() const { return lastCode_; }
    const std::string& LastMessage() const { return lastMessage_; }

    // "%s_%03d" for a machine number of 1 or more, else the section itself.
    static std::string SectionName(int32_t McnNo, const char* Section);

private:
    int32_t Read(int32_t McnNo, const char* Section, const char* Key, char* Buff,
                 const char* Default);
    int32_t Write(int32_t McnNo, const char* Section, const char* Key, const char* Value);
    [[noreturn]] void Fail(int32_t code, const std::string& opText, const std::string& text,
                           bool refused = false);

    std::string path_;
    int32_t lastCode_ = 0;
    std::string lastMessage_;
};

}  // namespace qel::confstore
