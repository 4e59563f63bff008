#pragma once
// The transfer library's error record: kind and codes of the last failure, which function
// of each layer was running, the names and values the messages quote, and the composed,
// translated message. One record per process and one per worker thread; a record is never
// shared between threads and takes no lock.
#include "LangMsgReader.h"

#include "QelComm.h"

#include <array>
#include <cstdint>
#include <string>
#include <utility>

namespace qelcomm {

// Layer slots, in record order.
enum class Layer : int { User = 0, CLibCore, CErr, CJobStatusMap, CCnc, Noxapi2, WinAPI };
constexpr int kLayerCount = 7;

// Error kinds.
enum ErrKindValue : int32_t {
    kErrNone = 0,
    kErrCncLib = 1,
    kErrSystem = 2,
    kErrLib = 3,
    kErrAsync = 100,
    kErrUnknown = -1,
    kErrMemory = -2,
};

// Field widths in bytes (UTF-8, cut on a character boundary).
constexpr std::size_t kMessageMax = 255;
constexpr std::size_t kSlotNameMax = 31;
constexpr std::size_t kNodeAddressMax = 63;
constexpr std::size_t kPcNameMax = 259;
constexpr std::size_t kCncNameMax = 255;
constexpr std::size_t kOutFileNameMax = 259;
constexpr std::size_t kDriveNameMax = 29;
constexpr std::size_t kNewNameMax = 255;
constexpr std::size_t kShortWhole = 30;  // a name shorter than this is its own short form

// The end of a PC listing: kind 2 with this LibCode under FindNextFile (311).
constexpr int kNoMoreFiles = 18;

struct ErrLayerSlot {
    std::string Name;  // at most 31 bytes
    int32_t Code = 0;
};

class CErr {
public:
    static constexpr const char* kModuleName = "QelComm.dll";

    CErr() = default;
    virtual ~CErr() = default;
    CErr(const CErr&) = default;
    CErr& operator=(const CErr&) = default;

    // Clears kind, codes, message, names and short forms, DriveName, NewName, the debug
    // flag, the seven slots and Handle; every other field keeps its value.
    void Reset();

    // Writes a layer's function name (cut to 31 bytes) and code into its slot and the code
    // into CurFuncCode.
    void SetSlot(Layer layer, const char* name, int32_t code);
    const ErrLayerSlot& Slot(Layer layer) const { return Slots[static_cast<int>(layer)]; }
    int32_t SlotCode(Layer layer) const { return Slot(layer).Code; }

    // Kinds 3 and 100: FuncCode = the raising layer's slot code, LibCode = the code; composes.
    void SetLibError(Layer layer, int32_t libCode, int32_t kind = kErrLib);
    // Kind 2: FuncCode = the WinAPI slot code, LibCode = errno; composes.
    void SetSystemError(int errnoValue);
    // Kind -1 (an unexpected exception), with the old codes quoted; siteCode, when not 0,
    // becomes CurFuncCode first.
    void SetUnknownException(int32_t siteCode = 0);

    // Copies the record into the caller's buffer (ErrKind as 16 bits; bytes 2-3 untouched).
    // 1, or 0 with library error -3 for a null pointer.
    int GetLastErr(CommErrInfo* out);

    // Opens the message file; 1, or 0 with library error -13.
    int SetResourceInfo(uint16_t language, const std::string& folder, bool fallback, bool found);

    // Store a name and its short form. A null text empties both and returns 0; otherwise the
    // short form's length, or a negative value after an exception (kind -2 or -1 recorded).
    int SetPcName(const char* name);
    int SetCncName(const char* name);
    int SetOutFileName(const char* name);
    int SetPcName(const std::string& name) { return SetPcName(name.c_str()); }
    int SetCncName(const std::string& name) { return SetCncName(name.c_str()); }
    int SetOutFileName(const std::string& name) { return SetOutFileName(name.c_str()); }

    void SetNodeAddress(const std::string& address);
    void SetDriveName(const char* name);
    void SetNewName(const char* name);

    // Builds Message from the record; its length, or a negative value after an exception
    // (Message then holds the exception's text).
    int Compose();

    // The debug report; does nothing unless DebugReport is set (the library never sets it).
    void CheckException();

    // The short form of a name: whole under 30 bytes, else the first 10 and the last 16
    // bytes around "...", each cut moved inward to a character boundary.
    static std::string ShortForm(const std::string& name);

    // The system's text for an errno value (kind 2 and the -16 connection texts).
    static std::string SystemText(int errnoValue);

    // The message parts, exposed for the debug report and tests.
    std::string KindText();
    std::string SuffixText();

    LangMsgReader& Reader() { return Reader_; }
    const LangMsgReader& Reader() const { return Reader_; }

    // Fields, in record order.
    int32_t ErrKind = 0;
    std::string Message;
    int32_t FuncCode = 0;
    int32_t MainCode = 0;
    int32_t LibCode = 0;
    int32_t SubCode = 0;
    bool DebugReport = false;
    int32_t CurFuncCode = 0;
    std::array<ErrLayerSlot, kLayerCount> Slots{};
    std::string NodeAddress;  // the address part only, never an access code
    int32_t TcpPortNo = -1;   // 1-65535 once connected; wider than 16 bits to keep -1
    int32_t TimeOut = -1;
    int16_t PathNo = -1;
    int16_t DataType = 0;
    int32_t StartNo = 0;
    int16_t ReadCount = 0;
    std::string PcName;
    std::string CncName;
    std::string OutFileName;
    std::string PcNameShort;
    std::string CncNameShort;
    std::string OutFileNameShort;
    int32_t ProgNoFrom = 0;
    int32_t ProgNoTo = 0;
    int32_t ProgNo = 0;
    int16_t RequestNo = 0;
    int16_t SizeKind = 0;
    int16_t ParamNo = 0;
    int16_t AxisNo = 0;
    int16_t DataLength = 0;
    int16_t MaxPathNo = 0;
    std::string DriveName;
    std::string NewName;
    uint16_t Handle = 0;  // a library handle is unsigned 16-bit
    int16_t StartDataNo = 0;
    int16_t DataCount = 0;

private:
    int setName(const char* name, std::size_t maxBytes, std::string& field, std::string& shortField,
                int32_t siteCode);
    int shortName(const std::string& name, std::string& out);
    void setMemoryException();
    std::string cncLibText();
    std::string win32Text();
    std::string libText();
    std::string asyncText();

    LangMsgReader Reader_;
};

// The one failure path of an operation of the engine or the adapter: a layer writes its
// failure into the record and returns its failure value; an exception is never expected,
// and one that comes is recorded here as kind -1 (siteCode, when not 0, as CurFuncCode)
// and turned into the failure value. report: run the debug report then.
template <class F>
auto RunGuarded(CErr* err, int32_t siteCode, decltype(std::declval<F>()()) failure, F&& body,
                bool report = true) noexcept -> decltype(body()) {
    try {
        return body();
    } catch (...) {
        if (err) {
            err->SetUnknownException(siteCode);
            if (report) err->CheckException();
        }
        return failure;
    }
}

}  // namespace qelcomm
