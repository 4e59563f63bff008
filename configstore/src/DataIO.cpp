/*
 * Reads and writes single keys of the configuration file, and records its own last code and
 * message before it throws CErrInfo. A read outside a scope asks for the file each time; within a
 * scope the first snapshot is kept, along with the id of the last section looked up. A write goes
 * to the file at once, or into pending_ while a batch is open, until Commit sends all collected
 * changes in one call. Both ways of writing then drop the scope's snapshot, so a later read sees
 * the new contents.
 */
#include "DataIO.h"

#include "ConfErrors.h"

#include "platform/profile.h"
#include "platform/textutil.h"

#include <cstring>
#include <new>

namespace qel::confstore {
namespace {

constexpr std::size_t kShownValueLength = 63;
constexpr std::size_t kKeyLengthUsed = 63;

// The first characters of a value as they appear in a message: never a line break.
std::string shownValue(const char* value) {
    std::string_view v(value);
    // Without a line break the search gives npos and the whole value stays; "a\r\nb" is shown as
    // "a".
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
    // Machine 7 of section "Info" gives "Info_007", and machine 1000 gives "Info_1000".
    return McnNo >= 1 ? withNumber(std::string(Section) + "_", McnNo, 3) : std::string(Section);
}

void CDataIO::Fail(int32_t code, const std::string& opText, const std::string& text,
                   bool refused) {
    // Stored before the throw, so LastCode and LastMessage agree with the exception the caller
    // catches.
    lastCode_ = code;
    lastMessage_ = fmt("CDataIO::%s %s", opText.c_str(), text.c_str());
    throw CErrInfo{lastCode_, lastMessage_, refused};
}

void CDataIO::FailWrite(const std::string& opText, const profile::Status& status) {
    Fail(kSystemFailed, opText,
         fmt("WritePrivateProfileString Error\n%s", profile::statusText(status).c_str()));
}

// The remembered section id belongs to the snapshot being dropped. Kept any longer, it would be
// used on the next snapshot, where it could name another section.
void CDataIO::ForgetSnapshot() {
    snapshot_.reset();
    lastSection_.clear();
    lastSectionId_.reset();
}

// opText is a callable, so its text is formatted only when the load fails and not for each field
// read.
template <class OpText>
const profile::Snapshot& CDataIO::Snapshot(OpText&& opText) {
    if (scopes_ > 0 && snapshot_) return *snapshot_;
    profile::Status status;
    auto snap = profile::load(path_, status);
    // Only a missing file reads as defaults; one that cannot be read is a failure.
    if (!snap)
        Fail(kSystemFailed, opText(),
             fmt("GetPrivateProfileString Error\n%s", profile::statusText(status).c_str()));
    if (scopes_ == 0) {
        // Held in a member because the caller gets a reference and takes views into it; a local
        // pointer would free the snapshot on return.
        unscoped_ = std::move(snap);
        return *unscoped_;
    }
    ForgetSnapshot();
    snapshot_ = std::move(snap);
    return *snapshot_;
}

// A null present means Default is required. Otherwise Default is not used: an absent key gives an
// empty Buff and sets *present to false.
int32_t CDataIO::Read(int32_t McnNo, const char* Section, const char* Key, char* Buff,
                      const char* Default, bool* present) {
    lastCode_ = kOk;
    lastMessage_.clear();
    auto opText = [&] {
        const char* s = Section ? Section : "(none)";
        const char* k = Key ? Key : "(none)";
        return McnNo >= 1 ? fmt("ReadMcn(%d,%s,%s)", McnNo, s, k) : fmt("ReadCommon(%s,%s)", s, k);
    };
    auto sectionText = [&] { return Section ? SectionName(McnNo, Section) : std::string("(none)"); };
    try {
        auto opShort = [&] { return McnNo >= 1 ? fmt("ReadMcn(%d)", McnNo) : "ReadCommon()"; };
        // The common reads pass -1, so a 0 can only come from a caller of ReadMcn.
        if (McnNo == 0) Fail(kInvalidArgument, opShort(), "McnNo is 0");
        if (!Section) Fail(kInvalidArgument, opShort(), "Section is NULL");
        if (std::strlen(Section) > kMaxNameLength)
            Fail(kInvalidArgument, opShort(), fmt("Section length is too long > %zu", kMaxNameLength));
        if (!Key) Fail(kInvalidArgument, opShort(), "Key is NULL");
        if (std::strlen(Key) > kMaxNameLength)
            Fail(kInvalidArgument, opShort(), fmt("Key length is too long > %zu", kMaxNameLength));
        if (!Buff) Fail(kInvalidArgument, opShort(), "Buff is NULL");
        if (!present && !Default) Fail(kInvalidArgument, opShort(), "Default is NULL");

        std::string_view key = std::string_view(Key).substr(0, kKeyLengthUsed);
        const profile::Snapshot& snap = Snapshot(opText);
        std::optional<std::string_view> found;
        if (scopes_ > 0) {
            // A table reads its keys from one section: the section is looked up once.
            const bool machine = McnNo >= 1;
            // An empty id, as after ForgetSnapshot, forces a new lookup. Common sections count as
            // machine -1, so they never match a numbered one.
            if (!lastSectionId_ || lastSection_ != Section || lastMcnNo_ != (machine ? McnNo : -1)) {
                lastSection_ = Section;
                lastMcnNo_ = machine ? McnNo : -1;
                lastSectionId_ = snap.sectionId(SectionName(McnNo, Section));
                // An absent section is remembered too, so the table's other keys take their
                // defaults without another lookup.
                if (!lastSectionId_) lastSectionId_ = kNoSection;
            }
            if (*lastSectionId_ != kNoSection) found = snap.find(*lastSectionId_, key);
        } else {
            found = snap.find(SectionName(McnNo, Section), key);
        }
        if (present) *present = found.has_value();
        // A key that was found wins even when its value is empty; Default serves only an absent
        // key.
        std::string_view value = found ? *found : std::string_view(present ? "" : Default);
        // The Windows call reads into 1023 bytes, so a value keeps at most 1022.
        std::size_t n = text::utf8CutLength(value, kReadBufferSize - 2);
        std::memcpy(Buff, value.data(), n);
        Buff[n] = '\0';
        return lastCode_;
    } catch (const CErrInfo&) {
        // Rethrown as it is; the handler below would turn its code into 999.
        throw;
    } catch (...) {
        lastCode_ = kUnknown;
        lastMessage_ = fmt("CDataIO::%s(%d,%s,%s,%s)=%d Unknown exception", opText().c_str(), McnNo,
                           sectionText().c_str(), Key ? Key : "(none)", Default ? Default : "(none)", 0);
        throw CErrInfo{lastCode_, lastMessage_};
    }
}

bool CDataIO::ReadMcnIfPresent(int32_t McnNo, const char* Section, const char* Key, char* Buff) {
    bool present = false;
    Read(McnNo, Section, Key, Buff, nullptr, &present);
    return present;
}

int32_t CDataIO::Write(int32_t McnNo, const char* Section, const char* Key, const char* Value) {
    lastCode_ = kOk;
    lastMessage_.clear();
    // Section and Key may still be null here, so the text starts without them and is filled in
    // once they are checked.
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
        // The checks above have already run, so a bad name or value fails at its own write and not
        // later at Commit.
        if (pending_) {
            // Commit reports a failure under the batch's first write, so only that one leaves its
            // text.
            if (pending_->keys.empty()) pending_->firstOpText = opText;
            pending_->sections.push_back(std::move(section));
            pending_->keys.emplace_back(Key);
            pending_->values.emplace_back(Value);
            return lastCode_;
        }
        const profile::Change change{section, Key, Value};
        profile::Status status = profile::write(path_, {&change, 1}, writeOptions_);
        // Dropped before the status is looked at, so after a failed write too the next read in the
        // scope loads the file again.
        ForgetSnapshot();
        if (!status.ok()) FailWrite(opText, status);
        return lastCode_;
    } catch (const CErrInfo&) {
        throw;
    } catch (...) {
        lastCode_ = kUnknown;
        lastMessage_ = fmt("CDataIO::%s Unknown exception", opText.c_str());
        throw CErrInfo{lastCode_, lastMessage_};
    }
}

void CDataIO::Commit() {
    lastCode_ = kOk;
    lastMessage_.clear();
    if (!pending_ || pending_->keys.empty()) return;
    // The changes are moved out and an empty batch takes their place. After a failure a second
    // Commit does not send them again, and further writes are still collected.
    Pending batch = std::move(*pending_);
    pending_.emplace();
    try {
        std::vector<profile::Change> changes;
        changes.reserve(batch.keys.size());
        for (std::size_t i = 0; i < batch.keys.size(); ++i)
            changes.push_back({batch.sections[i], batch.keys[i], batch.values[i]});
        profile::Status status = profile::write(path_, changes, writeOptions_);
        ForgetSnapshot();
        if (!status.ok()) FailWrite(batch.firstOpText, status);
    } catch (const CErrInfo&) {
        throw;
    } catch (...) {
        lastCode_ = kUnknown;
        lastMessage_ = fmt("CDataIO::%s Unknown exception", batch.firstOpText.c_str());
        throw CErrInfo{lastCode_, lastMessage_};
    }
}

}  // namespace qel::confstore
