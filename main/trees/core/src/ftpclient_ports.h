#pragma once
// The client's session and the journal as the drivers' ports (see serverport.h): the one place a
// session's outcome becomes a Reply.
#include "platform/tempfiles.h"
#include "trees/clsftpclient.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qel::trees {

class clsFtpClient::SessionPort : public ServerPort {
public:
    // wait: settling's shared wait, which goesOn asks; none outside settling.
    SessionPort(clsFtpClient& client, const ftp::FtpSession::SharedWait* wait = nullptr)
        : c_(client), wait_(wait) {}
    ~SessionPort() override;
    // The program a put sends: its open file, size and path on the PC, and its name on the server.
    void program(int fd, int64_t size, const std::string& pc, const std::string& target) {
        fd_ = fd;
        size_ = size;
        pc_ = pc;
        target_ = target;
    }

    void phase(Phase phase) override;
    Reply storeProgram(const std::string& path) override;
    Reply storeBytes(const std::string& path, const std::string& bytes) override;
    Reply retrieve(const std::string& path, int64_t bound, std::string& bytes) override;
    Reply rename(const std::string& from, const std::string& to) override;
    Reply remove(const std::string& path) override;
    Listing list(const std::string& path) override;
    Reply size(const std::string& path, int64_t& size) override;
    std::string absolute(const std::string& path) override;
    bool goesOn() override;
    void log(const std::string& line) override;

private:
    // The session's last call as a reply (its outcome kept as the client's last response).
    Reply reply(bool done, bool transfer);
    // A transfer asked after a Cancel is not started.
    bool cancelledBefore(Reply& reply) const;

    clsFtpClient& c_;
    const ftp::FtpSession::SharedWait* wait_;
    Phase phase_ = Phase::Finishing;
    int fd_ = -1;
    int64_t size_ = 0;
    std::string pc_, target_;
};

class clsFtpClient::SiteJournal : public JournalPort {
public:
    // fd: the program a put sends (for copyProgram), -1 outside a put.
    SiteJournal(const clsFtpClient& client, int fd = -1) : c_(client), fd_(fd) {}

    std::string record(const Leftover& left, std::string& why) override;
    void drop(const std::string& record) override;
    std::string copyProgram(Proof& proof, std::string& why) override;
    std::string copyBytes(const std::string& bytes, Proof& proof, std::string& why) override;
    CopyState readCopy(const std::string& path, const Proof& proof, std::string& bytes) override;
    std::string keepCopy(const std::string& path) override;
    void removeCopy(const std::string& path) override;
    std::vector<JournalRecord> records() override;
    std::string setAside(const std::string& record, std::vector<std::string>& kept, bool& gone) override;

private:
    // A new copy of what, filled by fill (0 or an errno value), on disk with its proof.
    std::string copy(tempfiles::CopyOf what, const std::function<int(int fd)>& fill, Proof& proof,
                     std::string& why);

    const clsFtpClient& c_;
    const int fd_;
    // The start's set-asides, which read the journal's folders once for all of them.
    std::unique_ptr<tempfiles::RecordsAside> asides_;
};

}  // namespace qel::trees
