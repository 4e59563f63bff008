#include "foundation/boxinputpolicy.h"

#include <algorithm>
#include <iterator>

namespace qel::foundation {

using Verdict = BoxInputPolicy::Verdict;

int64_t BoxInputPolicy::unwrap(uint32_t stamp) {
    if (!lastStamp_) return stamp;
    return lastTime_ + static_cast<int32_t>(stamp - *lastStamp_);
}

void BoxInputPolicy::timed(uint32_t stamp, Ms now) {
    const int64_t t = unwrap(stamp);
    if (!lastStamp_ || t > lastTime_) {
        lastStamp_ = stamp;
        lastTime_ = t;
    }
    // Each of its events came before the program read it: its clock is at least this far ahead.
    const int64_t offset = t - now.count();
    if (!offset_ || offset > *offset_) offset_ = offset;
}

int64_t BoxInputPolicy::inputTime(const std::optional<uint32_t>& stamp, Ms now) {
    // A time is of use only once the window system's clock is known.
    if (stamp && offset_) return unwrap(*stamp);
    return systemAt(now);
}

void BoxInputPolicy::pressed(int64_t t) {
    presses_.insert(t);
    while (presses_.size() > kPressesKept) presses_.erase(presses_.begin());
}

void BoxInputPolicy::typed(uint32_t stamp, Ms now) { pressed(inputTime(stamp, now)); }

std::optional<int64_t> BoxInputPolicy::pressBefore(int64_t t) const {
    auto it = presses_.lower_bound(t);
    if (it == presses_.begin()) return std::nullopt;
    return *std::prev(it);
}

int64_t BoxInputPolicy::runStart(int64_t t) const {
    for (auto before = pressBefore(t); before && t - *before < kMoment.count(); before = pressBefore(t)) t = *before;
    return t;
}

// A held key's repeat: told so, or a press at the very time of the key's release (the window system
// repeats a key as a release and a press of one time). Without its times a release and a press of
// one moment are nothing alike.
bool BoxInputPolicy::repeats(const Key& key, int64_t t) const {
    if (key.repeat) return true;
    const auto released = released_.find(key.code);
    return key.stamp && offset_ && released != released_.end() && released->second == t;
}

std::optional<BoxInputPolicy::Ms> BoxInputPolicy::armedAt() const {
    if (!up_ || !shows_ || !shownAt_) return std::nullopt;
    const Ms came = keyboardAt_ ? std::max(*shownAt_, *keyboardAt_) : *shownAt_;
    return came + kMoment;
}

std::optional<BoxInputPolicy::Ms> BoxInputPolicy::takesFrom() const {
    const std::optional<Ms> armed = armedAt();
    if (!armed || presses_.empty()) return armed;
    // Typing under way as it came: a moment after its last press, should that be the last.
    const int64_t last = *presses_.rbegin();
    if (runStart(last) < systemAt(*armed - kMoment)) return std::max(*armed, programAt(last + kMoment.count()));
    return armed;
}

void BoxInputPolicy::comes(const KeysDown& down) {
    up_ = true;
    shows_ = false;
    hasKeyboard_ = false;
    shownAt_.reset();
    keyboardAt_.reset();
    keyboardAfter_.reset();
    quiet_ = false;
    if (down) {
        held_ = *down;
    } else {
        held_.insert(down_.begin(), down_.end());
    }
    down_.clear();
}

void BoxInputPolicy::shown(Ms now) {
    if (!up_ || shows_) return;
    shows_ = true;
    shownAt_ = now;
}

void BoxInputPolicy::hidden() { shows_ = false; }

void BoxInputPolicy::gotKeyboard(const KeysDown& down, Ms now, std::optional<uint32_t> lastInput) {
    if (!up_) return;
    if (!hasKeyboard_) {
        hasKeyboard_ = true;
        keyboardAt_ = now;
        keyboardAfter_.reset();
        if (lastInput && offset_) keyboardAfter_ = unwrap(*lastInput);
    }
    // What was let go while another window had the keyboard was let go for the box too.
    if (!down) return;
    std::erase_if(held_, [&](uint32_t code) { return !down->contains(code); });
    std::erase_if(down_, [&](uint32_t code) { return !down->contains(code); });
}

void BoxInputPolicy::lostKeyboard() { hasKeyboard_ = false; }

void BoxInputPolicy::gone(const KeysDown& down) {
    if (!up_) return;
    up_ = false;
    shows_ = false;
    quiet_ = true;
    held_.insert(down_.begin(), down_.end());
    if (down) held_.insert(down->begin(), down->end());
    down_.clear();
}

// Input the window system gave before it gave the box the keyboard, read since: what the keys
// held then was told as the keyboard came, and this changes nothing of it.
bool BoxInputPolicy::beforeKeyboard(const Key& key, int64_t t) const {
    return key.stamp && offset_ && keyboardAfter_ && t <= *keyboardAfter_;
}

Verdict BoxInputPolicy::boxPress(const Key& key, int64_t t, Ms now) {
    if (beforeKeyboard(key, t)) return Verdict::Refuse;
    if (held_.contains(key.code)) return Verdict::Refuse;
    if (repeats(key, t)) {
        if (down_.contains(key.code)) return Verdict::Take;
        held_.insert(key.code);
        return Verdict::Refuse;
    }
    const std::optional<Ms> armed = armedAt();
    const bool early = !armed || now < *armed || t < systemAt(*armed);
    const bool through = armed && runStart(t) < systemAt(*armed - kMoment);
    if (early || through) {
        held_.insert(key.code);
        return Verdict::Refuse;
    }
    down_.insert(key.code);
    return Verdict::Take;
}

Verdict BoxInputPolicy::beneathPress(const Key& key, int64_t t) {
    if (held_.contains(key.code)) {
        if (repeats(key, t)) return Verdict::Refuse;
        // A press of its own: it was let go where the program did not see it.
        held_.erase(key.code);
    }
    if (quiet_) {
        const std::optional<int64_t> before = pressBefore(t);
        const bool paused = !before || t - *before >= kMoment.count();
        if (!paused && key.answers) {
            held_.insert(key.code);
            return Verdict::Refuse;
        }
        quiet_ = false;
    }
    return Verdict::Take;
}

Verdict BoxInputPolicy::press(const Key& key, bool toBox, Ms now) {
    const int64_t t = inputTime(key.stamp, now);
    pressed(t);
    if (up_ && toBox) return boxPress(key, t, now);
    if (up_) return Verdict::Take;
    return beneathPress(key, t);
}

Verdict BoxInputPolicy::release(const Key& key, bool toBox, std::optional<bool> stillDown, Ms now) {
    const int64_t t = inputTime(key.stamp, now);
    if (up_ && toBox && beforeKeyboard(key, t)) return Verdict::Refuse;
    if (key.stamp) released_[key.code] = t;
    const bool letGo = !key.repeat && !stillDown.value_or(false);
    if (held_.contains(key.code)) {
        if (letGo) held_.erase(key.code);
        return Verdict::Refuse;
    }
    if (!up_ || !toBox) return Verdict::Take;
    if (!down_.contains(key.code)) return Verdict::Refuse;
    if (letGo) down_.erase(key.code);
    return Verdict::Take;
}

Verdict BoxInputPolicy::click(std::optional<uint32_t> stamp, bool toBox, Ms now) {
    if (!up_ || !toBox) return Verdict::Take;
    const int64_t t = inputTime(stamp, now);
    const std::optional<Ms> armed = armedAt();
    return armed && now >= *armed && t >= systemAt(*armed) ? Verdict::Take : Verdict::Refuse;
}

}  // namespace qel::foundation
