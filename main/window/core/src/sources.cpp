/*
 * Gathers the rules for choosing a machine, folder or FTP source: texts and keys for machines,
 * menu states, message box data, and conversion between FTP server folders and tree paths. It also
 * reads the command line into start flags, a machine and a path. Nothing is stored between calls;
 * SameFolder alone may consult the file system.
 */
#include "window/sources.h"

#include "foundation/cmdlineopt.h"
#include "platform/folders.h"
#include "platform/textutil.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace qel::window {

bool IsMachineNo(int32_t n) { return n >= 1 && n <= kMaxMachineNo; }

std::string MachineListText(int32_t mcnNo, const std::string& name) {
    // The width follows the highest machine number: if that has three digits, machine 7 is listed
    // as "007. " and its name, which keeps a sort by text in numeric order.
    const int digits = static_cast<int>(std::to_string(kMaxMachineNo).size());
    std::string number = std::to_string(mcnNo);
    if (static_cast<int>(number.size()) < digits) number.insert(0, digits - number.size(), '0');
    return number + ". " + name;
}

std::string MachineNodeKey(int32_t mcnNo) { return std::to_string(mcnNo) + "/"; }

bool SameFolder(const std::string& a, const std::string& b) {
    // An empty folder equals nothing, not even another empty one.
    if (a.empty() || b.empty()) return false;
    const std::string slashedA = folders::withTrailingSlash(a), slashedB = folders::withTrailingSlash(b);
    // Comparing the texts first lets folders match that do not exist; equivalent is asked only
    // afterwards, and an error there counts as different.
    if (slashedA == slashedB) return true;
    std::error_code ec;
    return std::filesystem::equivalent(slashedA, slashedB, ec) && !ec;
}

int16_t DispONumberType(int32_t digits, int32_t option) {
    if (digits != 8) return 0;
    // Only the lowest bit of option counts: with 8 digits, 3 gives 2 and 4 gives 1.
    return (option & 1) ? 2 : 1;
}

SourceMenus MenusBySourceKind(int32_t sourceKind, bool comboHasSelection) {
    switch (sourceKind) {
    case 1: return {false, true};
    case 2: return {true, true};
    case 3: return {true, false};
    case 4: return {false, false};
    case 5: return {false, true};
    // Only for kind 6 does the result depend on the combo box.
    case 6: return {false, comboHasSelection};
    default: return {false, false};
    }
}

ConfirmBox ConfirmMessageBox(int32_t code) {
    switch (code) {
    case 0: return {362, 377, 32};
    case 1: return {362, 378, 32};
    case 2: return {362, 379, 48};
    case 3: return {367, 372, 64};
    case 4: return {362, 380, 32};
    case 5: return {362, 381, 48};
    case 33: return {7, 395, 64};
    case 34: return {8, 396, 64};
    default: return {362, 446, 0};
    }
}

std::string FtpLoginServerFolder(const std::string& rootDir, const std::string& loginFolder) {
    std::string folder = loginFolder;
    for (char& c : folder)
        if (c == '\\') c = '/';
    // Ends in one slash, and the loop below strips those leading the folder, so "/pub" and "\nc"
    // join to "/pub/nc".
    const std::string base = rootDir == "/" ? "/" : folders::withTrailingSlash(rootDir);
    while (!folder.empty() && folder.front() == '/') folder.erase(0, 1);
    return base + folder;
}

// Inverse direction of FtpLoginServerFolder: root "/pub" and folder "/pub/nc" give "/nc", and the
// root itself gives "/". A folder outside the root keeps its whole path.
std::string FtpFolderBelowRoot(const std::string& rootDir, const std::string& serverFolder) {
    std::string rest = serverFolder;
    if (!rootDir.empty() && rootDir != "/") {
        // The slash at the end keeps "/public" from passing as a folder below "/pub".
        const std::string root = folders::withTrailingSlash(rootDir);
        if (folders::withTrailingSlash(serverFolder) == root)
            rest.clear();
        else if (serverFolder.compare(0, root.size(), root) == 0)
            rest = serverFolder.substr(root.size());
    }
    while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
    return "/" + rest;
}

std::string FtpRootTreePath(const std::string& machineTag, const std::string& folderBelowRoot) {
    std::string rest = folderBelowRoot;
    while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
    // Tag "3" and folder "/nc/" give "3/nc/", with a single slash after the tag.
    return machineTag + "/" + rest;
}

std::string DataServerNodeTag(const std::string& cncFamily) {
    return cncFamily == "KR64e" || cncFamily == "KR8eV" ? "NODE_FIXED_DS_KR64E" : "NODE_FIXED_DS";
}

