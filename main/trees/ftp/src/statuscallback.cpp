/*
 * Passes an FTP status notification on to the StatusReceiver whose address travels in the context
 * value; a zero context means no receiver, and the notification is dropped.
 */
#include "ftp/statuscallback.h"

namespace qel::ftp {

void modFtpClient_StatusCallback(FtpSession* hInternet, uintptr_t dwContext, uint32_t dwInternetStatus,
                                 const void* lpvStatusInformation, uint32_t dwStatusInformationLength) {
    if (dwContext == 0) return;
    auto* receiver = reinterpret_cast<StatusReceiver*>(dwContext);
    receiver->InternetStatusCallBack(hInternet, dwContext, dwInternetStatus, lpvStatusInformation,
                                     dwStatusInformationLength);
}

}  // namespace qel::ftp
