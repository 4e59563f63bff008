// What a box takes of the user's input and what the window beneath takes right after it, event by
// event at exact times: each case runs with the window system's times, with those times wrapping
// round during the case, and (where it needs no times of the window system's) without them, as off X.
#include "foundation/boxinputpolicy.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace qel::foundation {
namespace {

using Verdict = BoxInputPolicy::Verdict;
using Ms = BoxInputPolicy::Ms;
constexpr Verdict T = Verdict::Take;
constexpr Verdict R = Verdict::Refuse;

constexpr uint32_t kReturn = 36, kSpace = 65, kA = 38, kC = 54, kE = 26, kShift = 50;
using Down = std::set<uint32_t>;

struct Step {
    enum class Kind { Comes, Shown, Hidden, Got, Lost, Gone, Typed, Press, Release, Click, From } kind;
    int at = 0;     // when the program reads it, ms after the case's start
    int given = 0;  // when the user gave it
    uint32_t code = kReturn;
    bool answers = true;
    bool repeat = false;
    std::optional<bool> stillDown;
    bool toBox = true;
    Verdict expect = T;
    std::optional<int> from;  // From: when the box takes input; none while it does not show
    std::optional<Down> down;
    bool pair = false;  // half of a held key's repeat: on X a release and a press of one time, the key
                        // still down; elsewhere both told as a repeat
    std::optional<int> lastInput;  // Got: the last input the window system gave before

