#pragma once
// The configuration object model: one record class per table of the configuration store,
// and clsConfIO, which converts them to and from the store's packed records, calls the
// store's exports (libQelConfIO.so, bound by name at first use) and turns every failure
// into a result code, a message box and a log line.
//
// Results: 0 on success; the store's code after a store failure; 999 after a run-time
// error in a member (a missing library or export, a position text that is no number).
// Texts cross as UTF-8 bytes; a text written into a field is cut on a character boundary
// at the field's width and followed by a NUL and blanks when it is shorter.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qel::foundation {

class LogLib;
class PromptService;
class RtError;

// Window position (main window, viewer, configuration program).
struct clsConfIO_ComQelPosition {
    float Top = 0;
    float Left = 0;
    float Width = 0;
    float Height = 0;
};

// One row of the CNC type table.
struct clsConfIO_CncType {
    std::string DispName;
    std::string RegistName;
    std::string CncType;
};

struct clsConfIO_McnInfo {
    std::string McnName;
    std::string CncType;
    int32_t ControlPath = 0;
};

struct clsConfIO_McnLkComm {
    int32_t Enable = 0;
    int32_t EthernetType = 0;
    std::string NodeName;
    int32_t TcpPortNo = 0;
    int32_t TimeOut = 0;
    int32_t OnumDigits = 0;
    std::string DataFolderName;
    int32_t IsUseAccessCode = 0;
    std::string AccessCode;  // encoded form; never shown or logged
};

struct clsConfIO_McnFtpComm {
    int32_t Enable = 0;
    std::string NodeName;
    std::string Username;
    std::string Password;  // never shown or logged
    std::string LoginFolder;
    int32_t FtpPortNo = 0;
};

struct clsConfIO_McnDisplay {
    std::string StartupPcFolder;
    std::string ProgramIconExtension;
    int32_t StartupDisplayDevice = 0;
};

// The four tables of one machine; McnNo selects the machine.
struct clsConfIO_Mcn {
    int32_t McnNo = 0;
    clsConfIO_McnInfo McnInfo;
    clsConfIO_McnLkComm McnLkComm;
    clsConfIO_McnFtpComm McnFtpComm;
    clsConfIO_McnDisplay McnDisplay;
};

struct clsConfIO_Install {
    std::string ConfVersion;
    std::string AppFolder;
    std::string UserCommonDataFolder;
    std::string AppVersion;
    std::string ServicePack;
    int32_t Language = 0;
    std::string OsName;
    std::string OsSp;
    std::string PcName;
    std::string TempPath;
    int32_t UpdateCount = 0;
    std::string UpdateHistory;
};

struct clsConfIO_Config {
    int32_t MaxConfMcn = 0;
    int32_t EnableMcnNum = 0;
};

struct clsConfIO_ComDisplay {
    int32_t DispToolBar = 0;
    int32_t DispStatusBar = 0;
    float SepBarLeft = 0;
    float FileSepBarTop = 0;
    int32_t UpperFileListMode = 0;
    int32_t UpperFileListSortItem = 0;
    int32_t UpperFileListAutoArrange = 0;
    int32_t LowerFileListMode = 0;
    int32_t LowerFileListSortItem = 0;
    int32_t LowerFileListAutoArrange = 0;
};

struct clsConfIO_ComOption {
    int32_t RefreshBeforeSort = 0;
    int32_t NoMsgPageMove = 0;
    int32_t MaxFileOnePage = 0;
    int32_t UpperFileListDblClick = 0;
    int32_t SpecifyViewer = 0;
    std::string ViewerCommand;
    int32_t SpecifyEditor = 0;
    std::string EditorCommand;
    int32_t NcDispSpeed = 0;
    int32_t FtpDispSpeed = 0;
    int32_t FtpTransferType = 0;
};

// Where the store's exports come from: the library by default; tests hand in fakes.
class ConfIOExportSource {
public:
    virtual ~ConfIOExportSource() = default;
    // The export's address, or null when there is none. May throw RtError when the
    // library itself cannot be loaded.
    virtual void* lookup(const char* name) = 0;
    virtual std::string libraryName() const { return "libQelConfIO.so"; }
};

// The store library itself (bound by name at the first lookup); shared by every user.
ConfIOExportSource& confIOLibrarySource();

class clsConfIO {
public:
    // source: null for the store library.
    explicit clsConfIO(PromptService& prompt, ConfIOExportSource* source = nullptr);
    ~clsConfIO();
    clsConfIO(const clsConfIO&) = delete;
    clsConfIO& operator=(const clsConfIO&) = delete;

    static constexpr int32_t kRunTimeErrorResult = 999;

