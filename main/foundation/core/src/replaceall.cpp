// StrUty_ReplaceAll: "replace the first occurrence, search again from the start, until none
// is left", without searching from the start.
//
// The text is split at a reading point into two stacks: `done` (before the point, which
// never holds the search text) and `todo` (after it, next character on top). A character
// moves from todo to done; when done then ends with the search text, that is the first
// occurrence in the whole text. It leaves done and the replacement goes on top of todo, so
// the search resumes at most search.size() - 1 characters back. A KMP automaton state kept
// per character of done makes each move cost O(1) amortised; the work is the number of
// characters moved, not the text's length times the number of replacements.
//
// The rule need not end ("aab" with "ab" -> "bbaa" grows for ever). Endlessness is proved by
// a loop: two moments right after a replacement, i and t, with the same automaton state at
// the reading point, done never cut below its height at i in between, and todo at t holding
// the d characters read from under i's replacement again on top, with at least as much above
// what was never read. From t the machine then repeats what it did from i, for ever. Loops
// of up to kRecentMarks replacements are compared directly; longer ones through a mark moved
// at doubling distances. What no loop shows is bounded by the size and work limits.
#include "replaceall.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace qel::foundation {
namespace {

constexpr std::size_t kRecentMarks = 8;

std::string onePass(const std::string& in, const std::string& search, const std::string& replacement) {
    std::string result;
    std::size_t pos = 0;
    for (std::size_t at; (at = in.find(search, pos)) != std::string::npos; pos = at + search.size())
        result.append(in, pos, at - pos).append(replacement);
    result.append(in, pos, std::string::npos);
    return result;
}

class Rewriter {
public:
    Rewriter(const std::string& search, const std::string& replacement)
        : search_(search), replacement_(replacement), prefix_(search.size(), 0),
          headLimit_(std::min<std::size_t>(2 * (search.size() + replacement.size()) + 16, 4096)) {
        // prefix_[i]: length of the longest proper border of search[0..i].
        for (std::size_t i = 1, k = 0; i < search_.size(); ++i) {
            while (k > 0 && search_[i] != search_[k]) k = prefix_[k - 1];
            if (search_[i] == search_[k]) ++k;
            prefix_[i] = static_cast<uint32_t>(k);
        }
    }

    ReplaceAllEnd run(const std::string& text, std::string& out) {
        todo_.assign(text.rbegin(), text.rend());
        done_.clear();
        states_.assign(1, 0);
        const std::size_t m = search_.size();
        uint64_t work = 0;
        while (!todo_.empty()) {
            if (++work > kReplaceAllMaxWork) return ReplaceAllEnd::TooLarge;
            const char c = todo_.back();
            todo_.pop_back();
            done_.push_back(c);
            uint32_t k = states_.back();
            while (k > 0 && search_[k] != c) k = prefix_[k - 1];
            if (search_[k] == c) ++k;
            if (k < m) {
                states_.push_back(k);
                continue;
            }
            // The first occurrence ends here.
            done_.resize(done_.size() - m);
            states_.resize(done_.size() + 1);
            const std::size_t below = todo_.size();
            todo_.insert(todo_.end(), replacement_.rbegin(), replacement_.rend());
            work += replacement_.size();
            if (done_.size() + todo_.size() > kReplaceAllMaxLength) return ReplaceAllEnd::TooLarge;
            if (loops(below)) return ReplaceAllEnd::Endless;
        }
        out.assign(done_.begin(), done_.end());
        return ReplaceAllEnd::Ended;
    }

private:
    // The machine right after a replacement: done's height and state, todo's height under
    // the replacement, the characters just under it (as they lie in todo), and the lowest
    // todo height seen since (how deep the machine has read under it).
    struct Mark {
        bool live = false;
        std::size_t height = 0;
        uint32_t state = 0;
        std::size_t below = 0;
        std::size_t lowest = 0;
        std::string head;
    };

    void markHere(Mark& mark, std::size_t below) const {
        mark.live = true;
        mark.height = done_.size();
        mark.state = states_.back();
        mark.below = below;
        mark.lowest = below;
        const std::size_t n = std::min(below, headLimit_);
        mark.head.assign(todo_.data() + (below - n), n);  // keeps its capacity from mark to mark
    }

    // Updates a live mark with this moment; it dies when it can no longer prove a loop
    // (done was cut below it, or the machine read deeper under it than its head holds).
    // True when the machine repeats from it.
    bool check(Mark& mark, std::size_t below) const {
        mark.lowest = std::min(mark.lowest, below);
        const std::size_t read = mark.below - std::min(mark.below, mark.lowest);
        if (mark.height > done_.size() || read > mark.head.size()) {
            mark.live = false;
            return false;
        }
        if (mark.state != states_.back() || below < mark.below) return false;
        return std::memcmp(todo_.data() + (below - read), mark.head.data() + (mark.head.size() - read), read) == 0;
    }

    bool loops(std::size_t below) {
        // Done is only ever cut at a replacement, so checking here sees every cut.
        bool found = false;
        for (Mark& mark : recent_)
            if (mark.live) found = check(mark, below) || found;
        if (far_.live) found = check(far_, below) || found;
        if (found) return true;

        Mark& mark = recent_[next_];
        if (++next_ == kRecentMarks) next_ = 0;
        markHere(mark, below);
        if (!far_.live || ++sinceFar_ >= farDistance_) {
            if (far_.live) farDistance_ *= 2;
            far_ = mark;
            sinceFar_ = 0;
        }
        return false;
    }

    const std::string& search_;
    const std::string& replacement_;
    std::vector<uint32_t> prefix_;
    const std::size_t headLimit_;
    std::vector<char> done_;
    std::vector<uint32_t> states_;  // automaton state after each prefix of done (states_[0] = 0)
    std::vector<char> todo_;        // top at the back
    std::array<Mark, kRecentMarks> recent_;
    std::size_t next_ = 0;
    Mark far_;
    uint64_t sinceFar_ = 0;
    uint64_t farDistance_ = kRecentMarks;
};

}  // namespace

std::string replaceAllRule(const std::string& text, const std::string& search, const std::string& replacement,
                           ReplaceAllEnd& how) {
    how = ReplaceAllEnd::Ended;
    if (search.empty() || text.find(search) == std::string::npos) return text;
    // Every replacement brings the search text back: it never ends.
    if (replacement.find(search) != std::string::npos) {
        how = ReplaceAllEnd::Endless;
        return onePass(text, search, replacement);
    }
    std::string out;
    how = Rewriter(search, replacement).run(text, out);
    return how == ReplaceAllEnd::Ended ? out : onePass(text, search, replacement);
}

}  // namespace qel::foundation
