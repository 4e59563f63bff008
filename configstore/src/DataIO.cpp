#include "DataIO.h"

#include "ConfErrors.h"

#include "platform/profile.h"
#include "platform/syserr.h"
#include "platform/textutil.h"

#include <cstring>
#include <new>

namespace qel::confstore {
namespace {

constexpr std::size_t kShownValueLength = 63;

// The first characters of a value as they appear in a message: never a line break.
std::string shownValue(const char* value) {
    std::string_view v(value);
    v = v.substr(0, v.find_first_of("\r\n"));
    return text::utf8Cut(v, kShownValueLength);
}

// A stored password or access code is reversible: a message (and so a box or a log line)
// names the field but never shows its value.
bool isSecretKey(const char* key) {
    return text::equalsIgnoreCase(key, "Password") || text::equalsIgnoreCase(key, "AccessCode");
}

}  // namespace

std::string CDataIO::SectionName(int32_t McnNo, const char* Section) {
    return McnNo >= 1 ? fmt("%s_%03d", Section, McnNo) : std::string(Section);
}

void CDataIO::Fail(int32_t code, const std::string& opText, const std::string& text,
                   bool refused) {
    lastCode_ = code;
    lastMessage_ = fmt("CDataIO::%s %s", opText.c_str(), text.c_str());
    throw CErrInfo{lastCode_, lastMessage_, refused};
}

int32_t CDataIO::Read(int32_t McnNo, const char* Section, const char* Key, char* Buff,
                      const char* Default) {
    lastCode_ = kOk;
    lastMessage_.clear();
    std::string opText = McnNo >= 1 ? fmt("ReadMcn(%d)", McnNo) : std::string("ReadCommon()");
    std::string section = "(none)", key = "(none)";
    try {
        if (McnNo == 0) Fail(kInvalidArgument, opText, "McnNo is 0");
        if (!Section) Fail(kInvalidArgument, opText, "Section is NULL");
        if (std::strlen(Section) > kMaxNameLength)
            Fail(kInvalidArgument, opText, fmt("Section length is too long > %zu", kMaxNameLength));
        if (!Key) Fail(kInvalidArgument, opText, "Key is NULL");
        if (std::strlen(Key) > kMaxNameLength)
            Fail(kInvalidArgument, opText, fmt("Key length is too long > %zu", kMaxNameLength));
        if (!Buff) Fail(kInvalidArgument, opText, "Buff is NULL");
        if (!Default) Fail(kInvalidArgument, opText, "Default is NULL");

        opText = McnNo >= 1 ? fmt("ReadMcn(%d,%s,%s)", McnNo, Section, Key)
                            : fmt("ReadCommon(%s,%s)", Section, Key);
        section = SectionName(McnNo, Section);
        key = Key;
        // The Windows call reads into 1023 bytes, so a value keeps at most 1022.
        profile::readString(path_, section, key, Default, Buff, kReadBufferSize - 1);
        return lastCode_;
    } catch (const CErrInfo&) {
        throw;
    } catch (...) {
        lastCode_ = kUnknown;
        lastMessage_ = fmt("CDataIO::%s(%d,%s,%s,%s)=%d Unknown exception", opText.c_str(), McnNo,
                           section.c_str(), key.c_str(), Default ? Default : "(none)", 0);
        throw CErrInfo{lastCode_, lastMessage_};
    }
}

int32_t CDataIO::Write(int32_t McnNo, const char* Section, const char* Key, const char* Value) {
    lastCode_ = kOk;
    lastMessage_.clear();
    std::string opText = McnNo >= 1 ? fmt("WriteMcn(%d)", McnNo) : std::string("WriteCommon()");
    try {
        if (!Section) Fail(kInvalidArgument, opText, "Section is NULL");
        if (std::strlen(Section) > kMaxNameLength)
            Fail(kInvalidArgument, opText, fmt("Section length is too long > %zu", kMaxNameLength));
        if (!Key) Fail(kInvalidArgument, opText, "Key is NULL");
        if (std::strlen(Key) > kMaxNameLength)
            Fail(kInvalidArgument, opText, fmt("Key length is too long > %zu", kMaxNameLength));
        if (!Value) Fail(kInvalidArgument, opText, "Buff is NULL");

        std::string shown = isSecretKey(Key) ? std::string("***") : shownValue(Value);
        opText = McnNo >= 1 ? fmt("WriteMcn(%d,%s,%s,%s)", McnNo, Section, Key, shown.c_str())
                            : fmt("WriteCommon(%s,%s,%s)", Section, Key, shown.c_str());
        std::string section = SectionName(McnNo, Section);
        // A line break would let a value add or override other keys of the file.
        if (!profile::isWritableValue(Value))
            Fail(kInvalidArgument, opText,
                 fmt("[%s] %s has a line break", section.c_str(), Key), true);
        int err = profile::writeString(path_, section, Key, Value);
        if (err != 0)
            Fail(kSystemFailed, opText,
                 fmt("WritePrivateProfileString Error\n%d:%s", err, systemErrorText(err).c_str()));
        return lastCode_;
    } catch (const CErrInfo&) {
        throw;
    } catch (...) {
        lastCode_ = kUnknown;
        lastMessage_ = fmt("CDataIO::%s Unknown exception", opText.c_str());
        throw CErrInfo{lastCode_, lastMessage_};
    }
}

}  // namespace qel::confstore
