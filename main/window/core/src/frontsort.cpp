#include "window/frontsort.h"

namespace qel::window {

std::vector<FrontSortMove> FrontSortOrder(const std::vector<std::string>& tags, const std::string& front) {
    std::vector<FrontSortMove> order;
    order.reserve(tags.size());
    for (int i = 0; i < static_cast<int>(tags.size()); ++i) order.push_back({i, false});
    // Item p with the tag goes to place k when it is not there yet; the rest shift back.
    int k = 0;
    for (int p = 0; p < static_cast<int>(order.size()); ++p) {
        if (tags[static_cast<size_t>(order[static_cast<size_t>(p)].from)] != front) continue;
        if (k < p) {
            FrontSortMove item = order[static_cast<size_t>(p)];
            item.moved = true;
            order.erase(order.begin() + p);
            order.insert(order.begin() + k, item);
        }
        ++k;
    }
    return order;
}

}  // namespace qel::window
