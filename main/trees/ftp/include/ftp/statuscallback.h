#pragma once
// The status routine an FTP client registers on its session. The context a client passes
// is its own address as a StatusReceiver; the routine hands every status on to it.
#include <cstdint>

namespace qel::ftp {

class FtpSession;

// What the status routine calls: the client's own handler.
class StatusReceiver {
public:
    virtual ~StatusReceiver() = default;
    virtual void InternetStatusCallBack(FtpSession* hInternet, uintptr_t dwContext, uint32_t dwInternetStatus,
                                        const void* lpvStatusInformation, uint32_t dwStatusInformationLength) = 0;
};

// The context value of a receiver.
inline uintptr_t statusContext(StatusReceiver* receiver) { return reinterpret_cast<uintptr_t>(receiver); }

// The routine a session calls. dwContext 0 reaches nobody; any other value is the
// StatusReceiver that registered it, borrowed (never owned or released) for the call.
void modFtpClient_StatusCallback(FtpSession* hInternet, uintptr_t dwContext, uint32_t dwInternetStatus,
                                 const void* lpvStatusInformation, uint32_t dwStatusInformationLength);

}  // namespace qel::ftp
