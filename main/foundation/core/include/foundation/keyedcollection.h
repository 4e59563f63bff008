#pragma once
// A collection of shared items in insertion order with unique keys that compare ignoring
// ASCII letter case.
#include "platform/textutil.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qel::foundation {

template <typename T>
class KeyedCollection {
public:
    bool contains(const std::string& key) const { return index_.count(text::asciiLower(key)) != 0; }

    // False (and nothing added) when the key is taken.
    bool add(std::shared_ptr<T> item, const std::string& key) {
        auto [it, inserted] = index_.emplace(text::asciiLower(key), items_.size());
        if (!inserted) return false;
        items_.push_back(std::move(item));
        return true;
    }

    std::shared_ptr<T> find(const std::string& key) const {
        auto it = index_.find(text::asciiLower(key));
        return it == index_.end() ? nullptr : items_[it->second];
    }

    std::size_t size() const { return items_.size(); }
    const std::vector<std::shared_ptr<T>>& items() const { return items_; }
    void clear() {
        items_.clear();
        index_.clear();
    }

private:
    std::vector<std::shared_ptr<T>> items_;
    std::map<std::string, std::size_t> index_;
};

}  // namespace qel::foundation
