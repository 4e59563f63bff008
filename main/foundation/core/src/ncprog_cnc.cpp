// CNC family, data file names, result files, the display record, the common error box, the
// CNC type check and the CNC memory and memory-card names and checks.
#include "foundation/cncinfo.h"
#include "foundation/errtext.h"
#include "foundation/maincontext.h"
#include "foundation/ncprog.h"
#include "foundation/promptservice.h"
#include "foundation/scruty.h"
#include "foundation/struty.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <ostream>

namespace qel::foundation {
namespace {

// The search goes on behind the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty, since it would match without end.
std::string replaceEvery(std::string s, const std::string& from, const std::string& to) {
    for (std::size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size())
        s.replace(at, from.size(), to);
    return s;
}

void writeMainLog(MainContext& ctx, int32_t mcnNo, const std::string& text) {
    if (!ctx.gLogMain || !ctx.gLogMainOpened) return;
    try {
        ctx.gLogMain->WriteLog(mcnNo, text);
    } catch (const std::exception&) {
        // A log that cannot be written does not hide the box.
    }
}

// Returns the number of names, 0 for an empty request, or -1 after an error box. An item without a
// name is reported and skipped, so names can be shorter than items. After -1, names may still hold
// the entries converted before the failure.
int32_t convertDataFileNames(MainContext& ctx, const char* routine, const std::vector<DataTypePath>& items,
                             std::vector<DataFileName>& names) {
    names.clear();
    if (items.empty()) return 0;
    try {
        if (!ctx.gCncDataCol) throw makeRtError(kErrObjectNotSet);
        for (const DataTypePath& item : items) {
            std::string name = ctx.gCncDataCol->pGetDataNameFromTypePath(item.nDataType, item.nPathNo);
            if (name.empty()) {
                ctx.prompt.show("Non-display :Type=" + std::to_string(item.nDataType) +
                                    ", Path=" + std::to_string(item.nPathNo),
                                "", kPromptOk);
                continue;
            }
            // Path 0 is stored as path 1, although the name was looked up with the 0.
            names.push_back({name, item.nDataType, static_cast<int16_t>(item.nPathNo == 0 ? 1 : item.nPathNo)});
        }
        return static_cast<int32_t>(names.size());
    } catch (const RtError& e) {
        modNcProg_ShowErrorMessage(ctx, "modNcProg", routine, "", &e);
    } catch (const std::exception& e) {
        RtError err(kErrInvalidArgument, e.what());
        modNcProg_ShowErrorMessage(ctx, "modNcProg", routine, "", &err);
    }
    return -1;
}

// Each CR and each LF becomes one space, so a text with line breaks cannot split a record of the
// result file.
std::string oneLine(std::string s) {
    for (char& c : s)
        if (c == '\r' || c == '\n') c = ' ';
    return s;
}

// Tests the characters from "from" up to but not including "to". One leading minus is allowed; an
// empty range or a lone "-" is no integer.
bool isInteger(const std::string& s, std::size_t from, std::size_t to) {
    if (from < to && s[from] == '-') ++from;
    if (from >= to) return false;
    for (std::size_t i = from; i < to; ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

// Field 1 ends at the first ";" that two integer fields follow (the writer's form); a line
// of another form is cut at each ";".
void splitResultLine(DownUpResultLine& entry) {
    const std::string& line = entry.sLine;
    // Trying each ";" in turn lets the path itself contain semicolons. For "a;b;0;12;msg" the
    // first ";" is passed over because "b" is no integer; the second fits and gives "a;b", "0",
    // "12" and the rest "msg".
    for (std::size_t semi = line.find(';'); semi != std::string::npos; semi = line.find(';', semi + 1)) {
        std::size_t s2 = line.find(';', semi + 1);
        if (s2 == std::string::npos || !isInteger(line, semi + 1, s2)) continue;
        std::size_t s3 = line.find(';', s2 + 1);
        // The third field may end the line without a further ";", and the rest is then empty.
        std::size_t end3 = s3 == std::string::npos ? line.size() : s3;
        if (!isInteger(line, s2 + 1, end3)) continue;
        entry.sField1 = line.substr(0, semi);
        entry.sField2 = line.substr(semi + 1, s2 - semi - 1);
        entry.sField3 = line.substr(s2 + 1, end3 - s2 - 1);
        entry.sRest = s3 == std::string::npos ? std::string() : line.substr(s3 + 1);
        return;
    }
    std::string rest = line;
    entry.sField1 = ScrUty_GetNextToken(rest, ";");
    entry.sField2 = ScrUty_GetNextToken(rest, ";");
    entry.sField3 = ScrUty_GetNextToken(rest, ";");
    entry.sRest = rest;
}

}  // namespace

// Longer prefixes are tested first, because a shorter one would swallow the special cases: "KR8eV"
// is a family of its own and "KR8eW" belongs to KR64e, while other "KR8e" types give KR41e and the
// remaining "KR8" types give KR8. A type shorter than the prefix is simply compared as it is.
std::string modNcProg_GetCncFamily(const std::string& cncType) {
    const std::string k5 = cncType.substr(0, 5);
    const std::string k4 = cncType.substr(0, 4);
    const std::string k3 = cncType.substr(0, 3);
    if (k5 == "KR41e" || k5 == "KR43e" || k5 == "KR52e" || k5 == "KR57e") return "KR41e";
    if (k5 == "KR64e" || k5 == "KR65e" || k5 == "KR66e" || k5 == "KR69e" || k5 == "ZENTO" || k5 == "KR8eW")
        return "KR64e";
    if (k5 == "KR8eV") return "KR8eV";
    if (k5 == "KR27e") return "KR27e";
    if (k5 == "Pavor") return "QXe";
    if (k4 == "KR27") return "KR27";
    if (k4 == "KR8e") return "KR41e";
    if (k4 == "QXeV" || k4 == "QXeY") return "QXe";
    if (k3 == "KR8") return "KR8";
    return "OTHER";
}

void modNcProg_SetFtpTransferType(NcProgEnv& env) {
    if (!env.ftp) return;
    env.ftp->setTransferType(env.state.gFtpTransferType ? 2 : 1);
}

int32_t modNcProg_Convert_DataFileNameA(MainContext& ctx, const std::vector<DataTypePath>& items,
                                        std::vector<DataFileName>& names) {
    return convertDataFileNames(ctx, "Convert_DataFileNameA", items, names);
}

int32_t modNcProg_Convert_DataFileNameB(MainContext& ctx, const std::vector<DataTypePath>& items,
                                        std::vector<DataFileName>& names) {
    return convertDataFileNames(ctx, "Convert_DataFileNameB", items, names);
}

// Writes one record as path;status;result;message, the form that splitResultLine takes apart
// again. The flush brings a failed write to light here, so that the box belongs to the record that
// caused it.
bool modNcProg_WriteDownUpResultFile(MainContext& ctx, std::ostream& out, const std::string& path,
                                     int32_t status, int32_t result, const std::string& message) {
    out << oneLine(path) << ';' << status << ';' << result << ';' << oneLine(message) << "\r\n";
    out.flush();
    if (out.good()) return true;
    ctx.prompt.show("Error WriteDownUpResultFile", "", kPromptOk);
    return false;
}

// Entries are appended to lines, which is not cleared here. On a read error the box is shown and
// false returned, but the entries read so far stay in the list.
bool modNcProg_ReadDownUpResultFile(MainContext& ctx, const std::string& path, bool& folderCreated,
                                    std::vector<DownUpResultLine>& lines) {
    folderCreated = false;
    int err = 0;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        err = errno;
    } else {
        char* buf = nullptr;
        std::size_t cap = 0;
        for (;;) {
            // getline returns a negative count both at the end of the file and on an error.
            // Clearing errno first keeps an old value from being reported; an error that sets none
            // is reported as EIO.
            errno = 0;
            ssize_t n = ::getline(&buf, &cap, f);
            if (n < 0) {
                if (!std::feof(f)) err = errno ? errno : EIO;
                break;
            }
            std::string line(buf, static_cast<std::size_t>(n));
            if (!line.empty() && line.back() == '\n') line.pop_back();
            if (!line.empty() && line.back() == '\r') line.pop_back();
            DownUpResultLine entry;
            entry.sLine = line;
            splitResultLine(entry);
            // An empty path or one ending in "/" counts as a folder. folderCreated also needs both
            // number fields to be the text "0": "prog/;0;0;" sets it, "prog/;0;5;" does not.
            entry.bFolder = entry.sField1.empty() || entry.sField1.back() == '/';
            if (entry.bFolder && entry.sField2 == "0" && entry.sField3 == "0") folderCreated = true;
            lines.push_back(std::move(entry));
        }
        // getline allocates this buffer and enlarges it as needed, so it is freed once after the
        // loop, on a read error too.
        std::free(buf);
        std::fclose(f);
    }
    if (err == 0) return true;
    RtError e = rtErrorFromErrno(err);
    ctx.prompt.show("Failed to ReadDownUpResultFile = " + std::to_string(e.number) + ", " +
                        ErrText(e, languageInUse(ctx)),
                    "", kPromptOk);
    return false;
}

void modNcProg_ClearMcnDisplayInfo(McnDisplayInfo& info) { info = McnDisplayInfo{}; }

// Succeeds even without a machine configuration; the record then keeps its cleared defaults.
bool modNcProg_GetMcnDisplayInfo(MainContext& ctx, int32_t mcnNo, McnDisplayInfo& info) {
    modNcProg_ClearMcnDisplayInfo(info);
    if (ctx.gConfMcn) {
        info.sDefFolder = ctx.gConfMcn->McnDisplay.StartupPcFolder;
        info.sMainExt = ctx.gConfMcn->McnDisplay.ProgramIconExtension;
    }
    return true;
}

// Can show two boxes: one for the error passed in and one for the message waiting in the context.
// Both start with the same location text and are logged under machine number 0.
void modNcProg_ShowErrorMessage(MainContext& ctx, const std::string& module, const std::string& routine,
                                const std::string& args, const RtError* pending) {
    std::string location = module + ": " + routine + "\r\n";
    if (!args.empty()) location += args + "\r\n";
    if (pending) {
        std::string text = location + pending->description + "[" + std::to_string(pending->number) + "]";
        ctx.prompt.show(text, "", kPromptCritical);
        writeMainLog(ctx, 0, text);
    }
    if (!ctx.gPendingErrMsg.empty()) {
        std::string text = location + ctx.gPendingErrMsg;
        ctx.prompt.show(text, "", kPromptCritical);
        writeMainLog(ctx, 0, text);
    }
    // Cleared so that the next error does not show the same message again.
    ctx.gPendingErrMsg.clear();
}

// Returns true only if the type read from the machine maps to the expected key. A mismatch, an
// unknown code or an unset key builds a message for the common end of the function, while
// exceptions go through modNcProg_ShowErrorMessage.
bool modNcProg_Check_CncType(NcProgEnv& env, int32_t mcnNo, const std::string& cncTypeKey) {
    MainContext& ctx = env.ctx;
    std::string message;
    try {
        if (cncTypeKey.empty()) {
            message = "The CNC type is not set.";
        } else {
            // Thrown rather than returned, so that a missing service reaches the error box of the
            // handlers below.
            if (!env.comm) throw makeRtError(kErrObjectNotSet);
            SYSINFO info;
            // A failed read ends the check without a message from this function.
            if (!env.comm->SysInfo(mcnNo, 1, info)) return false;
            std::string letter, code;
            CncInfo_GetCncType(ctx.prompt, info, letter, code);
            if (!code.empty()) {
                if (!ctx.gCncTypeCol) throw makeRtError(kErrObjectNotSet);
                std::string key = ctx.gCncTypeCol->pGetCncType(code);
                if (!key.empty() && key == cncTypeKey) return true;
                if (!key.empty()) {
                    // The expected type fills the first placeholder and the type found on the
                    // machine the second.
                    message = StrUty_FillSharps(
                        Resource2_GetResString(ctx, 681),
                        {ctx.gCncTypeCol->pGetDispStr(cncTypeKey), ctx.gCncTypeCol->pGetDispStr(key)});
                } else {
                    message = Resource2_GetResString(ctx, 683) + "(" + code + ")";
                }
            } else {
                message = Resource2_GetResString(ctx, 683) + "(-)";
            }
        }
    } catch (const RtError& e) {
        modNcProg_ShowErrorMessage(ctx, "modNcProg", "Check_CncType", "", &e);
        return false;
    } catch (const std::exception& e) {
        RtError err(kErrInvalidArgument, e.what());
        modNcProg_ShowErrorMessage(ctx, "modNcProg", "Check_CncType", "", &err);
        return false;
    }
    // Each case that set a message ends here: it is logged under the machine's own number, then
    // shown, and the check fails.
    writeMainLog(ctx, mcnNo, message);
    ctx.prompt.show(message, "", kPromptOk);
    return false;
}

std::string modNcProg_GetCncMemDrive(const std::string& cncType) {
    return cncType == "KR8eV" ? "CNC_MEM" : std::string();
}

// For "KR8eV" and path 2 this gives "//CNC_MEM/USER/PATH2/"; other types have no default folder
// and get an empty string.
std::string modNcProg_GetDefaultNcFolder(const std::string& cncType, int32_t pathNo) {
    if (cncType != "KR8eV") return {};
    return "//" + modNcProg_GetCncMemDrive(cncType) + "/USER/PATH" + std::to_string(pathNo) + "/";
}

// The text area needs an exact match, so "//CF_TEXT/SUB/" gives kMcdAreaNone. The two file areas
// match anywhere in the path, so their subfolders count as well. modNcProg_CheckMemCard chooses
// its test by the kind set here.
void modNcProg_SetMcdAreaKind(SessionState& state, const std::string& path) {
    if (path == "//CF_TEXT/")
        state.gMcdAreaKind = kMcdAreaText;
    else if (path.find("//PC_MEM/") != std::string::npos || path.find("//CF_BIN/") != std::string::npos)
        state.gMcdAreaKind = kMcdAreaFile;
    else
        state.gMcdAreaKind = kMcdAreaNone;
}

bool modNcProg_IsMcdTextArea(const SessionState& state) { return state.gMcdAreaKind == kMcdAreaText; }
bool modNcProg_IsMcdBinArea(const SessionState& state) { return state.gMcdAreaKind == kMcdAreaFile; }

int16_t modNcProg_FindMcdFileIndex(const CncCommServices& comm, const std::string& name) {
    const std::vector<McdFileInfo>& table = comm.gMcdFileTable();
    // The bound keeps the index within int16_t for the cast below. With duplicate names the first
    // index is returned.
    for (std::size_t i = 0; i < table.size() && i <= 32767; ++i) {
        const McdFileInfo& rec = table[i];
        // The name may fill its whole array without a closing zero, so the length is limited to
        // the array size.
        std::size_t len = ::strnlen(rec.Name, sizeof rec.Name);
        if (name.size() == len && name.compare(0, len, rec.Name, len) == 0) return static_cast<int16_t>(i);
    }
    return -1;
}

// Returns 0 if nothing speaks against the card, 1 if it is missing, and -1 if the machine could
// not be asked. Without a connection object or a card area there is nothing to test and the result
// is 0. The reload flag is reset in each case.
int16_t modNcProg_CheckMemCard(NcProgEnv& env) {
    SessionState& st = env.state;
    st.gNcReloadFlag = false;
    if (!env.comm) return 0;
    int16_t result = 0;
    if (st.gMcdAreaKind == kMcdAreaFile) {
        std::vector<std::string> drives;
        int32_t count = env.comm->EnumDrive(st.gConnMcnNo, drives);
        // A drive list that could not be read (the CNC lost, or its refusal already told)
        // says nothing about the card: no "card missing" for it.
        if (count < 0) return -1;
        bool found = false;
        if (count > 0)
            for (const std::string& d : drives)
                if (d == "MEMCARD") found = true;
        if (!found) {
            env.ctx.prompt.show(Resource2_GetResString(env.ctx, modNcProg_GetPcMemMode(st) ? 721 : 711), "",
                                kPromptOk);
            result = 1;
        }
    } else if (st.gMcdAreaKind == kMcdAreaText) {
        if (env.comm->McdInsertInfo(st.gConnMcnNo, st.gPathNo) == 0) {
            // A zero answer on a lost link does not prove that the card is missing, so no box is
            // shown for it.
            if (env.comm->linkLost()) return -1;
            env.ctx.prompt.show(Resource2_GetResString(env.ctx, 712), "", kPromptOk);
            result = 1;
        }
    }
    // A missing card is confirmed by listing the drives once more. If that fails, the result
    // changes from 1 to -1, although the box has already been shown.
    if (result == 1) {
        std::vector<std::string> drives;
        if (env.comm->EnumDrive(st.gConnMcnNo, drives) < 0) result = -1;
    }
    return result;
}

void modNcProg_SetNcReloadFlag(SessionState& state, bool flag) { state.gNcReloadFlag = flag; }
bool modNcProg_GetNcReloadFlag(const SessionState& state) { return state.gNcReloadFlag; }

// Both area names stand for the same MEMCARD drive. Only the first kind found is replaced, with
// CF_BIN tested before PC_MEM.
std::string modNcProg_AreaToMemCardDrive(const std::string& drive) {
    if (drive.find("CF_BIN") != std::string::npos) return replaceEvery(drive, "CF_BIN", "MEMCARD");
    if (drive.find("PC_MEM") != std::string::npos) return replaceEvery(drive, "PC_MEM", "MEMCARD");
    return drive;
}

// The slashes are part of the match, so a file or folder whose name merely contains CF_BIN stays
// as it is. "//CF_BIN/A/B" becomes "//MEMCARD/A/B".
std::string modNcProg_AreaToMemCardPath(const std::string& path) {
    if (path.find("//CF_BIN/") != std::string::npos) return replaceEvery(path, "//CF_BIN/", "//MEMCARD/");
    if (path.find("//PC_MEM/") != std::string::npos) return replaceEvery(path, "//PC_MEM/", "//MEMCARD/");
    return path;
}

// The way back is ambiguous, since two areas share the drive, so the state decides: "//MEMCARD/A"
// becomes "//PC_MEM/A" in PC memory mode and "//CF_BIN/A" otherwise.
std::string modNcProg_MemCardToAreaPath(const SessionState& state, const std::string& path) {
    if (path.find("//MEMCARD/") == std::string::npos) return path;
    return replaceEvery(path, "//MEMCARD/", modNcProg_GetPcMemMode(state) ? "//PC_MEM/" : "//CF_BIN/");
}

// Both the option bit and a parameter bit must be set. A failed read counts as not available, and
// the parameter is not read at all when the option is off.
bool modNcProg_CheckExMemOption(NcProgEnv& env) {
    if (!env.comm) return false;
    bool bit = false;
    if (!env.comm->ReadOption(env.state.gCommMcnNo, 1, 9968, 3, "oExMem", bit) || !bit) return false;
    std::vector<uint8_t> buffer;
    if (!env.comm->ReadParameterBitByte(env.state.gCommMcnNo, 1, 301, 0, buffer)) return false;
    // The size is tested first because the buffer may be shorter than five bytes. The mask picks
    // bit 2: 0x06 passes, 0x03 does not.
    return buffer.size() > 4 && (buffer[4] & 0x04) != 0;
}

}  // namespace qel::foundation
