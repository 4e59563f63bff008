// StrUty_ReplaceAll ("replace the first occurrence, search again from the start") on
//   - a 12 KB text that never ends ("a" x 12287 + "b", "ab" -> "bbaa"): how soon it is
//     recognised;
//   - a 12 KB text that ends after 37.7 million replacements ("a" x 6144 + "b" x 6144,
//     "ab" -> "ba");
// and, as the baseline, the rule as written (std::string::find from the start, replace)
// against StrUty_ReplaceAll on the same kind of ending text of 2 KB (1 million
// replacements). Prints the median of several rounds (one for the baseline).
#include "foundation/struty.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

using Clock = std::chrono::steady_clock;
using qel::foundation::ReplaceAllEnd;
using qel::foundation::StrUty_ReplaceAll;

namespace {

constexpr int kRounds = 5;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

const char* endName(ReplaceAllEnd how) {
    switch (how) {
    case ReplaceAllEnd::Ended: return "ended";
    case ReplaceAllEnd::Endless: return "never ends";
    case ReplaceAllEnd::TooLarge: return "too large";
    }
    return "?";
}

// Median time of StrUty_ReplaceAll; the outcome and result of the last round.
double timeReplaceAll(const std::string& text, const std::string& search, const std::string& repl,
                      ReplaceAllEnd& how, std::string& out, int rounds = kRounds) {
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        const auto t0 = Clock::now();
        out = StrUty_ReplaceAll(text, search, repl, how);
        times.push_back(ms(Clock::now() - t0));
    }
    return median(times);
}

std::string asWritten(std::string text, const std::string& search, const std::string& repl) {
    for (std::size_t at; (at = text.find(search)) != std::string::npos;) text.replace(at, search.size(), repl);
    return text;
}

}  // namespace

int main() {
    ReplaceAllEnd how;
    std::string out;

    const std::string endless = std::string(12287, 'a') + "b";
    double t = timeReplaceAll(endless, "ab", "bbaa", how, out);
    std::printf("12 KB, never ends  (\"ab\" -> \"bbaa\"): %9.3f ms  %s, %zu characters\n", t, endName(how),
                out.size());

    const std::string ending = std::string(6144, 'a') + std::string(6144, 'b');
    t = timeReplaceAll(ending, "ab", "ba", how, out, 3);
    const bool right = out == std::string(6144, 'b') + std::string(6144, 'a');
    std::printf("12 KB, ends        (\"ab\" -> \"ba\"):   %9.3f ms  %s, %s result\n", t, endName(how),
                right ? "right" : "WRONG");

    const std::string small = std::string(1024, 'a') + std::string(1024, 'b');
    t = timeReplaceAll(small, "ab", "ba", how, out);
    std::vector<double> times;
    std::string written;
    for (int i = 0; i < 1; ++i) {
        const auto t0 = Clock::now();
        written = asWritten(small, "ab", "ba");
        times.push_back(ms(Clock::now() - t0));
    }
    const double base = median(times);
    std::printf("2 KB, ends: StrUty_ReplaceAll %9.3f ms, the rule as written %9.3f ms (%.0fx)%s\n", t, base,
                t > 0 ? base / t : 0.0, written == out ? "" : "  RESULTS DIFFER");
    std::printf("goal: none set for these figures\n");
    return right && written == out ? 0 : 1;
}
