// Sorts 300,000 listing lines with Ethprobe's listing sort (case-blind, as the FTP test
// sorts) in three shapes: names that all differ, names equal but for case, and 300 groups of
// 1,000 names equal but for case. Prints the median of several rounds of each and, beside
// it, that of the standard sort of the same lines with the same comparison.
#include "ethdiag/ftptest.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <strings.h>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace {

constexpr uint32_t kNames = 300000;
constexpr int kRounds = 5;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The 21 letters of base with capitals where the bits of n say.
std::string casing(const std::string& base, uint32_t n) {
    std::string name = base;
    for (std::size_t k = 0; k < name.size() && k < 32; ++k)
        if (n & (1u << k)) name[k] = static_cast<char>(name[k] - 'a' + 'A');
    return name;
}

std::vector<std::string> lines(int shape) {
    std::mt19937 random(7);
    std::vector<std::string> out;
    out.reserve(kNames);
    for (uint32_t i = 0; i < kNames; ++i) {
        std::string name;
        if (shape == 0) {
            name = "prog" + std::to_string(random()) + "_" + std::to_string(i) + ".nc";
        } else if (shape == 1) {
            name = casing("programfromthecncside", (i * 2654435761u) & ((1u << 21) - 1));
        } else {
            name = casing("group" + std::to_string(i % 300) + "programfile", random());
        }
        out.push_back(qel::ethdiag::Form1_FormatFileLine(name, "1234"));
    }
    return out;
}

}  // namespace

int main() {
    const char* shapes[] = {"all different", "equal but for case", "300 groups equal but for case"};
    for (int shape = 0; shape < 3; ++shape) {
        const std::vector<std::string> input = lines(shape);
        std::vector<double> own, standard;
        for (int round = 0; round < kRounds; ++round) {
            std::vector<std::string> a = input;
            Clock::time_point t = Clock::now();
            qel::ethdiag::StrSort(a, 0, static_cast<int32_t>(a.size()) - 1, true);
            own.push_back(ms(Clock::now() - t));
            std::vector<std::string> b = input;
            t = Clock::now();
            std::sort(b.begin(), b.end(), [](const std::string& x, const std::string& y) {
                return ::strcasecmp(x.c_str(), y.c_str()) < 0;
            });
            standard.push_back(ms(Clock::now() - t));
        }
        std::printf("%-32s StrSort %9.1f ms   std::sort %9.1f ms\n", shapes[shape], median(own),
                    median(standard));
    }
    return 0;
}
