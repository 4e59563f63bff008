#pragma once
// The window's image lists: pictures by key, the folder trees' lists.
#include "trees/ui/cdtree.h"

#include <initializer_list>

namespace qel::window::ui {

using ImageList = trees::ui::ImageList;

// Fills a list with the window's own pictures of keys (":/window/icons/<key>.png").
void LoadImageList(ImageList& list, std::initializer_list<const char*> keys);

}  // namespace qel::window::ui
