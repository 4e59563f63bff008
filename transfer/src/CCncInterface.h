#pragma once
// The CNC adapter's interface: the 52 operations in slot order, and the adapter's state.
// Every operation takes the caller's error record last (IsPdfSupported takes none; those
// marked "may be null" accept a null record and then record nothing). Operations return 1
// on success and 0 on failure unless said otherwise.
#include "noxlib32.h"

#include <cstdint>
#include <string>

namespace qelcomm {

class CErr;

class CCncInterface {
public:
    virtual ~CCncInterface() = default;  // slot 0

    // 1-4: connection. nodeName is "address" or "address;code".
    virtual int AllcLibHndl(const char* nodeName, uint16_t port, int32_t timeout,
                            uint16_t* handle, CErr* err) = 0;
    virtual int Connect(const char* nodeName, uint16_t port, int32_t timeout, int32_t ignored,
                        CErr* err) = 0;
    virtual int FreeLibHndl(uint16_t handle, CErr* err) = 0;
    virtual int Disconnect(CErr* err /* may be null */) = 0;
    // 5-18: path, identity, parameters, program-number memory.
    virtual int SetPath(int16_t path, CErr* err) = 0;
    virtual int SysInfo(CErr* err) = 0;
    virtual int RdParam(int16_t number, int16_t axis, int16_t length, void* buffer,
                        CErr* err) = 0;
    virtual int RdProgDir3(int16_t type, int32_t* start, int16_t* count,
                           nox::DirAEntry* entries, CErr* err) = 0;
    virtual int DwnStart3(int16_t type, CErr* err) = 0;
    virtual int Download3(int32_t* length, const char* data, CErr* err) = 0;
    virtual int DwnEnd3(CErr* err) = 0;
    virtual int UpStart3(int16_t type, int32_t first, int32_t last, CErr* err) = 0;
    virtual int UpEnd3(CErr* err) = 0;
    virtual int Upload3(int32_t* length, char* data, CErr* err) = 0;
    virtual int Delete(int32_t program, CErr* err) = 0;
    virtual int Search(int32_t program, CErr* err) = 0;
    virtual int RdPrgNum(nox::ProgNums* out, CErr* err) = 0;
    virtual int RdProgInfo(int16_t type, int16_t length, nox::ProgInfo* out, CErr* err) = 0;
    // 19-36: folder memory. Paths are UTF-8 text; the rewritten ones are std::string.
    virtual int RdPdfAllDir(int16_t* count, nox::DirBRequest* request, int32_t option,
                            nox::DirBEntry* entries, CErr* err) = 0;
    virtual int RdPdfSubDirN(const char* folder, nox::DirBCounts* counts, CErr* err) = 0;
    virtual int DwnStart4(int16_t type, const char* cncPath, CErr* err) = 0;
    virtual int Download4(int32_t* length, const char* data, CErr* err) = 0;
    virtual int DwnEnd4(CErr* err) = 0;
    virtual int UpStart4(int16_t type, const char* cncPath, CErr* err) = 0;
    virtual int Upload4(int32_t* length, char* data, CErr* err) = 0;
    virtual int UpEnd4(CErr* err) = 0;
    virtual int PdfDel(const char* cncPath, CErr* err) = 0;
    // kind: 0 folder found, 1 file found, 2 not found.
    virtual int N2_Pdf_Isdir(const char* cncPath, int16_t* kind, CErr* err) = 0;
    virtual int N2_Pdf_Delall(const char* folder, CErr* err) = 0;
    virtual int PdfSlctMain(const char* cncPath, CErr* err) = 0;
    // names: 192 bytes, "NAME;" per drive, NUL only when there is room.
    virtual int RdPdfDrive(int32_t* count, char* names, CErr* err) = 0;
    virtual int RdPdfCurDir(int16_t type, char* folder /* 212 bytes */, CErr* err) = 0;
    virtual int RdPdfInf(const char* drive, int16_t type, nox::DriveUsage* out, CErr* err) = 0;
    virtual int PdfRdMain(int32_t option, char* path /* 244 bytes */, CErr* err) = 0;
    virtual int PdfAdd(std::string& cncPath, CErr* err) = 0;
    virtual int PdfRename(std::string& cncPath, std::string& newName, CErr* err) = 0;
    // 37-39: tools and magazine.
    virtual int RdTofsInfo(void* out, CErr* err) = 0;
    virtual int DelTool(int16_t first, int16_t* count, CErr* err) = 0;
    virtual int DelMagazine(void* a, void* b, CErr* err) = 0;
    // 40-41: program information and the folder-memory probe.
    virtual int RdPdfPrgInf(nox::PrgInfRequest* request, nox::PrgInfReply* reply,
                            CErr* err /* may be null */) = 0;
    virtual int IsPdfSupported() = 0;
    // 42-52: memory card.
    virtual int RdMcdInsertInfo(CErr* err) = 0;
    // Returns the number of entries stored (1-100), 0 on failure.
    virtual int RdMcdFInfo(nox::McdFileEntry* entries, int32_t ignored, int32_t page,
                           CErr* err) = 0;
    virtual int FileReadStart(int16_t type, const char* name, CErr* err) = 0;
    virtual int FileRead(int32_t* length, char* data, CErr* err) = 0;
    virtual int FileReadEnd(CErr* err) = 0;
    virtual int FileWriteStart(int16_t type, const char* name, CErr* err) = 0;
    // 0 started, 1 the file exists, 2 failure.
    virtual int FileWriteStartCheck(int16_t type, const char* name,
                                    CErr* err /* may be null */) = 0;
    virtual int FileWrite(int32_t* length, const char* data, CErr* err) = 0;
    virtual int FileWriteEnd(CErr* err) = 0;
    // 1 present; 0 absent or not ready (no error), or a failure (error recorded).
    virtual int ChkMcdFile(const char* name, uint8_t* result, CErr* err) = 0;
    virtual int DelMcdFile(const char* name, CErr* err /* may be null */) = 0;

    // Adapter state.
    int16_t LastRc = 0;        // return code of the most recent library call
    int16_t PathNo = -1;       // path selected at the last connection
    uint16_t Handle = 0;       // the adapter's own library handle; 0 = none
    std::string NodeName;      // address of the last connection (never the access code)
    int32_t TcpPortNo = -1;    // 1-65535 once connected
    int32_t TimeOut = -1;
};

}  // namespace qelcomm
