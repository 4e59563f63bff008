/*
 * Turns a stream of FTP reply bytes, cut at arbitrary points, into whole replies. feed() splits it
 * at LF and passes each finished line to line(), which starts, extends or ends a reply through
 * append() and complete(). A finished reply becomes last_, the one before it moves to previous_,
 * and its text joins the running log in heard_. Start offsets count raw bytes since reset().
 */
#include "ftp/replycollector.h"

#include "platform/textutil.h"

namespace qel::ftp {
namespace {

// The code of a line that starts with three digits, else 0.
int codeOf(std::string_view line) {
    if (line.size() < 3) return 0;
    for (int i = 0; i < 3; ++i)
        if (line[i] < '0' || line[i] > '9') return 0;
    return (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
}

}  // namespace

void ReplyCollector::reset() {
    partial_.clear();
    partialOverflow_ = false;
    inLine_ = false;
    lineStart_ = 0;
    fed_ = 0;
    currentStart_ = 0;
    lastStart_ = 0;
    current_.clear();
    currentFull_ = false;
    currentCode_ = 0;
    open_ = false;
    last_.clear();
    lastCode_ = 0;
    previous_.clear();
    previousCode_ = 0;
    login_.clear();
    heard_.clear();
    count_ = 0;
    finals_ = 0;
    preliminary_ = false;
}

// Drops the newest reply and puts the one before it back in its place. Only one step is kept, so a
// second call in a row leaves last_ empty with code 0. Counters, login_ and heard_ stay as they
// are.
void ReplyCollector::setAsideLast() {
    last_ = std::move(previous_);
    lastCode_ = previousCode_;
    previous_.clear();
    previousCode_ = 0;
}

void ReplyCollector::feed(std::string_view bytes) {
    while (!bytes.empty()) {
        std::size_t nl = bytes.find('\n');
        std::string_view piece = nl == std::string_view::npos ? bytes : bytes.substr(0, nl);
        if (!inLine_) {
            inLine_ = true;
            lineStart_ = fed_;
        }
        // Counts the LF and bytes dropped as overflow too, so offsets match the stream: after "220
        // a\r\n" the next line starts at 7.
        fed_ += nl == std::string_view::npos ? piece.size() : nl + 1;
        // A line longer than a reply can hold is kept only as far as it fits.
        if (!partialOverflow_) {
            // The extra byte lets append() see that a line is over the limit. partial_ never grows
            // past kMaxReply + 1, so this cannot wrap.
            std::size_t room = kMaxReply + 1 - partial_.size();
            if (piece.size() > room) {
                partial_.append(piece.substr(0, room));
                partialOverflow_ = true;
            } else {
                partial_.append(piece);
            }
        }
        if (nl == std::string_view::npos) return;
        bytes.remove_prefix(nl + 1);
        std::string whole = std::move(partial_);
        partial_.clear();
        partialOverflow_ = false;
        inLine_ = false;
        if (!whole.empty() && whole.back() == '\r') whole.pop_back();
        line(whole, lineStart_);
    }
}

void ReplyCollector::line(std::string_view text, std::size_t start) {
    const int code = codeOf(text);
    if (!open_) {
        if (!code) return;  // nothing of a reply
        currentStart_ = start;
        current_.clear();
        currentFull_ = false;
        append(text);
        if (text.size() > 3 && text[3] == '-') {
            open_ = true;
            currentCode_ = code;
            return;
        }
        currentCode_ = code;
        complete();
        return;
    }
    append(text);
    // After "230-Hi", lines such as "230-more" or "220 x" are only text; "230 End" or a bare "230"
    // ends the reply.
    if (code == currentCode_ && (text.size() == 3 || text[3] == ' ')) complete();
}

void ReplyCollector::append(std::string_view text) {
    if (currentFull_) return;
    if (!current_.empty()) current_ += "\r\n";
    current_.append(text);
    if (current_.size() <= kMaxReply) return;
    // Cut once; the lines after the cut are dropped whole.
    current_ = text::utf8Cut(current_, kMaxReply);
    while (!current_.empty() && (current_.back() == '\r' || current_.back() == '\n')) current_.pop_back();
    currentFull_ = true;
}

void ReplyCollector::complete() {
    previous_ = std::move(last_);
    previousCode_ = lastCode_;
    last_ = std::move(current_);
    lastCode_ = currentCode_;
    lastStart_ = currentStart_;
    if (lastCode_ == 230) login_ = last_;
    // A 1xx reply such as 150 announces a later one, so it isn't counted in finals_. The flag
    // holds until reset().
    if (lastCode_ / 100 == 1)
        preliminary_ = true;
    else
        ++finals_;
    if (!heard_.empty()) heard_ += "\r\n";
    heard_ += last_;
    // The earliest lines go first (one reply is never longer than that).
    while (heard_.size() > kMaxReply) {
        // Whole lines are removed, so heard_ may begin inside a multi-line reply.
        const std::size_t next = heard_.find("\r\n");
        if (next == std::string::npos) break;
        heard_.erase(0, next + 2);
    }
    current_.clear();
    open_ = false;
    ++count_;
}

}  // namespace qel::ftp
