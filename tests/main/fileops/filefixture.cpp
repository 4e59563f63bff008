/*
 * Drives the file dialog's core without a real window while its file operations reach the disk. A
 * test fills the session, the PC side and the list, calls load, acts on the core and then reads
 * back the view, the boxes and the files below the work folder. A path registered in FaultyFs
 * fails with the chosen error instead of reaching the real call.
 */
#include "filefixture.h"

#include "testsupport/testenv.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <unistd.h>

namespace qel::fileops::test {

namespace stdfs = std::filesystem;
using foundation::LayoutKind;

// Gives the controls their layout items up front, because setCaption, item and fake dereference
// the item without a check.
FakeFileView::FakeFileView() {
    const std::pair<FileControl, LayoutKind> kinds[] = {
        {FileControl::form, LayoutKind::Other},
        {FileControl::lblSource, LayoutKind::Label},
        {FileControl::lblSourcePath, LayoutKind::Label},
        {FileControl::lstSource, LayoutKind::ListBox},
        {FileControl::txtSource, LayoutKind::TextBox},
        {FileControl::lblDestination, LayoutKind::Label},
        {FileControl::txtDestination, LayoutKind::TextBox},
        {FileControl::lblDestinationPath, LayoutKind::Label},
        {FileControl::fraOption, LayoutKind::Other},
        {FileControl::cmdOK, LayoutKind::CommandButton},
        {FileControl::cmdCAN, LayoutKind::CommandButton},
        {FileControl::sbarFile, LayoutKind::Other},
    };
    for (const auto& [c, k] : kinds) controls[c].item = std::make_unique<FakeItem>(k);
    for (int i = 0; i < 3; ++i) controls[optOption(i)].item = std::make_unique<FakeItem>(LayoutKind::OptionButton);
}

int FaultyFs::rename(const std::string& from, const std::string& to) {
    // The match is on the exact destination string, and the real rename is skipped, so both files
    // stay as they were.
    if (auto it = failRenameTo.find(to); it != failRenameTo.end()) return it->second;
    return PcFs::rename(from, to);
}

int FaultyFs::renameNoReplace(const std::string& from, const std::string& to) {
    // Runs before the failure lookup and the real call, so a file created by the hook is already
    // there when the rename is tried.
    if (beforeNoReplaceRename) beforeNoReplaceRename(to);
    if (auto it = failRenameTo.find(to); it != failRenameTo.end()) return it->second;
    return PcFs::renameNoReplace(from, to);
}

int FaultyFs::unlink(const std::string& path) {
    if (auto it = failUnlink.find(path); it != failUnlink.end()) return it->second;
    return PcFs::unlink(path);
}

int FaultyFs::mkdir(const std::string& path) {
    if (auto it = failMkdir.find(path); it != failMkdir.end()) return it->second;
    return PcFs::mkdir(path);
}

// Leaves a half-written target and then reports EIO: of the 12 bytes "data of a.nc", 6 reach fd.
int FaultyFs::copyContents(const std::string& from, int fd) {
    if (failCopyMidway.count(from) == 0) return PcFs::copyContents(from, fd);
    const std::string data = qel::test::readFile(from);
    const std::string half = data.substr(0, data.size() / 2);
    if (::write(fd, half.data(), half.size()) < 0) return errno;
    return EIO;
}

void FileTest::SetUp() {
    CommTest::SetUp();
    pc = work() + "/pc/";
    dst = work() + "/dst/";
    qel::test::makeDirs(pc);
    qel::test::makeDirs(dst);
    session.gSourceKind = foundation::kSourceMyComputer;
    session.gPcFolder = pc;
    session.gRunguardIni = work() + "/app/TarnProject/Varda/Data/Runguard.ini";
    mainWindow.pcList.tagText = pc;
}

void FileTest::TearDown() {
    // The core was built on *view, so it is destroyed first.
    core.reset();
    view.reset();
    CommTest::TearDown();
}

// Replaces the view and the core, so references kept from an earlier load are no longer valid.
FrmFileCore& FileTest::load(int16_t opCode) {
    session.gPcOpCode = opCode;
    view = std::make_unique<FakeFileView>();
    core = std::make_unique<FrmFileCore>(FrmFileEnv{*ctx, session, mainWindow, pcSide, fs, pump, overwrite}, *view);
    core->Form_Load();
    // Form_Load can refuse and unload, and the window then counts as not shown.
    view->shown = !core->unloaded();
    return *core;
}

void FileTest::listFolder(const std::string& folder, const std::vector<std::string>& selected) {
    mainWindow.pcList.items.clear();
    mainWindow.pcList.tagText = folder;
    for (const std::string& n : selected) {
        // "sub/" becomes the item "sub" with "DIR" beside it. The empty test comes first because
        // back() needs a character.
        const bool isFolder = !n.empty() && n.back() == '/';
        mainWindow.pcList.items.push_back({isFolder ? n.substr(0, n.size() - 1) : n, isFolder ? "DIR" : "", true, ""});
    }
}

void FileTest::file(const std::string& path, const std::string& contents) {
    qel::test::makeDirs(stdfs::path(path).parent_path().string());
    qel::test::writeFile(path, contents);
}

std::string FileTest::read(const std::string& path) const { return qel::test::readFile(path); }

bool FileTest::exists(const std::string& path) const { return qel::test::fileExists(path); }

std::vector<std::string> FileTest::boxTexts() const {
    std::vector<std::string> out;
    for (const auto& r : prompt.requests()) out.push_back(r.text);
    return out;
}

std::vector<std::string> FileTest::boxTitles() const {
    std::vector<std::string> out;
    for (const auto& r : prompt.requests()) out.push_back(r.title);
    return out;
}

std::vector<std::string> FileTest::entries(const std::string& folder) const {
    std::vector<std::string> out;
    for (const auto& e : stdfs::directory_iterator(folder)) out.push_back(e.path().filename().string());
    // The iterator gives no fixed order, so sorting makes the result comparable with a literal
    // list.
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace qel::fileops::test
