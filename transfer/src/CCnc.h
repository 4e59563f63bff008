#pragma once
// The adapter over the CNC library. Each operation records its call's name, code and the
// values the messages quote, calls the library with the adapter's handle, and turns a
// refusal into a kind-1 error with the library's detail. An adapter belongs to one thread
// and has no lock (the library is safe per handle).
#include "CCncInterface.h"
#include "CErr.h"

#include <string>
#include <string_view>

namespace qelcomm {

// The access code sent when the node text carries none: CNCs that demand a code accept it
// when none was set.
inline constexpr const char* kDefaultAccessCode = "0";

// Fixed widths of the rewritten texts, NUL included.
inline constexpr std::size_t kOnumPathMax = 503;     // bytes a conversion accepts
inline constexpr std::size_t kOnumNameMax = 127;     // name part of a conversion
inline constexpr std::size_t kOnumDigitsMax = 8;     // digits of a program number
inline constexpr std::size_t kPdfPathField = 242;    // PdfAdd / PdfRename path
inline constexpr std::size_t kPdfNewNameField = 33;  // PdfRename new name
inline constexpr std::size_t kDirBNameField = 36;    // DirBEntry name
inline constexpr std::size_t kMainPathField = 244;   // PdfRdMain path
inline constexpr std::size_t kUpStart4Field = 248;   // UpStart4 local copy
inline constexpr std::size_t kDriveNamesField = 192; // RdPdfDrive names
inline constexpr std::size_t kUpperNameMax = 241;    // card names

// The parts of a node text "address;code", split at the first ';'. The code is the default
// when absent or empty. The code is wiped when the value is destroyed.
struct NodeParts {
    std::string address;
    std::string code;
    NodeParts() = default;
    NodeParts(const NodeParts&) = delete;
    NodeParts& operator=(const NodeParts&) = delete;
    ~NodeParts();
};
void SplitNodeName(std::string_view nodeName, NodeParts& parts);

class CCnc : public CCncInterface {
public:
    CCnc() = default;
    ~CCnc() override = default;  // releases nothing: the engine disconnects first

