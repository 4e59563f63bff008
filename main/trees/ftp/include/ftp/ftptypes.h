#pragma once
// The records and codes of the FTP transport: one entry of a listing, its time, the error
// codes a failed call leaves and the statuses a transfer raises.
#include <cstdint>
#include <string>
#include <utility>

namespace qel::ftp {

// A time as the server's listing gives it: calendar fields, no time zone.
struct FtpTime {
    int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    bool operator==(const FtpTime&) const = default;
};

// Attributes of a listed entry.
enum FtpAttributes : uint32_t {
    kAttrDirectory = 0x10,
    kAttrNormal = 0x80,
};

// One entry of a listing. A listing gives one modification time; it stands in all three.
struct FindData {
    uint32_t attributes = 0;
    FtpTime creationTime;
    FtpTime lastAccessTime;
    FtpTime lastWriteTime;
    int64_t size = 0;
    std::string name;  // bytes as the server sent them
    // The listing leaves open whether the name ends in a line break, and the server could not
    // tell: name is the reading with the break, which no command can carry.
    bool nameUnsure = false;
};

// What a failed call leaves as the session's last error.
enum FtpError : uint32_t {
    kFtpOk = 0,
    kFtpFileNotFound = 2,         // a local file is missing
    kFtpNoMoreFiles = 18,         // a listing without (matching) entries
    kFtpInvalidParameter = 87,    // an argument that cannot go on the control connection
    kFtpTimeout = 12002,
    kFtpExtendedError = 12003,    // the server refused; its reply is kept
    kFtpNameNotResolved = 12007,
    kFtpLoginFailure = 12015,
    kFtpCancelled = 12017,        // the abort check asked to stop (Cancel, a stop signal)
    kFtpNotConnected = 12018,
    kFtpCannotConnect = 12029,
    kFtpConnectionAborted = 12030,
    kFtpLocalIo = 12031,          // reading or writing the local file failed
    kFtpTransferInProgress = 12110,  // a call while another runs on the same session
    // The session's own checks, beyond the platform's range:
    kFtpListingTooLarge = 12201,  // a listing over the session's cap
    kFtpFileTooLarge = 12202,     // a download past its bound (the file's size, or the free space)
    kFtpForeignDataPeer = 12203,  // an active-mode data connection from another address
    kFtpGateShut = 12204,         // the command lost the server already (see FtpGate): not sent
};

// What happened to a call that failed on the line, as the user is told it: every failure that
// shuts a command's gate (FtpGate::isLineFailure) has a kind; every other failure is None.
struct FtpFailure {
    enum Kind : uint8_t {
        None,
        Refused,         // the server refused the connection
        Unreachable,     // no way to the server's address
        NoConnection,    // the connection could not be made for another reason
        NotResolved,     // the server's name cannot be resolved
        ConnectTimeout,  // connection, greeting and login not done within the connect time-out
        ReplyTimeout,    // no reply within the reply time-out
        Stalled,         // a transfer without progress for the stall time-out
        ListingTimeout,  // a listing not ended within the reply time-out
        Closed,          // the server closed the connection (a reply cut short, its "421")
        LoginRefused,    // the server refused the login
        OutOfStep,       // the server's replies fell out of step with the commands sent
    };
    FtpFailure() = default;
    FtpFailure(Kind kind, long seconds = 0, std::string replies = {})
        : kind(kind), seconds(seconds), replies(std::move(replies)) {}
    Kind kind = None;
    long seconds = 0;     // the time-out that ran out, in whole seconds
    std::string replies;  // OutOfStep: what the server said in the call, replies joined by CR LF
    bool operator==(const FtpFailure&) const = default;
};

// Statuses a transfer raises through the status callback; the information is the chunk's
// byte count as a 32-bit value.
enum FtpStatus : uint32_t {
    kStatusRequestSent = 31,       // a chunk sent (STOR)
    kStatusResponseReceived = 41,  // a chunk received (LIST, RETR)
};

}  // namespace qel::ftp
