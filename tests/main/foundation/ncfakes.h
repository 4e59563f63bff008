/*
 * Lets a test set the answers of the CNC and FTP services in public fields and read afterwards
 * which calls were made. The fakes write an output argument only when the scripted result means
 * success, so a caller's value stays untouched on failure. ProgramTest joins the fakes, a session
 * state and a fresh MainContext in one NcProgEnv. That environment gets the addresses of the
 * fixture's own fakes, so a field changed between two calls counts for the next one.
 */
#pragma once
// Scripted stand-ins of the neighbours the common routines reach, and a program context
// with the message files installed.
#include "foundation/maincontext.h"
#include "foundation/ncprog.h"
#include "foundation/promptservice.h"

#include "support.h"
#include "testsupport/testenv.h"

#include <cstring>
#include <string>
#include <vector>

namespace qel::foundation::test {

// Answers are looked up at the time of the call and do not depend on the machine, path or
// parameter asked for; a test checks those through calls, where each entry reads like
// "SysInfo(1,2)". The list only grows, so a test interested in later calls clears it itself.
class FakeComm : public CncCommServices {
public:
    // Scripted answers.
    bool sysInfoOk = true;
    SYSINFO sysInfo{};
    bool optionOk = true;
    bool optionBit = false;
    bool paramOk = true;
    uint8_t paramByte = 0;
    std::vector<std::vector<std::string>> driveAnswers;  // one per EnumDrive call; the last repeats
    // Runs in step with driveAnswers: a result above 0 at index i needs a list at the same index.
    std::vector<int32_t> driveResults;                   // -1 for a failure; else the list's size
    int16_t cardInserted = 1;
    std::vector<McdFileInfo> cardFiles;

    // Calls seen.
    std::vector<std::string> calls;

    // Starts from an empty SYSINFO so that nothing of an earlier type remains. At most two
    // characters are copied, and a single one gets a blank after it: "8" is stored as "8 ".
    void setType(const char* type, int16_t addinfo) {
        sysInfo = SYSINFO{};
        sysInfo.nAddinfo = addinfo;
        std::memcpy(sysInfo.sCnc_type, type, std::min<std::size_t>(2, std::strlen(type)));
        if (std::strlen(type) == 1) sysInfo.sCnc_type[1] = ' ';
    }
    void addCardFile(const std::string& name, int32_t size = 0) {
        McdFileInfo f;
        f.Size = size;
        // A longer name is cut to the field, and one that fills it has no terminator, so a reader
        // has to stop at the field's size.
        std::memcpy(f.Name, name.data(), std::min(name.size(), sizeof f.Name));
        cardFiles.push_back(f);
    }

    bool SysInfo(int32_t mcnNo, int32_t pathNo, SYSINFO& info) override {
        calls.push_back("SysInfo(" + std::to_string(mcnNo) + "," + std::to_string(pathNo) + ")");
        if (sysInfoOk) info = sysInfo;
        return sysInfoOk;
    }
    bool ReadOption(int32_t mcnNo, int32_t pathNo, int32_t paramNo, int32_t bitNo, const std::string& label,
                    bool& value) override {
        calls.push_back("ReadOption(" + std::to_string(mcnNo) + "," + std::to_string(pathNo) + "," +
                        std::to_string(paramNo) + "," + std::to_string(bitNo) + "," + label + ")");
        if (optionOk) value = optionBit;
        return optionOk;
    }
    bool ReadParameterBitByte(int32_t mcnNo, int32_t pathNo, int16_t paramNo, int16_t axis,
                              std::vector<uint8_t>& buffer) override {
        calls.push_back("ReadParameterBitByte(" + std::to_string(mcnNo) + "," + std::to_string(pathNo) + "," +
                        std::to_string(paramNo) + "," + std::to_string(axis) + ")");
        if (!paramOk) return false;
        // The value sits behind four leading bytes: a paramByte of 4 arrives as 0, 0, 0, 0, 4. A
        // failure returns above without touching the buffer.
        buffer.assign(5, 0);
        buffer[4] = paramByte;
        return true;
    }
    int32_t EnumDrive(int32_t mcnNo, std::vector<std::string>& drives) override {
        // Counts every call but stops at the last script entry: with three answers, four calls use
        // indexes 0, 1, 2 and 2. With no script the index is 0 and unused, and the result is 0.
        const std::size_t i = std::min(enumCalls++, driveResults.empty() ? 0 : driveResults.size() - 1);
        calls.push_back("EnumDrive(" + std::to_string(mcnNo) + ")");
        int32_t r = driveResults.empty() ? 0 : driveResults[i];
        if (r > 0) drives = driveAnswers.at(i);
        return r;
    }
    int16_t McdInsertInfo(int32_t mcnNo, int32_t pathNo) override {
        calls.push_back("McdInsertInfo(" + std::to_string(mcnNo) + "," + std::to_string(pathNo) + ")");
        return cardInserted;
    }
    const std::vector<McdFileInfo>& gMcdFileTable() const override { return cardFiles; }

