#pragma once
// The last step of every sort of the two file lists: the items whose tag is the one given
// move to the front in a stable pass (folders first after an ascending sort, files first
// after a descending one).
#include <string>
#include <vector>

namespace qel::window {

struct FrontSortMove {
    int from = 0;        // the item's place before the pass
    bool moved = false;  // the pass inserted it anew (its selection does not travel)
};

// The new order of items with these tags: entry i names the item that ends at place i.
std::vector<FrontSortMove> FrontSortOrder(const std::vector<std::string>& tags, const std::string& front);

}  // namespace qel::window
