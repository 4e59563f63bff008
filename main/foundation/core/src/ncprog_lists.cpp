// Selection and transfer lists: the main window's selections as plain lists of names with
// a folder flag per entry.
#include "foundation/ncprog.h"

namespace qel::foundation {
namespace {

// Every collector starts this way. An empty view leaves an empty list too: stale entries
// of an earlier selection must not be taken for the current one.
bool startCollecting(const ListViewItems& view, ListBox& box, std::vector<bool>& flags) {
    flags.assign(1, false);
    box.clear();
    return view.count() > 0;
}

void addEntry(ListBox& box, std::vector<bool>& flags, const std::string& text, bool folder) {
    const std::size_t index = static_cast<std::size_t>(box.count());
    box.addItem(text);
    if (flags.size() < index + 1) flags.resize(index + 1, false);
    flags[index] = folder;
}

void setSourceFlag(SessionState& state, int i, const std::vector<bool>& flags) {
    const std::size_t index = static_cast<std::size_t>(i);
    state.gSourceListFlags.resize(index + 1, false);
    state.gSourceListFlags[index] = index < flags.size() && flags[index];
}

}  // namespace

void modNcProg_CopyListBox(SessionState& state, const ListBox& from, ListBox& to,
                           const std::vector<bool>& flags) {
    to.clear();
    for (int i = 0; i < from.count(); ++i) {
        to.addItem(from.item(i));
        setSourceFlag(state, i, flags);
    }
}

void modNcProg_CopyListBoxNames(SessionState& state, const ListBox& from, ListBox& to,
                                const std::vector<bool>& flags, const std::string& separator,
                                const std::string& prefix) {
    to.clear();
    for (int i = 0; i < from.count(); ++i) {
        to.addItem(prefix + modNcProg_GetLeafName(from.item(i), separator));
        setSourceFlag(state, i, flags);
    }
}

std::string modNcProg_CollectPcSelection(const SessionState& state, const ListViewItems& view, ListBox& box,
                                         std::vector<bool>& flags) {
    std::string lastFolder;
    if (!startCollecting(view, box, flags)) return lastFolder;
    for (int i = 0; i < view.count(); ++i) {
        if (!view.selected(i) || view.tag(i) == "DIR") continue;
        std::string folder;
        switch (state.gSourceKind) {
        case kSourceMachine: folder = state.gPcFolder; break;
        case kSourceMachineAdvanced:
        case kSourceDatabase: folder = view.subItem1(i); break;
        case kSourceFolder: folder = state.gSourceFolder; break;
        case kSourceFtp:
        case kSourceMyComputer: folder = state.gPcFolder; break;
        default: break;
        }
        std::string entry = view.text(i);
        if (!folder.empty()) entry = (folder.back() == '/' ? folder : folder + "/") + entry;
        addEntry(box, flags, entry, false);
        lastFolder = folder;
    }
    return lastFolder;
}

void modNcProg_CollectSelectionWithFolders(const ListViewItems& view, ListBox& box, std::vector<bool>& flags,
                                           const std::string& prefix, bool& hasFolder) {
    if (!startCollecting(view, box, flags)) return;
    const std::string viewTag = view.viewTag();
    const std::string separator = viewTag.empty() ? std::string() : viewTag.substr(viewTag.size() - 1);
    for (int i = 0; i < view.count(); ++i) {
        if (!view.selected(i)) continue;
        if (view.tag(i) == "DIR") {
            addEntry(box, flags, prefix + view.text(i) + separator, true);
            hasFolder = true;
        } else {
            addEntry(box, flags, prefix + view.text(i), false);
        }
    }
}

std::string modNcProg_CollectNcSelection(const SessionState& state, const ListViewItems& view, ListBox& box,
                                         std::vector<bool>& flags) {
    std::string folder;
    if (state.gConnKind == 2 || state.gCncFamily == "KR64e") folder = state.gNcCurrentKey;
    if (!folder.empty() && folder.back() != '/') folder += '/';
    if (!startCollecting(view, box, flags)) return folder;
    for (int i = 0; i < view.count(); ++i)
        if (view.selected(i) && view.tag(i) != "DIR") addEntry(box, flags, folder + view.text(i), false);
    return folder;
}

void modNcProg_CollectSelectedFiles(const ListViewItems& view, ListBox& box, std::vector<bool>& flags,
                                    const std::string& prefix) {
    if (!startCollecting(view, box, flags)) return;
    for (int i = 0; i < view.count(); ++i)
        if (view.selected(i) && view.tag(i) != "DIR") addEntry(box, flags, prefix + view.text(i), false);
}

}  // namespace qel::foundation