    // Program directory and folder memory: the answer and the entry.
    int32_t progDirResult = 1;
    ProgDirEntry progDirEntry;
    int16_t fileInfoResult = 1;
    clsDirB fileInfoEntry;

    int32_t GetProgDirEntryA(int32_t mcnNo, int32_t pathNo, int32_t detail, int32_t progNo,
                             ProgDirEntry& entry) override {
        calls.push_back("GetProgDirEntryA(" + std::to_string(mcnNo) + "," + std::to_string(pathNo) + "," +
                        std::to_string(detail) + "," + std::to_string(progNo) + ")");
        // Zero and negative results both leave the caller's entry alone.
        if (progDirResult > 0) entry = progDirEntry;
        return progDirResult;
    }
    int16_t GetFileInfoB(int32_t mcnNo, int32_t pathNo, int32_t sizeKind, int32_t listType, bool findFolder,
                         const std::string& cncPath, clsDirB& entry) override {
        calls.push_back("GetFileInfoB(" + std::to_string(mcnNo) + "," + std::to_string(pathNo) + "," +
                        std::to_string(sizeKind) + "," + std::to_string(listType) + "," +
                        (findFolder ? "True" : "False") + "," + cncPath + ")");
        if (fileInfoResult > 0) entry = fileInfoEntry;
        return fileInfoResult;
    }

    // Scripts the drive reads: each answer a list, or empty with result r.
    void drives(std::vector<std::pair<int32_t, std::vector<std::string>>> answers) {
        // Replaces the whole script but not enumCalls, so it belongs before the first EnumDrive of
        // a test.
        driveResults.clear();
        driveAnswers.clear();
        for (auto& a : answers) {
            driveResults.push_back(a.first);
            driveAnswers.push_back(a.second);
        }
    }

private:
    std::size_t enumCalls = 0;
};

class FakeFtp : public FtpClientServices {
public:
    std::vector<int32_t> types;
    void setTransferType(int32_t type) override { types.push_back(type); }

    bool found = true;
    FileInfo info;
    std::vector<std::string> lookups;  // "path,exact" per call
    // The same info answers for any path; only lookups shows which path was asked for and whether
    // case mattered.
    bool getFileInfo2(const std::string& path, FileInfo& out, bool exactCase) override {
        lookups.push_back(path + "," + (exactCase ? "exact" : "any case"));
        if (found) out = info;
        return found;
    }
};

// The two titles differ so that a test can tell which one a dialog used.
class FakeCaptions : public DialogCaptions {
public:
    std::string commCaption() const override { return "Transfer"; }
    std::string fileCaption() const override { return "File Operations"; }
};

// A program context with the message files of the language and a scripted responder.
class ProgramTest : public qel::test::QelEnvTest {
protected:
    void SetUp() override {
        // The base comes first because startProgram builds its paths from root().
        QelEnvTest::SetUp();
        startProgram(1033);
    }

    // A test may call this again for another language. The order matters: the message files must
    // be in place before Resource2_InitResource loads from that folder, and env is rebuilt last
    // because it is made from the new ctx. state and the fakes keep their contents.
    void startProgram(int32_t language) {
        dataFolder = root() + "/data";
        installMessageFiles(dataFolder);
        ctx = std::make_unique<MainContext>(prompt);
        ctx->gLanguage = language;
        Resource2_InitResource(*ctx, language, dataFolder, "QelMain.exe");
        env = std::make_unique<NcProgEnv>(NcProgEnv{*ctx, state, &comm, &ftp});
    }

    std::string text(int32_t n) { return Resource2_GetResString(*ctx, n); }
    // Needs at least one box to have been shown; back() on an empty list is undefined.
    const ScriptedResponder::Request& lastBox() const { return prompt.requests().back(); }

    // Members are destroyed in reverse order, so env goes before the context, state and fakes it
    // was built from, and ctx before the prompt it was given.
    ScriptedResponder prompt;
    std::string dataFolder;
    std::unique_ptr<MainContext> ctx;
    SessionState state;
    FakeComm comm;
    FakeFtp ftp;
    std::unique_ptr<NcProgEnv> env;
};

}  // namespace qel::foundation::test