    int32_t mGetComQelConfPosition(clsConfIO_ComQelPosition& tClass);
    int32_t mGetComCncTypeCounts(int32_t& Counts);
    int32_t mGetComCncTypeInfo(int32_t Index, clsConfIO_CncType& tClass);
    int32_t mSetComQelConfPosition(const clsConfIO_ComQelPosition& tClass);
    int32_t mGetComViewerPosition(clsConfIO_ComQelPosition& tClass);
    int32_t mSetComViewerPosition(const clsConfIO_ComQelPosition& tClass);
    int32_t mGetComQelPosition(clsConfIO_ComQelPosition& tClass);
    int32_t mSetComQelPosition(const clsConfIO_ComQelPosition& tClass);
    int32_t mGetMcnNum(int32_t& MaxMcnNum);
    // EnableMcnList is emptied when no machine is enabled.
    int32_t mGetEnableMcnList(int32_t& EnableMcnNum, std::vector<int32_t>& EnableMcnList);
    // Returns the store's result unchanged (no report).
    int32_t mCheckDuplicateMcnName(int32_t McnNo, const std::string& McnName, int32_t& DupMcnNo,
                                   std::string& DupMcnName);
    // What a machine record's read does with the data server's password: takes it (the
    // configuration tool edits it), or leaves it out (a program that logs on reads it alone as
    // it logs on, mGetMcnFtpPassword, so no record keeps it). The copy the read passes through
    // is wiped either way, and so is what the record's password held before.
    enum class McnPassword { Read, LeftOut };
    int32_t mGetMcnData(clsConfIO_Mcn& tClass, McnPassword password = McnPassword::Read);
    int32_t mSetMcnData(const clsConfIO_Mcn& tClass);
    // The data server's password of machine McnNo alone, into password (what it held is wiped
    // first; no other copy is left behind).
    int32_t mGetMcnFtpPassword(int32_t McnNo, std::string& password);
    // AppFolder and UserCommonDataFolder lose one trailing "/".
    int32_t mGetInstallData(clsConfIO_Install& tClass);
    int32_t mSetInstallData(const clsConfIO_Install& tClass);
    int32_t mGetComDisplay(clsConfIO_ComDisplay& tClass);
    int32_t mSetComDisplay(const clsConfIO_ComDisplay& tClass);
    int32_t mGetComOption(clsConfIO_ComOption& tClass);
    int32_t mSetComOption(const clsConfIO_ComOption& tClass);
    // Raises the configuration version step by step from 1.1 up to 1.5, rewriting the CNC
    // type table.
    int32_t mUpdateConfig();

    const std::string& pConfErrMsg() const { return confErrMsg_; }
    int32_t pConfErrCode() const { return confErrCode_; }
    // Why the last failed routine failed: the store's message, or the description of the
    // run-time error (which leaves the two above as they were).
    const std::string& pLastFailure() const { return lastFailure_; }

    // The store's Initialize; non-zero: its code, after fetching its message. A missing
    // library or export throws RtError to the caller.
    int32_t mInitialize();
    void pSetLog(LogLib* log) { log_ = log; }
    // The store's Terminate; nothing when the library cannot be had.
    void mTerminate();

    // Text of a position value as written into its 12-byte field (C locale).
    static std::string positionText(float value);
    // Value of a stored position text; empty gives 0. Throws RtError for no number.
    static float positionValue(const std::string& text);
    // Version text "a", "a.b" or "a.b.c" as a number (a x 1000000 + b x 1000 + c).
    bool CalcVersionValue(const std::string& text, int32_t& value);

private:
    struct Exports;

    template <typename F>
    F bound(F& slot, const char* name);

    template <typename Body>
    int32_t member(const std::string& reportName, Body&& body);
    // Fetches and reports the store's error after a call that returned result (non-zero).
    int32_t libraryFailure(const std::string& reportName, int32_t result);
    int32_t failureCode(int32_t result) const;

    float GetPosMember(const void* record, int eGet);
    int32_t getPosition(const char* exportName, const std::string& reportName,
                        clsConfIO_ComQelPosition& tClass);
    int32_t setPosition(const char* exportName, const std::string& reportName,
                        const clsConfIO_ComQelPosition& tClass);
    int32_t mUpdate_CncTypes_1_1_to_1_2();
    int32_t mUpdate_CncTypes_1_2_to_1_3();
    int32_t mUpdate_CncTypes_1_3_to_1_4();
    int32_t mUpdate_CncTypes_1_4_to_1_5();
    int32_t addCncTypeRow(const std::string& reportName, int32_t count, int32_t row,
                          const std::string& disp, const std::string& reg, const std::string& type);
    void WriteErrLog(const std::string& reportName, const RtError* current);
    void GetConfErrInfo();
    void report(const std::string& text);

    PromptService& prompt_;
    ConfIOExportSource* source_;
    std::unique_ptr<Exports> exports_;
    LogLib* log_ = nullptr;
    std::string confErrMsg_;
    int32_t confErrCode_ = 0;
    std::string lastFailure_;
};

}  // namespace qel::foundation
