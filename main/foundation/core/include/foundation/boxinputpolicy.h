#pragma once
// What a box takes of the user's input, and what the windows beneath it take right after it. Fed
// the events in the order the program receives them, each with the program's steady time and, where
// the window system timed it, the window system's time (milliseconds that wrap); it answers take or
// refuse, and when the box takes input. It knows no window system: an adapter feeds it and carries
// out what it answers.
//
// A box takes no key or click until it has shown for a moment, and had the keyboard for a moment
// since it last got it. Typing that was going on as it came (for a window of this program or of
// another one) and goes on into it answers nothing until it pauses for a moment; presses that begin
// after it came put nothing off, so the first one after its moment answers it. A key down as it came,
// or pressed before it took input, does nothing in it (its repeats and release neither) until it is
// let go. Once it has gone, the keys down then act nowhere until let go, and further presses of the
// keys that answer boxes or press buttons act nowhere until the typing pauses or another key is
// typed; other keys land.
//
// Input is judged by when it was given: by the window system's time where it gave one, never by
// when the program read it, so input that waited behind a busy program is as early as it was.
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>

namespace qel::foundation {

class BoxInputPolicy {
public:
    using Ms = std::chrono::milliseconds;  // the program's steady clock
    // How long a box shows, and has the keyboard, before it takes input; how long the typing
    // pauses before a key counts as new.
    static constexpr Ms kMoment{500};
    // Presses kept to tell the typing's runs by.
    static constexpr std::size_t kPressesKept = 256;

    enum class Verdict { Take, Refuse };
    // The keys the window system holds down; none known where it does not tell.
    using KeysDown = std::optional<std::set<uint32_t>>;

    struct Key {
        uint32_t code = 0;              // the window system's key code; 0 where it gave none
        std::optional<uint32_t> stamp;  // the window system's time of it
        bool repeat = false;            // told as a held key's repeat
        bool answers = false;           // Return, Enter, Space or Escape: a key that answers a box
    };

    // Any event the window system timed, read now: what its clock says at the program's.
    void timed(uint32_t stamp, Ms now);
    // A key pressed anywhere the window system tells of (another program's window too).
    void typed(uint32_t stamp, Ms now);

    // A box comes (before it shows), with the keys down then.
    void comes(const KeysDown& down);
    void shown(Ms now);
    void hidden();
    // lastInput: the window system's time of the last input it gave before it gave the box the
    // keyboard (input the program reads later, timed then, was given before: it changes nothing).
    void gotKeyboard(const KeysDown& down, Ms now, std::optional<uint32_t> lastInput = std::nullopt);
    void lostKeyboard();
    // The box has gone (answered, or taken away), with the keys down then.
    void gone(const KeysDown& down);

    // Input to the box while one is up (toBox), else to a window beneath it.
    Verdict press(const Key& key, bool toBox, Ms now);
    // stillDown: whether the window system still has the key down (a repeat's release where it
    // does); unknown counts as let go.
    Verdict release(const Key& key, bool toBox, std::optional<bool> stillDown, Ms now);
    Verdict click(std::optional<uint32_t> stamp, bool toBox, Ms now);

    bool boxUp() const { return up_; }
    // Whether the key's release matters: a key held, or pressed where it was taken.
    bool holds(uint32_t code) const { return held_.contains(code) || down_.contains(code); }
    // While a box shows: when it takes input, unless more is typed (at or before now: it does now).
    std::optional<Ms> takesFrom() const;

private:
    // The input's time: the window system's, unwrapped, where it gave one; else the window
    // system's at the latest the program can tell for now.
    int64_t inputTime(const std::optional<uint32_t>& stamp, Ms now);
    int64_t unwrap(uint32_t stamp);
    // The window system's time at the program's time t, as late as the program can prove.
    int64_t systemAt(Ms t) const { return t.count() + offset_.value_or(0); }
    Ms programAt(int64_t t) const { return Ms(t - offset_.value_or(0)); }
    void pressed(int64_t t);
    // When the run of presses with t began: presses each less than a moment after the one before.
    int64_t runStart(int64_t t) const;
    std::optional<int64_t> pressBefore(int64_t t) const;
    bool repeats(const Key& key, int64_t t) const;
    std::optional<Ms> armedAt() const;
    Verdict boxPress(const Key& key, int64_t t, Ms now);
    bool beforeKeyboard(const Key& key, int64_t t) const;
    Verdict beneathPress(const Key& key, int64_t t);

    // The window system's clock.
    std::optional<uint32_t> lastStamp_;
    int64_t lastTime_ = 0;
    std::optional<int64_t> offset_;  // the largest of its times less the program's at their reading
    std::set<int64_t> presses_;      // the latest presses, by input time

    // The box.
    bool up_ = false;
    bool shows_ = false;
    bool hasKeyboard_ = false;
    std::optional<Ms> shownAt_, keyboardAt_;
    std::optional<int64_t> keyboardAfter_;  // input timed up to then was given before the keyboard came
    std::set<uint32_t> held_;  // act nowhere until let go
    std::set<uint32_t> down_;  // pressed where they were taken, not let go since
    std::map<uint32_t, int64_t> released_;  // each key's last release, by input time
    // After it: answering keys act nowhere until the typing pauses or another key is typed.
    bool quiet_ = false;
};

}  // namespace qel::foundation
