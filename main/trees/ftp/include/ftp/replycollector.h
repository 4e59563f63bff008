#pragma once
// Collects the server's replies from the control connection's lines: a reply is one line
// "ddd text", or the lines from "ddd-text" to the line that starts with "ddd ".
#include <cstddef>
#include <string>
#include <string_view>

namespace qel::ftp {

class ReplyCollector {
public:
    // The most a kept reply holds; a longer one is cut on a character boundary.
    static constexpr std::size_t kMaxReply = 4096;

    // Starts anew: forgets the replies, and a line or a reply in progress (what a connection sent
    // after the reply a reader stopped at belongs to no later call).
    void reset();

    // Takes the bytes the connection delivered; a line may come in pieces.
    void feed(std::string_view bytes);

    // The last complete reply, its lines joined by CR LF; empty when none came.
    const std::string& last() const { return last_; }
    int lastCode() const { return lastCode_; }
    // The complete reply before the last one.
    const std::string& previous() const { return previous_; }
    int previousCode() const { return previousCode_; }
    // The last reply answered a command sent only to see the replies in step (a NOOP): the one before
    // it is the last again; the counts and what was heard stay.
    void setAsideLast();
    // The last complete reply that accepted a login (code 230); empty when none came.
    const std::string& login() const { return login_; }
    // The number of complete replies since the last reset, and of those that are final (no 1xx).
    std::size_t count() const { return count_; }
    std::size_t finals() const { return finals_; }
    // Every complete reply since the last reset, joined by CR LF; the latest kMaxReply bytes of them.
    const std::string& heard() const { return heard_; }
    // True when a preliminary (1xx) reply came since the last reset.
    bool sawPreliminary() const { return preliminary_; }
    // The bytes taken since the last reset, and how many of them came before the first line of the
    // last complete reply.
    std::size_t fed() const { return fed_; }
    std::size_t lastStart() const { return lastStart_; }
    // A line or a multi-line reply began and has not ended.
    bool midReply() const { return open_ || inLine_; }

private:
    void line(std::string_view text, std::size_t start);
    void append(std::string_view text);
    void complete();

    std::string partial_;      // a line not yet ended
    bool partialOverflow_ = false;
    bool inLine_ = false;        // a line began
    std::size_t lineStart_ = 0;  // where, in the bytes taken
    std::size_t fed_ = 0;
    std::size_t currentStart_ = 0;  // where the reply being collected began
    std::size_t lastStart_ = 0;
    std::string current_;      // the reply being collected
    bool currentFull_ = false; // it was cut at the limit
    int currentCode_ = 0;      // its code while a multi-line reply is open
    bool open_ = false;
    std::string last_;
    int lastCode_ = 0;
    std::string previous_;
    int previousCode_ = 0;
    std::string login_;
    std::string heard_;
    std::size_t count_ = 0;
    std::size_t finals_ = 0;
    bool preliminary_ = false;
};

}  // namespace qel::ftp
