// Selection and transfer lists: the main window's selections as plain lists of names with
// a folder flag per entry.
#include "foundation/ncprog.h"

#include "foundation/maincontext.h"
#include "foundation/promptservice.h"
#include "platform/folders.h"

#include <sys/stat.h>

namespace qel::foundation {
namespace {

// Every collector starts this way. An empty view leaves an empty list too: stale entries
// of an earlier selection must not be taken for the current one.
bool startCollecting(const ListViewItems& view, ListBox& box, std::vector<bool>& flags) {
    // One false flag is kept even for an empty list, so the size of flags does not tell the number
    // of entries.
    flags.assign(1, false);
    box.clear();
    return view.count() > 0;
}

// The flag has the same index as the text in the box. The first entry finds its slot already made
// by startCollecting; later ones extend the vector.
void addEntry(ListBox& box, std::vector<bool>& flags, const std::string& text, bool folder) {
    const std::size_t index = static_cast<std::size_t>(box.count());
    box.addItem(text);
    if (flags.size() < index + 1) flags.resize(index + 1, false);
    flags[index] = folder;
}

void setSourceFlag(SessionState& state, int i, const std::vector<bool>& flags) {
    const std::size_t index = static_cast<std::size_t>(i);
    // The vector is cut or extended to end at this entry. Copying from index 0 upwards therefore
    // drops flags left from a longer earlier list.
    state.gSourceListFlags.resize(index + 1, false);
    // An entry without a flag of its own counts as a file.
    state.gSourceListFlags[index] = index < flags.size() && flags[index];
}

}  // namespace

// The target is cleared before the source is read, so the two must be different list boxes.
void modNcProg_CopyListBox(SessionState& state, const ListBox& from, ListBox& to,
                           const std::vector<bool>& flags) {
    to.clear();
    for (int i = 0; i < from.count(); ++i) {
        to.addItem(from.item(i));
        setSourceFlag(state, i, flags);
    }
}

// Order and indexes stay those of the source, so the flags still fit although the texts are
// rebuilt from the prefix and the leaf name.
void modNcProg_CopyListBoxNames(SessionState& state, const ListBox& from, ListBox& to,
                                const std::vector<bool>& flags, const std::string& separator,
                                const std::string& prefix) {
    to.clear();
    for (int i = 0; i < from.count(); ++i) {
        to.addItem(prefix + modNcProg_GetLeafName(from.item(i), separator));
        setSourceFlag(state, i, flags);
    }
}

// Folders are left out. The result is the folder of the last entry taken, which matters where
// entries come from different folders, and is empty if nothing was taken.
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
        // These sources carry the folder in each row, while the others share one folder from the
        // state.
        case kSourceDatabase: folder = view.subItem1(i); break;
        case kSourceFolder: folder = state.gSourceFolder; break;
        case kSourceFtp:
        case kSourceMyComputer: folder = state.gPcFolder; break;
        default: break;
        }
        std::string entry = view.text(i);
        // Adds a slash only where the folder lacks one: "/nc" and "A1" give "/nc/A1". Without a
        // folder the bare name is used.
        if (!folder.empty()) entry = (folder.back() == '/' ? folder : folder + "/") + entry;
        addEntry(box, flags, entry, false);
        lastFolder = folder;
    }
    return lastFolder;
}

// hasFolder is only ever set to true here, so the caller must start it with false.
void modNcProg_CollectSelectionWithFolders(const ListViewItems& view, ListBox& box, std::vector<bool>& flags,
                                           const std::string& prefix, bool& hasFolder) {
    if (!startCollecting(view, box, flags)) return;
    const std::string viewTag = view.viewTag();
    // The separator is the last character of the view's tag. With the tag "/x/" and prefix "/p/",
    // the folder "SUB" is listed as "/p/SUB/".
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
    // The folder is worked out before this test, so the caller gets it even when the view is
    // empty.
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

// ---- Desktop drops ----

namespace {

constexpr int32_t kTextDropSeveralFolders = 751;
constexpr int32_t kTextDropVanished = 752;

}  // namespace

// Accepts a drop only from one parent folder, which the first usable item sets. An item from
// another parent empties the whole list, so that no part of a mixed drop is used. Folders are
// skipped silently unless withFolders is set.
DroppedSource modNcProg_DroppedSource(const std::vector<DroppedFile>& dropped, bool withFolders) {
    DroppedSource out;
    for (const DroppedFile& d : dropped) {
        if (d.Path.empty() || (d.IsFolder && !withFolders)) continue;
        const std::string path = folders::withoutTrailingSlashes(d.Path);
        // A path without a name of its own (the root) is no item either.
        if (path.empty() || path.back() == '/') continue;
        struct stat st;
        // lstat looks at the entry itself, so a symbolic link whose target is gone still counts as
        // present.
        if (::lstat(path.c_str(), &st) != 0) {
            out.vanished.push_back(d.Path);
            continue;
        }
        // The parent keeps its slash: "/a/b/c" gives "/a/b/". A name without a slash gives an
        // empty folder.
        std::string folder =
            path.rfind('/') == std::string::npos ? std::string() : path.substr(0, path.rfind('/') + 1);
        if (out.items.empty()) {
            out.folder = folder;
        } else if (folder != out.folder) {
            out.severalFolders = true;
        }
        out.items.push_back(d);
    }
    if (out.severalFolders) out.items.clear();
    return out;
}

// Returns true once a refusal has been shown, and the caller should then drop the source. Vanished
// paths lead to a refusal only if no item is left; a source with neither items nor vanished paths
// gives false without a box.
bool modNcProg_RefuseDroppedSource(MainContext& ctx, const DroppedSource& source,
                                   const std::string& title) {
    if (source.severalFolders) {
        ctx.prompt.show(Resource2_GetResString(ctx, kTextDropSeveralFolders), title, kPromptCritical);
        return true;
    }
    if (source.items.empty() && !source.vanished.empty()) {
        std::string text = Resource2_GetResString(ctx, kTextDropVanished);
        for (const std::string& path : source.vanished) text += "\r\n" + path;
        ctx.prompt.show(text, title, kPromptWarning);
        return true;
    }
    return false;
}

}  // namespace qel::foundation
