/*
 * Works out which entries of the PC list's context menu, the CNC list's context menu and the
 * communication menu are enabled, together with a few captions. Each pass reads one
 * CommandMenuInputs snapshot and fills a MenuPass, which it returns without touching a widget. The
 * selection sets a first state, then the rules for connection, CNC family and data mode overwrite
 * it, so the order of the steps decides the result. The tests on keys and tags come from the
 * command rules.
 */
#include "window/commandmenus.h"

#include "window/commandrules.h"

#include "foundation/struty.h"

#include <initializer_list>

namespace qel::window {

namespace {

// Compared as exact text, so letter case counts. It is the one family for which connection kind 1
// turns folder transfer on.
constexpr const char* kKr64e = "KR64e";

// Writes straight into the map of the pass it was built on, so it must not outlive that pass. A
// later set for the same item replaces the earlier one.
struct Items {
    std::map<int16_t, bool>& on;
    void set(std::initializer_list<int16_t> items, bool value) {
        for (int16_t i : items) on[i] = value;
    }
    // An item that no rule has set reads as off, and asking does not add it to the map as on[i]
    // would.
    bool get(int16_t i) const {
        auto it = on.find(i);
        return it != on.end() && it->second;
    }
};

bool regularSource(int32_t kind) { return kind == 1 || kind == 2 || kind == 5 || kind == 6; }

std::string createFolderCaption(const TextFn& text) {
    std::string caption = text(577);
    foundation::StrUty_ReplaceSharp(caption, text(578));
    return caption;
}

}  // namespace

// Example: selection 3 on connected machine 7 of another family than KR64e, with connection kind 1
// and source kind 1. Item 0 is first switched on with 4, 5, 8 and 9, then 4 and 5 go off for kind
// 3, and the family rule finally clears item 0.
MenuPass PcContextMenuPass(const CommandMenuInputs& in) {
    MenuPass pass;
    Items it{pass.enabled};
    const int16_t s = in.pcSelection;
    if (s == 0) {
        it.set({0, 4, 5, 8, 9, 11, 12}, false);
        it.set({14}, true);
    } else {
        it.set({0, 4, 5, 8, 9}, true);
        it.set({11}, in.upperDblClick == 1);
        it.set({12}, in.upperDblClick == 2);
        it.set({14}, false);
        if (s == 2) it.set({11, 12}, false);
        if (s == 3) it.set({4, 5, 11, 12}, false);
    }
    it.set({6}, in.pcClipboard);
    if (!in.ncConnected && !in.ftpConnected) it.set({0}, false);
    if (!regularSource(in.sourceKind)) it.set({6, 14}, false);

    // Kind 2 is tested first, so a machine number does not matter there. Otherwise item 0 needs a
    // connected machine and a source kind other than 4.
    if (in.connKind == 2) {
        pass.folderTransfer = true;
    } else if (in.connMcnNo != 0 && in.sourceKind != 4) {
        if (in.cncFamily == kKr64e) {
            pass.folderTransfer = true;
            // KeyLocation also answers DataServer for a machine's own node such as "7/", so item 0
            // is off there too.
            if (KeyLocation(in.ncLocationKey, in.ncKeyFromItem) == NcLocation::DataServer) it.set({0}, false);
        } else if (s == 3) {
            it.set({0}, false);
        }
        // Reaches the KR64e family as well, which outside data mode accepts selection 3.
        if (in.ncDataMode && s == 3) it.set({0}, false);
    } else {
        it.set({0}, false);
    }
    return pass;
}

MenuPass NcContextMenuPass(const CommandMenuInputs& in, const TextFn& text) {
    MenuPass pass;
    Items it{pass.enabled};
    const int16_t v = in.ncSelection;
    const bool m = in.mcdTextArea;
    if (v != 0) {
        it.set({2, 8}, true);
        it.set({9}, !m);
        it.set({14}, false);
    } else {
        it.set({2, 8, 9}, false);
        it.set({14}, !m);
    }

    if (in.connKind == 2) {
        pass.folderTransfer = true;
    } else if (in.connMcnNo != 0) {
        if (in.cncFamily == kKr64e) {
            pass.folderTransfer = true;
            if (KeyLocation(in.ncLocationKey, in.ncKeyFromItem) != NcLocation::Memory) it.set({8, 9, 14}, false);
        } else {
            it.set({9, 14}, false);
        }
        // Must stay behind the family rules: it replaces their value for item 8 with the
        // callback's answer. An empty callback counts as no.
        if (in.ncDataMode) {
            it.set({8}, in.deletableData && in.deletableData() == 1);
            it.set({9, 14}, false);
        }
    }
    pass.createFolderCaption = createFolderCaption(text);
    return pass;
}

// The connection and selection rules come first, then the protocol rules take items away, and the
// path count comes last because it needs the final state of item 26.
MenuPass CommMenuPass(const CommandMenuInputs& in, const TextFn& text) {
    MenuPass pass;
    Items it{pass.enabled};
    const bool conn = in.ncConnected || in.ftpConnected;
    // Kind 2 wins over a machine number. With neither, the text is empty and both protocol
    // branches below are skipped.
    const std::string protocol = in.connKind == 2 ? "FTP" : in.connMcnNo != 0 ? "Marlo1ETHER" : "";
    // Without a connection both selections count as 0, so the later rules cannot react to a
    // selection left in a list.
    const int16_t w = conn ? in.pcSelection : 0;
    const int16_t v = conn ? in.ncSelection : 0;
    const bool m = in.mcdTextArea;
    const bool e = in.specifyEditor;

    if (!conn) {
        it.set({0, 1, 2, 4, 5, 6, 8, 9, 11, 12, 14, 22, 24}, false);
    } else {
        it.set({0}, w != 0);
        it.set({1}, w != 0 && protocol == "Marlo1ETHER");
        // Each branch writes all of 2, 4, 5, 8, 9, 11, 12, 14 and 22, so none of them is missing
        // from the map. Keep that when adding a branch.
        if (m) {
            if (v != 0) {
                it.set({2, 4, 5, 8, 11, 22}, true);
                it.set({12}, e);
                it.set({9, 14}, false);
            } else {
                it.set({2, 4, 5, 8, 9, 11, 12, 14, 22}, false);
            }
        } else if (v != 0) {
            it.set({2, 4, 5, 8, 9}, true);
            it.set({14}, false);
            if (v == 1) {
                it.set({11, 22}, true);
                it.set({12}, e);
            } else {
                it.set({11, 12, 22}, false);
            }
        } else {
            it.set({2, 4, 5, 8, 9, 11, 12, 22}, false);
            it.set({14}, true);
        }
        it.set({6}, in.ncClipboard);
        it.set({24}, true);
    }

    if (in.sourceNo >= 1 && in.sourceNo <= 255) {
        it.set({26}, in.multiPathEnable);
        it.set({28}, in.connButtonsEnabled);
    } else {
        it.set({26, 28}, false);
    }
    it.set({30}, true);
    it.set({1}, false);

    pass.folderTransfer = false;
    const bool kr64e = in.cncFamily == kKr64e;
    if (protocol == "Marlo1ETHER") {
        if (kr64e) {
            pass.folderTransfer = true;
            if (v == 3) it.set({4, 5, 22}, false);
            const NcLocation loc = KeyLocation(in.ncLocationKey, in.ncKeyFromItem);
            if (loc == NcLocation::DataServer) it.set({0, 4, 5, 6, 8, 9, 12, 14}, false);
            else if (loc == NcLocation::DriveFolder) it.set({4, 5, 8, 9, 14}, false);
            if (in.ncDataMode && w == 3) it.set({0}, false);
            it.set({26}, false);
        } else {
            if (w == 3) it.set({0}, false);
            it.set({4, 5, 6, 9, 14}, false);
        }
        if (in.ncDataMode) {
            it.set({8}, in.deletableData && in.deletableData() == 1);
            it.set({9, 14}, false);
        }
    } else if (protocol == "FTP") {
        pass.folderTransfer = true;
        if (v == 3) it.set({4, 5}, false);
        it.set({1, 22, 26}, false);
    }

    // Over connection kind 1 the top of a KR64e memory takes nothing unless the selection there is
    // of another kind than 0 or 1.
    if (it.get(0) && (v == 0 || v == 1) && in.connKind == 1 && kr64e && IsNcMemoryTop(in.ncListTag, in.ncDirChar))
        it.set({0}, false);
    if (it.get(2) && (w == 0 || w == 1) && IsFixedPcNode(in.pcListTag)) it.set({2}, false);

    // Asks for the path count only while item 26 is still on. A count of 1 gives one entry and
    // switches the item off, 12 is cut to 10, and no callback or no answer gives 2 with the item
    // left on.
    if (it.get(26)) {
        std::optional<int32_t> n = in.machinePaths ? in.machinePaths() : std::nullopt;
        int32_t count = 2;
        if (n) {
            count = *n;
            if (count < 2) {
                count = 1;
                it.set({26}, false);
            } else if (count > 10) {
                count = 10;
            }
        }
        pass.pathEntries = count;
    }

    pass.createFolderCaption = createFolderCaption(text);
    pass.startEndCaption = text(conn ? 88 : 87);
    foundation::StrUty_ReplaceSharp(pass.startEndCaption, text(in.connKind == 2 ? 109 : 108));
    return pass;
}

}  // namespace qel::window