    int AllcLibHndl(const char* nodeName, uint16_t port, int32_t timeout, uint16_t* handle,
                    CErr* err) override;
    int Connect(const char* nodeName, uint16_t port, int32_t timeout, int32_t ignored,
                CErr* err) override;
    int FreeLibHndl(uint16_t handle, CErr* err) override;
    int Disconnect(CErr* err) override;
    int SetPath(int16_t path, CErr* err) override;
    int SysInfo(CErr* err) override;
    int RdParam(int16_t number, int16_t axis, int16_t length, void* buffer, CErr* err) override;
    int RdProgDir3(int16_t type, int32_t* start, int16_t* count, nox::DirAEntry* entries,
                   CErr* err) override;
    int DwnStart3(int16_t type, CErr* err) override;
    int Download3(int32_t* length, const char* data, CErr* err) override;
    int DwnEnd3(CErr* err) override;
    int UpStart3(int16_t type, int32_t first, int32_t last, CErr* err) override;
    int UpEnd3(CErr* err) override;
    int Upload3(int32_t* length, char* data, CErr* err) override;
    int Delete(int32_t program, CErr* err) override;
    int Search(int32_t program, CErr* err) override;
    int RdPrgNum(nox::ProgNums* out, CErr* err) override;
    int RdProgInfo(int16_t type, int16_t length, nox::ProgInfo* out, CErr* err) override;
    int RdPdfAllDir(int16_t* count, nox::DirBRequest* request, int32_t option,
                    nox::DirBEntry* entries, CErr* err) override;
    int RdPdfSubDirN(const char* folder, nox::DirBCounts* counts, CErr* err) override;
    int DwnStart4(int16_t type, const char* cncPath, CErr* err) override;
    int Download4(int32_t* length, const char* data, CErr* err) override;
    int DwnEnd4(CErr* err) override;
    int UpStart4(int16_t type, const char* cncPath, CErr* err) override;
    int Upload4(int32_t* length, char* data, CErr* err) override;
    int UpEnd4(CErr* err) override;
    int PdfDel(const char* cncPath, CErr* err) override;
    int N2_Pdf_Isdir(const char* cncPath, int16_t* kind, CErr* err) override;
    int N2_Pdf_Delall(const char* folder, CErr* err) override;
    int PdfSlctMain(const char* cncPath, CErr* err) override;
    int RdPdfDrive(int32_t* count, char* names, CErr* err) override;
    int RdPdfCurDir(int16_t type, char* folder, CErr* err) override;
    int RdPdfInf(const char* drive, int16_t type, nox::DriveUsage* out, CErr* err) override;
    int PdfRdMain(int32_t option, char* path, CErr* err) override;
    int PdfAdd(std::string& cncPath, CErr* err) override;
    int PdfRename(std::string& cncPath, std::string& newName, CErr* err) override;
    int RdTofsInfo(void* out, CErr* err) override;
    int DelTool(int16_t first, int16_t* count, CErr* err) override;
    int DelMagazine(void* a, void* b, CErr* err) override;
    int RdPdfPrgInf(nox::PrgInfRequest* request, nox::PrgInfReply* reply, CErr* err) override;
    int IsPdfSupported() override;
    int RdMcdInsertInfo(CErr* err) override;
    int RdMcdFInfo(nox::McdFileEntry* entries, int32_t ignored, int32_t page,
                   CErr* err) override;
    int FileReadStart(int16_t type, const char* name, CErr* err) override;
    int FileRead(int32_t* length, char* data, CErr* err) override;
    int FileReadEnd(CErr* err) override;
    int FileWriteStart(int16_t type, const char* name, CErr* err) override;
    int FileWriteStartCheck(int16_t type, const char* name, CErr* err) override;
    int FileWrite(int32_t* length, const char* data, CErr* err) override;
    int FileWriteEnd(CErr* err) override;
    int ChkMcdFile(const char* name, uint8_t* result, CErr* err) override;
    int DelMcdFile(const char* name, CErr* err) override;

    // Records the adapter's last return code as a kind-1 error, with the library's detail
    // when the adapter holds a handle. The caller composes.
    void GetDetailErr(CErr* err);

    // Program-number names: pad ("O12" -> "O0012" for width 4) or unpad. A name that is not
    // a program number passes unchanged with outcome 1; a null source gives library error
    // -3 and a source longer than the conversion accepts -4, both with outcome 0.
    int InsOnumZero(const char* src, std::string& dst, int width, CErr* err);
    int DelOnumZero(const char* src, std::string& dst, CErr* err);

    // The conversion itself: the number (> 0), or -2 null, -3 empty name, -4 not "O"/":",
    // -5 not digits (or too many, or a name over 127 bytes), -6 a path over 503 bytes.
    // The result is written only for a result > 0.
    static int ConvertOnum(const char* src, std::string& dst, int width, bool pad);

    // The drive list as the caller's names text ("NAME;" per drive, at most 192 bytes, the
    // NUL only when there is room); returns the bytes written before the NUL.
    static std::size_t WriteDriveNames(const nox::DriveList& list, char* names);

    // ASCII letters upper-cased, whatever the locale; at most 241 bytes.
    static std::string UpperName(const char* name);

    // Remembers a successful connection: the address part only, port, time-out, path.
    void RememberConnection(const char* nodeName, uint16_t port, int32_t timeout,
                            int16_t path);

private:
    int connect(const char* nodeName, uint16_t port, int32_t timeout, uint16_t* dest,
                CErr* err);
    // Records a call's name and code in the Noxapi2 slot.
    static void begin(CErr* err, const char* name, int32_t code);
    // Ends a call: 1 on success, else the kind-1 error composed and 0.
    int finish(int16_t rc, CErr* err);
    int fail(CErr* err);
    int convertChecked(const char* src, std::string& dst, int width, bool pad, CErr* err);
};

}  // namespace qelcomm
