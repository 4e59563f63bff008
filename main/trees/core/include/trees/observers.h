#pragma once
// The owners of a source or a tree: every registered observer gets every event, in order of
// registration, synchronously. One that leaves during an event gets no more.
#include <algorithm>
#include <vector>

namespace qel::trees {

template <typename Observer>
class ObserverList {
public:
    void add(Observer* observer) {
        if (observer && std::find(list_.begin(), list_.end(), observer) == list_.end()) list_.push_back(observer);
    }
    void remove(Observer* observer) { list_.erase(std::remove(list_.begin(), list_.end(), observer), list_.end()); }
    bool empty() const { return list_.empty(); }

    template <typename Event>
    void raise(Event&& event) {
        const std::vector<Observer*> targets = list_;
        for (Observer* o : targets)
            if (std::find(list_.begin(), list_.end(), o) != list_.end()) event(*o);
    }

private:
    std::vector<Observer*> list_;
};

}  // namespace qel::trees
