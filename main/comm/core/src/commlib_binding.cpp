// Start and end of the transfer library, the connection arguments with the access code, the
// text helpers and the one report form every routine shares.
#include "comm/commlib.h"

#include "foundation/confio.h"
#include "foundation/loglib.h"
#include "foundation/maincontext.h"
#include "foundation/promptservice.h"
#include "foundation/stopsignals.h"
#include "platform/textutil.h"
#include "platform/wipe.h"

#include <cstring>
#include <new>
#include <string.h>

namespace qel::comm {

using foundation::RtError;

namespace {

constexpr int32_t kErrOutOfMemory = 7;
constexpr int32_t kErrInternal = 51;
constexpr int32_t kErrObjectNotSet = 91;
// The one box of a command that lost the CNC, and of one whose Cancel the CNC never took.
constexpr int32_t kTextLineGone = 676;
constexpr int32_t kTextCanceledLineGone = 780;
constexpr std::size_t kMsgFolderBytes = sizeof(LangInitInfo::MsgFolder);
constexpr std::size_t kEncodedBytes = sizeof(VexcodeRecord::encoded);

RtError objectNotSet() { return RtError(kErrObjectNotSet, "Object variable or With block variable not set"); }

}  // namespace

RtError asRtError(const std::exception& e) {
    if (const auto* rt = dynamic_cast<const RtError*>(&e)) return *rt;
    if (dynamic_cast<const std::bad_alloc*>(&e)) return RtError(kErrOutOfMemory, "Out of memory");
    return RtError(kErrInternal, e.what());
}

int16_t toInt16(int32_t value) {
    if (value < INT16_MIN || value > INT16_MAX) throw foundation::makeRtError(foundation::kErrOverflow);
    return static_cast<int16_t>(value);
}

void clsLanlinkParam::setTcpPortNo(int32_t port) {
    if (port < 1 || port > 65535) throw foundation::makeRtError(foundation::kErrOverflow);
    TcpPortNo = static_cast<uint16_t>(port);
}

namespace {

QelCommLib::StrayCallHook& strayCallHook() {
    static QelCommLib::StrayCallHook hook;
    return hook;
}

}  // namespace

void QelCommLib::setStrayCallHook(StrayCallHook hook) { strayCallHook() = std::move(hook); }

QelCommLib::CallScope::CallScope(QelCommLib& lib, std::source_location where) : lib_(lib) {
    if (lib_.callDepth_++ != 0) return;
    // A routine the program calls outside any command still ends as a command does.
    if (lib_.end_ && lib_.commandDepth_ == 0) {
        if (const StrayCallHook& hook = strayCallHook()) hook(where.function_name());
        command_.emplace(&lib_);
    }
    lib_.muted_ = lib_.linkLost();
    if (lib_.ctx_.busy && !lib_.muted_) {
        busy_ = lib_.ctx_.busy;
        busy_->blocking();
    }
}

QelCommLib::CallScope::~CallScope() {
    const bool outermost = --lib_.callDepth_ == 0;
    if (outermost) {
        if (lib_.st_.gLanlinkParam) wipe(lib_.st_.gLanlinkParam->NodeName);
        lib_.muted_ = false;
        lib_.cancelDuringCall_ = false;
    }
    if (busy_) busy_->done();
    // What the program was asked while the routine waited is taken before its caller goes on:
    // a box of the caller's after the call does not come once the program ends.
    if (outermost) {
        try {
            lib_.ending();
        } catch (...) {
        }
    }
    command_.reset();
}

QelCommLib::CommandScope::CommandScope(QelCommLib* lib) : lib_(lib) {
    if (!lib_) return;
    outermost_ = lib_->commandDepth_++ == 0;
    if (!outermost_) return;
    lib_->loss_ = {};
    lib_->failedListings_.clear();
    if (lib_->end_) lib_->end_->commandStarts();
}

QelCommLib::CommandScope::~CommandScope() {
    if (!lib_ || --lib_->commandDepth_ != 0) return;
    // The scope closes before its outcome: what the outcome's box or the program's end of
    // the command runs (timers, queued calls) is a command of its own.
    const LinkLoss loss = lib_->loss_;
    lib_->loss_ = {};
    lib_->failedListings_.clear();
    if (!lib_->end_) return;
    try {
        lib_->end_->commandEnded(loss);
    } catch (const std::exception&) {
        // The command is over either way; its failure was logged where it happened.
    }
}

bool QelCommLib::runCommand(QelCommLib* lib, const std::function<bool()>& check,
                            const std::function<void()>& routine) {
    if (!lib) {
        if (check && !check()) return false;
        routine();
        return true;
    }
    // Work a command asks for after it lost the CNC, or once the program ends, is not
    // started: not even its pre-check (a card check, the lock around it) runs.
    if (lib->linkLost()) return false;
    CommandScope scope(lib);
    if (check && !check()) return false;
    if (lib->linkLost()) return false;
    routine();
    return !lib->linkLost();
}

void QelCommLib::showLineGone(const LinkLoss& loss) {
    if (!loss.lost || loss.boxShown || stopped_) return;
    // A Cancel the CNC never took: the job ended by the loss, which the user is told of, not
    // the cancel alone; where the run knows what the CNC holds, it says so instead.
    const std::string what = !loss.canceled               ? text(kTextLineGone)
                             : !loss.canceledText.empty() ? loss.canceledText
                                                          : text(kTextCanceledLineGone);
    ctx_.prompt.show(what + "\r\n" + (loss.line.empty() ? std::string() : "\r\n" + loss.line), text(362),
                     foundation::kPromptWarning);
}

void QelCommLib::tellCanceled(const std::string& text) {
    if (!loss_.lost || loss_.boxShown) return;
    loss_.canceled = true;
    loss_.canceledText = text;
}

bool QelCommLib::isLinkFailureCode(int32_t mainCode) { return IsLinkLostCode(mainCode) != 0; }

bool QelCommLib::isLinkFailure(const CommErrInfo& err) {
    return IsLinkLostError(err.ErrKind, err.MainCode) != 0;
}

void QelCommLib::noteLinkFailure(bool failed) {
    if (failed && commandDepth_ > 0) loss_.lost = true;
}

bool QelCommLib::ending() {
    // The window thread waited on the CNC: a close given meanwhile is only taken now.
    if (!stopped_ && end_ && end_->endAsked()) stopped_ = true;
    return stopped_;
}

int QelCommLib::endCheck(void* self) {
    auto& lib = *static_cast<QelCommLib*>(self);
    if (lib.stopped_ || lib.closing_) return 1;
    // Between two requests of one call of the transfer library (and before its goodbye) the
    // window's thread takes a close given while the request before waited, as it does between
    // two calls, and a stop signal likewise: the program tells then that it ends.
    const bool takes =
        std::this_thread::get_id() == lib.windowThread_ && lib.callDepth_ > 0 && !lib.takingEnd_;
    if (takes) {
        lib.takingEnd_ = true;
        try {
            lib.ending();
        } catch (...) {
            // Called from the CNC library: nothing may be thrown on.
        }
        lib.takingEnd_ = false;
    }
    // The stop signal's handler sets its flag at once: the program ends from then on, on
    // every thread, whether or not the window has taken the signal yet.
    if (foundation::StopSignals::requested()) lib.stopped_ = true;
    return lib.stopped_ ? 1 : 0;
}

void QelCommLib::dropEndCheck() {
    if (!endCheckSet_) return;
    try {
        direct_.cnc_setendcheck(nullptr, nullptr);
    } catch (...) {
        // Called at the end and from the destructor: nothing may be thrown on.
    }
    endCheckSet_ = false;
}

// ---- report ---------------------------------------------------------------------------

const clsLanlinkParam& QelCommLib::lanlink() const {
    if (!st_.gLanlinkParam) throw objectNotSet();
    return *st_.gLanlinkParam;
}

CncConnInfo QelCommLib::connection(const clsLanlinkParam& conn, int16_t pathNo) const {
    CncConnInfo c{};
    c.NodeName = conn.NodeName.c_str();
    c.TcpPortNo = conn.TcpPortNo;
    c.TimeOut = conn.TimeOut;
    c.PathNo = pathNo;
    return c;
}

CncConnInfo QelCommLib::connection(int32_t pathNo) const { return connection(lanlink(), toInt16(pathNo)); }

std::string QelCommLib::errMessage() const {
    return text::fromField(st_.gCommErrInfo.Message, sizeof st_.gCommErrInfo.Message);
}

std::string QelCommLib::fetchErrInfo() {
    // The library writes the kind as 16 bits; the rest of a stale record must not stay.
    std::memset(&st_.gCommErrInfo, 0, sizeof st_.gCommErrInfo);
    lib_.GetErrInfo(&st_.gCommErrInfo);
    noteLinkFailure(isLinkFailure(st_.gCommErrInfo));
    return errMessage();
}

std::string QelCommLib::reportText(const std::string& logName, const std::optional<RtError>& pending, bool fetch) {
    if (pending) return logName + " UnknownError\r\n" + pending->description;
    std::string message;
    if (fetch) {
        try {
            message = fetchErrInfo();
        } catch (const std::exception& e) {
            return logName + " UnknownError\r\n" + asRtError(e).description;
        }
    } else {
        message = errMessage();
    }
    return logName + "\r\n" + message;
}

void QelCommLib::writeLog(int32_t mcnNo, const std::string& line) {
    if (muted_ || stopped_) return;
    if (loss_.lost && loss_.line.empty()) loss_.line = line;
    if (!ctx_.gLogMain) return;
    try {
        ctx_.gLogMain->WriteLog(mcnNo, line);
    } catch (const std::exception&) {
        // A log that cannot be written must not turn a report into a second failure.
    }
}

void QelCommLib::showBox(const std::string& line, const std::string& title, int32_t flags) {
    // An end under way never waits on a box, whatever the routine (a job's cancel too).
    if (muted_ || ending()) return;
    // The Cancel the user gave while the call blocked (taken just now, or during its last
    // requests): the command's end tells it with the failure, in one box.
    if (loss_.lost && cancelDuringCall_) {
        loss_.canceled = true;
        return;
    }
    if (loss_.lost) loss_.boxShown = true;
    ctx_.prompt.show(line, title, flags);
}

void QelCommLib::report(int32_t logMcn, const std::string& line, bool box) {
    writeLog(logMcn, line);
    if (box) showBox(line);
}

std::string QelCommLib::text(int32_t n) { return foundation::Resource2_GetResString(ctx_, n); }

// ---- start and end --------------------------------------------------------------------

bool QelCommLib::QelComm_Initialize(int32_t language, const std::string& languageFolder) {
    CallScope scope(*this);
    const std::string logName = "QelComm_Initialize(" + std::to_string(language) + ")";
    std::optional<RtError> pending;
    try {
        st_.gCommLanguage = language;
        if (languageFolder.size() >= kMsgFolderBytes) {
            report(0, logName + "\r\nLanguage Folder length over flow", true);
            return false;
        }
        LangInitInfo info{};
        info.LanguageId = static_cast<uint16_t>(toInt16(language));
        // NUL-terminated: blanks at the end are part of a folder name here.
        text::copyToField(info.MsgFolder, kMsgFolderBytes, languageFolder);
        if (lib_.Initialize(&info) != 0) {
            closing_ = false;
            direct_.cnc_setendcheck(&QelCommLib::endCheck, this);
            endCheckSet_ = true;
            if (!st_.gLanlinkParam) st_.gLanlinkParam.emplace();
            st_.gColLibHandle.clear();
            st_.gColAsyncTransId.clear();
            return true;
        }
    } catch (const std::exception& e) {
        pending = asRtError(e);
    }
    report(0, reportText(logName, pending, true), true);
    return false;
}

void QelCommLib::QelComm_End() {
    CallScope scope(*this);
    // The program ends: a goodbye to a slow CNC still waiting is waited on only briefly.
    closing_ = true;
    waitForGoodbyes();
    try {
        lib_.Terminate();
    } catch (const std::exception& e) {
        report(0, reportText("QelComm_End()", asRtError(e), false), true);
    }
    // The library's Terminate has waited for the jobs: no thread asks the check any more.
    dropEndCheck();
    // The kept handles end with the process.
    if (st_.gLanlinkParam) wipe(st_.gLanlinkParam->NodeName);
    st_.gLanlinkParam.reset();
    st_.gColLibHandle.clear();
    st_.gColAsyncTransId.clear();
}

// ---- connection arguments -------------------------------------------------------------

bool QelCommLib::QelComm_GetMcnLkCommParam(int32_t mcnNo) {
    CallScope scope(*this);
    const std::string logName = "QelComm_GetMcnLkCommParam(" + std::to_string(mcnNo) + ")";
    // The command already found the CNC unreachable, or the program is ending: no further
    // call goes out.
    if (!callGoesOut()) return false;
    try {
        if (!st_.gLanlinkParam || !ctx_.gConfMcn) throw objectNotSet();
        clsLanlinkParam& p = *st_.gLanlinkParam;
        const foundation::clsConfIO_McnLkComm& rec = ctx_.gConfMcn->McnLkComm;
        wipe(p.NodeName);
        p.setTcpPortNo(rec.TcpPortNo);
        p.TimeOut = rec.TimeOut;
        p.OnumDigits = rec.OnumDigits;
        if (rec.IsUseAccessCode != 1) {
            p.NodeName = rec.NodeName + ";";
            return true;
        }
        std::string code;
        const bool decoded = QelCommLib_DecodeAccessCode(rec.AccessCode, code);
        // Built in place, so no copy of the code is left behind in freed memory.
        p.NodeName.reserve(rec.NodeName.size() + 1 + code.size());
        p.NodeName.append(rec.NodeName).append(";");
        if (decoded) p.NodeName.append(code);
        wipe(code);
        if (decoded) return true;
        const std::string refused = text(720);
        report(mcnNo, logName + "\r\n" + (refused.empty() ? fetchErrInfo() : refused), true);
        return false;
    } catch (const std::exception& e) {
        report(mcnNo, reportText(logName, asRtError(e), false), true);
        return false;
    }
}

bool QelCommLib::QelCommLib_DecodeAccessCode(const std::string& code, std::string& decoded) {
    wipe(decoded);
    VexcodeRecord rec;
    std::memset(&rec, 0, sizeof rec);
    try {
        std::size_t end = code.find_last_not_of(' ');
        const std::size_t length = end == std::string::npos ? 0 : end + 1;
        if (length == 0) return true;
        // The stored form must fit the encoded field with its NUL; a longer one is no code.
        if (length >= kEncodedBytes) return false;
        std::memcpy(rec.encoded, code.data(), length);
        const bool ok = decoder_.EsDecd(rec) == 0;
        if (ok) decoded.assign(rec.plain, ::strnlen(rec.plain, sizeof rec.plain));
        wipe(&rec, sizeof rec);
        return ok;
    } catch (const std::exception& e) {
        wipe(&rec, sizeof rec);
        wipe(decoded);
        const std::string description = asRtError(e).description;
        writeLog(0, description);
        showBox(description);
        return false;
    }
}

std::string QelCommLib::QelCommLib_CutAccessCode(const std::string& nodeText) {
    return nodeText.substr(0, nodeText.find(';'));
}

std::string QelCommLib::QelCommLib_CutAtNull(const std::string& value) { return value.substr(0, value.find('\0')); }

}  // namespace qel::comm
