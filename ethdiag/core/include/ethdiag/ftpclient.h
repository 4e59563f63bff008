#pragma once
// The diagnosis program's own small FTP client: one connection at a time over the FTP
// transport, the server's last reply, the current folder and a listing reported through
// events. No log, no boxes: failures are false, "" or 0; a failed listing keeps its reason.
#include "ftp/ftptypes.h"
#include "ftp/statuscallback.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qel::ftp {
class FtpSession;
}

namespace qel::ethdiag {

// The events of the client; every handler does nothing unless overridden.
class FtpClientEvents {
public:
    virtual ~FtpClientEvents() = default;
    virtual void Send(int32_t Bytes, const std::string& Response) {}
    virtual void Receive(int32_t Bytes, const std::string& Response) {}
    virtual void BeginEnumFiles(int32_t FileCnt) {}
    virtual void EnumFile(const std::string& FileName, int32_t Size, int32_t Attr, const ftp::FtpTime& ftCreate,
                          const ftp::FtpTime& ftWrite, const ftp::FtpTime& ftAccess) {}
    virtual void EndEnumFile(bool Enumerse) {}
};

class clsFtpClient : public ftp::StatusReceiver {
public:
    enum TransferTypes : int32_t { kAscii = 1, kBinary = 2 };

    explicit clsFtpClient(FtpClientEvents* events = nullptr);
    ~clsFtpClient() override;
    clsFtpClient(const clsFtpClient&) = delete;
    clsFtpClient& operator=(const clsFtpClient&) = delete;

    // Status 31 raises Send, 41 Receive.
    void InternetStatusCallBack(ftp::FtpSession* hInternet, uintptr_t dwContext, uint32_t dwInternetStatus,
                                const void* lpvStatusInformation, uint32_t dwStatusInformationLength) override;

    int32_t Port() const { return port_; }
    void Port(int32_t lngNewValue) { port_ = lngNewValue; }
    // Asked while any call waits or moves data (see ftp::FtpSession); true ends it at once,
    // as the call's failure. Empty: calls are never stopped.
    void setAbortCheck(std::function<bool()> check);
    // The server's last complete reply, each line ending in CR LF; "" without one or after
    // the connection was closed.
    std::string Response() const;

    bool GetFileInfo(const std::string& strFileName, int32_t& lngSize, int32_t& enmAttr, ftp::FtpTime& datCreate,
                     ftp::FtpTime& datWrite, ftp::FtpTime& datAccess);
    int32_t FileSize(const std::string& strPathName);
    int32_t FileAttributes(const std::string& strPathName);
    ftp::FtpTime FileCreationTime(const std::string& strPathName);
    ftp::FtpTime FileLastAccessTime(const std::string& strPathName);
    ftp::FtpTime FileLastWriteTime(const std::string& strPathName);
    // Appends the names of the entries matching the pattern whose attributes share a bit
    // with enumAttr; their number (the array is untouched when nothing is found).
    int32_t SearchFile(std::vector<std::string>& pstrGetFile, const std::string& strPathName, int32_t enumAttr);
    // Lists the current folder through BeginEnumFiles, EnumFile and EndEnumFile.
    void EnumFile();
    // Why the last EnumFile could not list the folder (the server's refusal, or the
    // transport's reason and number); "" when it listed it, an empty folder too.
    const std::string& ListingFailure() const { return listingFailure_; }
    bool CreateDirectory(const std::string& strNewDirName);
    bool RenameFile(const std::string& strDestFileName, const std::string& strNewFileName);
    bool RemoveDirectory(const std::string& strDestDirName);
    // True when an interface other than the loopback is up.
    bool IsConnect() const;
    // Receives at most the size SIZE gives (else as far as the PC's free space allows);
    // more is a failure that leaves the PC file as it was.
    bool GetFile(const std::string& strGetFileName, const std::string& strNewFileName, int32_t enumAttr = 0);
    bool PutFile(const std::string& strPutFileName, const std::string& strNewFileName);
    bool DeleteFile(const std::string& strDestFileName);
    std::string CurrentDir();
    void CurrentDir(const std::string& strNewDir);
    // Logs in on Port (anonymously for an empty user or password); true when the server
    // accepted the login.
    bool Connect(const std::string& strServer, const std::string& strUserName, const std::string& strPassword);
    bool DisConnect();

    int32_t TransferType() const { return transferType_; }
    void TransferType(int32_t enumNewType) { transferType_ = enumNewType; }
    bool Exists() const { return exists_; }
    void Exists(bool booNewExists) { exists_ = booNewExists; }
    bool Reload() const { return reload_; }
    void Reload(bool booNewReload) { reload_ = booNewReload; }

    static std::string ToServerPath(const std::string& text);

private:
    bool findFirst(const std::string& path, ftp::FindData& entry);
    bool connected() const;
    // The session for a call of its own.
    ftp::FtpSession& use();

    FtpClientEvents* events_;
    std::unique_ptr<ftp::FtpSession> session_;
    std::function<bool()> abortCheck_;
    int32_t port_ = 21;
    int32_t transferType_ = kBinary;
    bool exists_ = true;
    bool reload_ = true;
    bool loginReplyShown_ = false;
    std::string failedLogin_;  // the reply of a refused login, with its CR LF
    std::string listingFailure_;
};

}  // namespace qel::ethdiag