CommandLineResult ParseCommandLine(const std::string& commandLine, bool apply) {
    CommandLineResult r;
    std::string line = commandLine;
    // Whatever follows the key joins its value: "/OPENCOMM 5" and "/OPENCOMM:5" work too.
    const std::string key = "/OPENCOMM";
    // Overwrites the one character after the first occurrence of the key; a key at the very end
    // has none and is left alone.
    if (const std::size_t at = line.find(key); at != std::string::npos && at + key.size() < line.size())
        line[at + key.size()] = '=';

    foundation::CmdLineOpt opt;
    opt.Initialize();
    opt.Parse(line);
    std::string value;
    // A usage request ends the parsing with ok false, before any start option is read and whatever
    // apply says.
    if (opt.Value("USAGE", value)) {
        r.ok = false;
        r.usage = true;
        return r;
    }
    // With apply false the call only finds out whether usage was asked for.
    if (!apply) return r;
    if (opt.Value("RUN_STANDALONE", value)) r.flags |= kStartFlagsStandalone;
    if (opt.Value("OPENCOMM", value) && !value.empty()) {
        bool good = false;
        const std::size_t comma = value.find(',');
        if (comma == std::string::npos) {
            good = text::parseDecimal(value, r.startMcnNo);
            // A machine without a path gives path 0, which StartPathFor turns into 1.
            if (good) r.startPathNo = 0;
        } else {
            // Both parts must be numbers: "5,2" gives machine 5 and path 2, while "5,x" leaves the
            // start flag unset.
            good = text::parseDecimal(value.substr(0, comma), r.startMcnNo) &&
                   text::parseDecimal(value.substr(comma + 1), r.startPathNo);
            if (good && r.startPathNo > 1) r.multiPathOn = true;
        }
        if (good) r.flags |= kStartFlagOpenComm;
    }
    if (opt.Value("USENCMEMDIR", value)) {
        r.flags |= kStartFlagNcMemDir;
        r.showDebugFrame = true;
    }
    return r;
}

std::string CommandLineUsageText() {
    // Each fixed text is followed by its remark in Japanese.
    static const char* const kLines[] = {
        "NcProg \xe3\x82\xaa\xe3\x83\x97\xe3\x82\xb7\xe3\x83\xa7\xe3\x83\xb3",
        "/OPENCOMM=McnNo,PathNo \xe8\xb5\xb7\xe5\x8b\x95\xe6\x99\x82\xe3\x81\xab\xe9\x80\x9a\xe4\xbf\xa1\xe9\x96\x8b\xe5\xa7\x8b",
        "/USENCMEMDIR           Noxapi1/Ethernet \xe3\x83\x87\xe3\x83\x90\xe3\x83\x83\xe3\x82\xb0\xe7\x94\xa8",
        "/NCCONPRIV_TEST #      NC\xe6\x8e\xa5\xe7\xb6\x9a\xef\xbc\x9a\xe9\x80\x9a\xe4\xbf\xa1\xe6\xa8\xa9\xe5\x88\xb6\xe5\xbe\xa1"
        "\xe3\x80\x81\xe3\x83\x87\xe3\x83\x90\xe3\x83\x83\xe3\x82\xb0\xe7\x94\xa8",
        " 1:Start/Stp MsgBox, 2:StartStop Registry, 3:Power from Registry",
        "/NOHULDA_PWRPOINT_CHK  Hulda F_PWR\xe3\x83\x81\xe3\x82\xa7\xe3\x83\x83\xe3\x82\xaf\xe3\x81\x97\xe3\x81\xaa\xe3\x81\x84",
        "/NONCPRIV              NC\xe6\x8e\xa5\xe7\xb6\x9a\xef\xbc\x9a\xe9\x80\x9a\xe4\xbf\xa1\xe6\xa8\xa9\xe5\x88\xb6\xe5\xbe\xa1"
        "\xe3\x81\x97\xe3\x81\xaa\xe3\x81\x84",
    };
    std::string out;
    // Each line ends in CR LF, the last one included.
    for (const char* l : kLines) out += std::string(l) + "\r\n";
    return out;
}

int32_t StartPathFor(int32_t pathNo, int32_t controlPaths) {
    // A count below 1 is taken as 1 and a large one is cut to kMaxControlPaths. With 2 paths, a
    // request for path 3 falls back to 1 and not to 2.
    const int32_t limit = std::min(std::max(controlPaths, 1), kMaxControlPaths);
    return pathNo >= 1 && pathNo <= limit ? pathNo : 1;
}

}  // namespace qel::window