    // Read at `at`, given earlier.
    Step readAt(int later) const {
        Step s = *this;
        s.at = later;
        return s;
    }
    Step of(uint32_t c) const {
        Step s = *this;
        s.code = c;
        s.answers = c == kReturn || c == kSpace;
        return s;
    }
    Step told() const {  // told as a repeat
        Step s = *this;
        s.repeat = true;
        return s;
    }
    Step still() const {  // the window system still has the key down
        Step s = *this;
        s.stillDown = true;
        return s;
    }
    Step beneath() const {
        Step s = *this;
        s.toBox = false;
        return s;
    }
};

Step step(Step::Kind kind, int at) {
    Step s;
    s.kind = kind;
    s.at = s.given = at;
    return s;
}
Step withDown(Step s, Down down) {
    s.down = down;
    return s;
}
Step comes(int at, Down down = {}) { return withDown(step(Step::Kind::Comes, at), down); }
Step shown(int at) { return step(Step::Kind::Shown, at); }
Step hidden(int at) { return step(Step::Kind::Hidden, at); }
Step got(int at, Down down = {}) { return withDown(step(Step::Kind::Got, at), down); }
Step lost(int at) { return step(Step::Kind::Lost, at); }
Step gotAfter(int at, Down down, int lastInput) {
    Step s = got(at, down);
    s.lastInput = lastInput;
    return s;
}
Step gone(int at, Down down = {}) { return withDown(step(Step::Kind::Gone, at), down); }
Step typed(int given) { return step(Step::Kind::Typed, given); }
Step press(int at, Verdict v) {
    Step s = step(Step::Kind::Press, at);
    s.expect = v;
    return s;
}
Step release(int at, Verdict v) {
    Step s = press(at, v);
    s.kind = Step::Kind::Release;
    s.stillDown = false;
    return s;
}
Step click(int at, Verdict v) {
    Step s = step(Step::Kind::Click, at);
    s.code = 0;
    s.answers = false;
    s.expect = v;
    return s;
}
Step takesFrom(int at, std::optional<int> from) {
    Step s = step(Step::Kind::From, at);
    s.from = from;
    return s;
}

// A key held down: the window system's repeats, a release and a press of one time each, from..to
// every 40 ms.
std::vector<Step> repeats(uint32_t code, int from, int to, Verdict v, bool toBox = true) {
    std::vector<Step> steps;
    for (int t = from; t <= to; t += 40) {
        Step r = release(t, v).of(code).still();
        Step p = press(t, v).of(code);
        r.toBox = p.toBox = toBox;
        r.pair = p.pair = true;
        steps.push_back(r);
        steps.push_back(p);
    }
    return steps;
}

// A box that shows at 0 and has the keyboard at 20: it takes input from 520.
std::vector<Step> boxUp(Down down = {}) { return {comes(-10, down), shown(0), got(20, down)}; }

struct Case {
    const char* name;
    std::vector<std::vector<Step>> parts;
    bool needsTimes = false;  // judged by the window system's times alone
};

const Case kCases[] = {
    {"a box takes no key and no click until it has shown and had the keyboard for a moment",
     {boxUp(), {takesFrom(100, 520), press(300, R), release(360, R), click(400, R), takesFrom(450, 520),
                click(530, T), press(560, T)}}},
    {"presses that begin after the box came put nothing off: Return every 300 ms answers at the second",
     {boxUp(), {press(300, R), release(340, R), press(600, T)}}},
    {"a press refused for coming too soon keeps its release and repeats from the box",
     {boxUp(), {press(400, R)}, repeats(kReturn, 900, 1100, R), {release(1150, R), press(1200, T)}}},
    {"typing that was going on as the box came keeps it waiting while it goes on, and a key after the "
     "pause answers it",
     {{typed(-90), typed(-60), typed(-30), comes(-5), shown(0), got(0)},
      {press(30, R).of(kA), release(45, R).of(kA), press(60, R).of(kC), release(75, R).of(kC),
       press(400, R).of(kE), release(420, R).of(kE), press(800, R), release(820, R), takesFrom(850, 1300),
       press(1250, R).of(kA), release(1265, R).of(kA), takesFrom(1270, 1750), press(1800, T)}}},
    {"typing for another program that goes on into the box answers nothing until it pauses",
     {{typed(-400), typed(-100), comes(-5), shown(0), got(0), typed(200), typed(650)},
      {takesFrom(700, 1150), press(1000, R), release(1050, R), takesFrom(1060, 1500), press(1600, T)}}},
    {"typing that paused before the box came keeps nothing waiting",
     {{typed(-700), typed(-520), comes(-10), shown(0), got(0), takesFrom(10, 500), press(520, T)}}},
    {"a key held down since before the box answers nothing until it is let go and pressed again",
     {{comes(-10, {kReturn}), shown(0), got(20, {kReturn})},
      repeats(kReturn, 40, 900, R),
      {press(940, R).told(), release(960, R), takesFrom(970, 520), press(1000, T)}}},
    {"a key let go while another program had the keyboard is let go for the box: its first press answers",
     {{comes(-10, {kReturn}), shown(0), got(20, {kReturn})},
      repeats(kReturn, 40, 600, R),
      {lost(650), got(900, {}), takesFrom(910, 1400), press(1700, T)}}},
    {"a held key's repeats given before the box had the keyboard back, read after, hold it no more",
     {{comes(-10, {kReturn}), shown(0), got(20, {kReturn})},
      repeats(kReturn, 40, 560, R),
      {lost(650), gotAfter(900, {}, 600), release(600, R).still().readAt(950), press(600, R).readAt(950),
       press(1500, T)}},
     true},
    {"a key still down as the box has the keyboard back stays held",
     {{comes(-10, {kReturn}), shown(0), got(20, {kReturn}), lost(650), got(900, {kReturn}),
       press(1700, R), release(1750, R), press(2300, T)}}},
    {"getting the keyboard back, and showing again, the box takes input a moment later",
     {boxUp(), {press(600, T), release(640, T), lost(700), got(800), takesFrom(810, 1300), press(1100, R),
                release(1150, R), hidden(1400), takesFrom(1410, std::nullopt), shown(1500), press(1900, R),
                takesFrom(1950, 2000), click(2010, T)}}},
    {"input given before the box takes input answers nothing however late the program reads it",
     {boxUp(), {press(100, R).readAt(900), release(150, R).readAt(900), click(300, R).readAt(900),
                press(1000, T)}},
     true},
    {"presses the program reads in one batch after a box are judged by their own times",
     {boxUp(), {press(600, T), gone(601, {kReturn}), release(640, R), press(700, R).readAt(1500),
                release(740, R).readAt(1500), press(760, R).readAt(1500), release(800, R).readAt(1500),
                press(1400, T).readAt(1500)}},
     true},
    {"Return three times 60 ms apart on a box: the two after it act nowhere beneath, one after a pause does",
     {boxUp(), {press(600, T), gone(602, {kReturn}), release(640, R), press(660, R), release(700, R), press(720, R),
                release(760, R), press(1300, T), release(1340, T)}}},
    {"Return held on a box: its repeats and release act nowhere beneath, also the first repeat a "
     "moment after the press",
     {boxUp(), {press(600, T), gone(602, {kReturn})}, repeats(kReturn, 1260, 2100, R, false),
      {press(2140, R).told(), release(2150, R), press(2300, R), release(2340, R), press(2900, T)}}},
    {"keys typed right after a box land, and Return after them too",
     {boxUp(), {press(600, T), gone(602, {kReturn}), press(700, T).of(kC), release(620, R).readAt(705),
                release(740, T).of(kC), press(825, T).of(kE), release(860, T).of(kE), press(950, T).of(kShift),
                press(960, T).of(kA), release(990, T).of(kA), release(995, T).of(kShift), press(1075, T)}}},
    {"a Space or Return right after a box acts nowhere, a letter after it lands",
     {boxUp(), {press(600, T), release(650, T), gone(660, {}), press(700, R).of(kSpace), release(740, R).of(kSpace),
                press(800, T).of(kA), press(850, T).of(kSpace)}}},
    {"a box answered by a click leaves a later Return to the window beneath",
     {boxUp(), {click(700, T), gone(710), press(1300, T)}}},
    {"input to a window other than the box while it is up is that window's",
     {boxUp(), {press(100, T).beneath(), release(150, T).beneath()}}},
    {"without a box every key lands", {{press(100, T), release(150, T), press(200, T).of(kSpace)}}},
};

struct Mode {
    const char* name;
    std::optional<int64_t> offset;  // the window system's clock less the program's; none: no times
};

constexpr int64_t kStart = 50'000;
const Mode kModes[] = {
    {"the window system's times", 1'000'000},
    {"the window system's times wrapping", (int64_t{1} << 32) - 300 - kStart},
    {"no window system's times", std::nullopt},
};

void run(const Case& c, const Mode& mode) {
    BoxInputPolicy policy;
    auto ms = [](int t) { return Ms(kStart + t); };
    auto stampOf = [&](int t) -> std::optional<uint32_t> {
        if (!mode.offset) return std::nullopt;
        return static_cast<uint32_t>(kStart + t + *mode.offset);
    };
    // The window system's own events that come with each step, read at once.
    auto tick = [&](int at) {
        if (mode.offset) policy.timed(*stampOf(at), ms(at));
    };
    int n = 0;
    for (const auto& part : c.parts) {
        for (const Step& s : part) {
            ++n;
            SCOPED_TRACE("step " + std::to_string(n) + " at " + std::to_string(s.at));
            tick(s.at);
            std::optional<bool> stillDown = s.stillDown;
            BoxInputPolicy::Key key{s.code, stampOf(s.given), s.repeat, s.answers};
            if (s.pair && !mode.offset) {
                key.repeat = true;
                stillDown.reset();
            }
            switch (s.kind) {
            case Step::Kind::Comes: policy.comes(s.down); break;
            case Step::Kind::Shown: policy.shown(ms(s.at)); break;
            case Step::Kind::Hidden: policy.hidden(); break;
            case Step::Kind::Got:
                policy.gotKeyboard(s.down, ms(s.at), s.lastInput ? stampOf(*s.lastInput) : std::nullopt);
                break;
            case Step::Kind::Lost: policy.lostKeyboard(); break;
            case Step::Kind::Gone: policy.gone(s.down); break;
            case Step::Kind::Typed:
                if (mode.offset) policy.typed(*stampOf(s.given), ms(s.at));
                break;
            case Step::Kind::Press: EXPECT_EQ(policy.press(key, s.toBox, ms(s.at)), s.expect); break;
            case Step::Kind::Release:
                EXPECT_EQ(policy.release(key, s.toBox, stillDown, ms(s.at)), s.expect);
                break;
            case Step::Kind::Click: EXPECT_EQ(policy.click(stampOf(s.given), s.toBox, ms(s.at)), s.expect); break;
            case Step::Kind::From: {
                const std::optional<Ms> from = policy.takesFrom();
                if (s.from)
                    EXPECT_EQ(from, ms(*s.from));
                else
                    EXPECT_EQ(from, std::nullopt);
                break;
            }
            }
        }
    }
}

bool typesElsewhere(const Case& c) {
    for (const auto& part : c.parts)
        for (const Step& s : part)
            if (s.kind == Step::Kind::Typed) return true;
    return false;
}

TEST(BoxInputPolicyTest, EachRuleAtExactTimes) {
    for (const Mode& mode : kModes) {
        for (const Case& c : kCases) {
            // Off the window system there are no times to judge late input by, and no key presses
            // of other programs' windows.
            if (!mode.offset && (c.needsTimes || typesElsewhere(c))) continue;
            SCOPED_TRACE(std::string(mode.name) + ": " + c.name);
            run(c, mode);
        }
    }
}

// A window system's time far off its clock (a client's event of its own making) moves nothing: input
// given at the window system's time is judged by it, and a made-up time from the far past is early.
TEST(BoxInputPolicyTest, AMadeUpTimeIsEarlyAndLeavesTheClockAsItWas) {
    BoxInputPolicy policy;
    const int64_t offset = 1'000'000;
    auto at = [](int t) { return Ms(kStart + t); };
    auto stamp = [&](int t) { return static_cast<uint32_t>(kStart + t + offset); };
    policy.timed(stamp(-10), at(-10));
    policy.comes(Down{});
    policy.shown(at(0));
    policy.gotKeyboard(Down{}, at(0));
    policy.timed(stamp(600), at(600));
    EXPECT_EQ(policy.press({kReturn, 1u, false, true}, true, at(600)), R);
    EXPECT_EQ(policy.release({kReturn, 2u, false, true}, true, false, at(600)), R);
    EXPECT_EQ(policy.takesFrom(), at(500));
    EXPECT_EQ(policy.press({kReturn, stamp(700), false, true}, true, at(700)), T);
}

}  // namespace
}  // namespace qel::foundation
