// Backup and restore of the data folders, the component version list, the about box and
// the system's name.
#include "window.h"

#include "conftool/bkuprstr.h"
#include "conftool/entrychecks.h"
#include "conftool/fileutil.h"
#include "conftool/osversioninfo.h"
#include "conftool/versionlist.h"
#include "conftool/ui/frmabout.h"
#include "conftool/ui/frmarchivefile.h"
#include "conftool/ui/frmbkuprstr.h"

#include "foundation/fmterrmsg.h"
#include "foundation/ui/qtlayout.h"
#include "platform/profile.h"
#include "tar32v/tar32v.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <sys/mount.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace qel::conftool::test {
namespace {

namespace fs = std::filesystem;
using namespace foundation;
using qel::test::readFile;
using qel::test::writeFile;

// Answers the program's file dialogs from a queue. Saving and opening draw on the same queue, so a
// test lists its answers in the order the questions will come.
class ScriptedChooser : public FileChooser {
public:
    bool chooseSave(std::string& path) override { return next(path); }
    bool chooseOpen(std::string& path) override { return next(path); }
    std::deque<std::string> answers;  // "" cancels
    int asked = 0;

private:
    // An exhausted queue counts as a cancel and leaves path as it was. An empty answer is a cancel
    // too, but it is taken off the queue and stored in path first.
    bool next(std::string& path) {
        ++asked;
        if (answers.empty()) return false;
        path = answers.front();
        answers.pop_front();
        return !path.empty();
    }
};

// An archive that cannot be listed gives an empty vector, just like one without entries. A check
// that some name is absent therefore means something only beside a check for a name that must be
// there.
std::vector<std::string> entriesOf(const std::string& arc) {
    TarvCtrl t;
    t.mInitialize();
    t.pOutBufSize(65536);
    std::vector<std::string> info, names;
    if (t.mList(info, arc) != 0) return names;
    // Each listed line carries five characters before the entry's name. Lines of five characters
    // or fewer are dropped, so no empty name gets into the result.
    for (const auto& l : info)
        if (l.size() > 5) names.push_back(l.substr(5));
    return names;
}

bool has(const std::vector<std::string>& v, const std::string& s) { return std::find(v.begin(), v.end(), s) != v.end(); }

// GNU tar with the given arguments under a locale: its exit code.
int gnuTar(const std::vector<std::string>& args, const std::string& locale = "C") {
    // The first element is the program's own path, as argv[0] requires. The locale goes in as
    // LC_ALL because that variable overrides LANG and the other LC_ variables the child inherits.
    std::vector<std::string> argv{"/bin/tar"};
    argv.insert(argv.end(), args.begin(), args.end());
    return qel::test::waitExit(qel::test::spawn(argv, {{"LC_ALL", locale}}));
}

// Gives each test a started program, a scripted chooser and a BkupRstr working on both. Tests
// queue the chooser's answers and the prompt's answers first, then call the command, since both
// are used up while the command runs.
class BackupTest : public ConfWindowTest {
protected:
    void SetUp() override {
        ConfWindowTest::SetUp();
        configure("[McnDisplay_001]\nStartupPcFolder=" + work() + "\n");
        fs::create_directories(dataFolder + "/Temp");
        writeFile(dataFolder + "/Temp/scratch.txt", "t");
        writeFile(appFolder + "/Log/QelMain.txt", "main log");
        // An earlier kept configuration. With it the tests can see that a backup leaves Bkup out,
        // and that a failed restore adds no folder beside this one.
        fs::create_directories(dataFolder + "/Setting/Bkup/2020_01_01-00_00_00");
        writeFile(dataFolder + "/Setting/Bkup/2020_01_01-00_00_00/QelConfig.txt", "old");
        outside = root() + "/outside";
        fs::create_directories(outside);
        // BkupRstr is built on *ctx, so the program has to be started first. If this assertion
        // fails, gtest skips the test body but still runs TearDown, where resetting an empty logic
        // does nothing.
        ASSERT_TRUE(start());
        logic = std::make_unique<BkupRstr>(*ctx, chooser);
        // Reading the boxes also empties the list, so whatever the start showed is dropped here
        // and a test can compare the full list with what its own steps caused.
        boxes();
    }
    void TearDown() override {
        // logic refers to the context the base class provides, so it is released before the base
        // class takes its state down.
        logic.reset();
        ConfWindowTest::TearDown();
    }

    // A backup archive whose configuration file has the text given (or none).
    std::string makeArchive(const std::string& name, const std::string* config) {
        // The source folder carries the archive's name, so several archives made in one test do
        // not mix their files.
        const std::string src = root() + "/src-" + name;
        fs::create_directories(src + "/BkupRstr/Setting");
        fs::create_directories(src + "/BkupRstr/Log");
        writeFile(src + "/BkupRstr/Log/QelMain.txt", "log");
        // With a null config the Setting folder is still packed but stays empty, which gives a
        // readable archive that lacks just the configuration entry.
        if (config) writeFile(src + "/BkupRstr/Setting/QelConfig.txt", *config);
        TarvCtrl t;
        t.mInitialize();
        t.pOutBufSize(1024);
        std::vector<std::string> info;
        const std::string arc = outside + "/" + name + ".sca";
        // A non-fatal check, because gtest's fatal assertions need a function that returns void.
        // The path is returned even if packing failed.
        EXPECT_EQ(t.mCreateEx(info, arc, src + "/BkupRstr"), 0);
        return arc;
    }

    // The default 1.1 is older than the 1.5 a restore ends with, so it exercises the upgrade;
    // tests about other matters pass 1.5. McnName=Restored is the mark by which tests recognise
    // that this text reached the configuration.
    std::string oldConfig(const std::string& version = "1.1") const {
        return "[Install]\nConfVersion=" + version + "\nAppVersion=1.3.0.0\nAppFolder=" + appFolder +
               "\nLanguage=1041\n[Config]\nMaxConfMcn=10\n[CncTypes]\nCounts=2\n000=Other@OTHER@OTHER\n"
               "001=Series 46e@KR46e@46\n[McnInfo_001]\nMcnName=Restored\n";
    }

    // tm counts years from 1900 and months from 0, so 124 and 2 mean March 2024. The folder a
    // restore keeps is then named 2024_03_05-14_07_09.
    static std::tm fixedTime() {
        std::tm t{};
        t.tm_year = 124;
        t.tm_mon = 2;
        t.tm_mday = 5;
        t.tm_hour = 14;
        t.tm_min = 7;
        t.tm_sec = 9;
        return t;
    }

    std::string outside;
    // Declared before logic, which is constructed with it, so that it is destroyed after logic.
    ScriptedChooser chooser;
    std::unique_ptr<BkupRstr> logic;
};

// A refused place brings a box and then the file question again, until a place is accepted or the
// choice is cancelled. Each case therefore compares the whole list of boxes, not just the last
// one.
TEST_F(BackupTest, BackupRefusesPlacesInsideTheFoldersItPacks) {
    fs::create_directories(root() + "/appdata/Varda/Qelport2");
    // The path through this link reads as if it lay in the outside folder, but it leads into
    // Setting. It is refused only if the check follows links instead of comparing the text of the
    // path.
    fs::create_symlink(dataFolder + "/Setting", outside + "/via-link");
    struct Case {
        std::string path;
        std::vector<std::string> boxes;  // before the question
    };
    const std::string c = dataFolder + "/", a = appFolder + "/";
    const std::vector<Case> cases = {
        {dataFolder + "/Setting/b.sca", {t(155) + "\r\n" + c}},
        {appFolder + "/b.sca", {t(155) + "\r\n" + a}},
        {outside + "/via-link/b.sca", {t(155) + "\r\n" + c}},
    };
    for (const Case& k : cases) {
        // The empty second answer cancels when the program asks again after the refusal. The start
        // question must not be among the boxes, as no place was accepted.
        chooser.answers = {k.path, ""};
        logic->cmdBackup_Click();
        EXPECT_EQ(boxes(), k.boxes) << k.path;
    }
    // Inside both: two boxes. A sibling of the data folder is accepted.
    ctx->gAppFolder = dataFolder + "/App";
    // The application folder now lies inside the data folder, so the first answer breaks both
    // rules and gets one box for each, the data folder's first. The second answer ends the asking
    // and leads on to the start question.
    chooser.answers = {dataFolder + "/App/b.sca", root() + "/appdata/Varda/Qelport2/b.sca"};
    prompt.answer(kResultCancel);
    logic->cmdBackup_Click();
    EXPECT_EQ(boxes(),
              (std::vector<std::string>{t(155) + "\r\n" + c, t(155) + "\r\n" + dataFolder + "/App/",
                                        "Do you want to start Backup?"}));
    // Cancel at the question writes nothing.
    EXPECT_FALSE(qel::test::fileExists(dataFolder + "/BkupRstr"));
    EXPECT_FALSE(qel::test::fileExists(root() + "/appdata/Varda/Qelport2/b.sca"));
}

TEST_F(BackupTest, BackupPacksTheFoldersAndEmptiesTheStagingAfter) {
    const std::string arc = outside + "/backup.sca";
    chooser.answers = {arc};
    prompt.answer(kResultOk);
    logic->cmdBackup_Click();
    // Text 157 is the box of a finished backup. It is compared with the last box because the start
    // question comes before it.
    EXPECT_EQ(boxes().back(), t(157));
    auto names = entriesOf(arc);
    for (const char* e : {"BkupRstr/Setting/QelConfig.txt", "BkupRstr/Temp/scratch.txt", "BkupRstr/Language/QelConf.exe_1033.ini",
                          "BkupRstr/Log/QelMain.txt", "BkupRstr/Log/QelConf.txt"})
        EXPECT_TRUE(has(names, e)) << e;
    // The slash matters in the search for "Bkup/": each entry begins with "BkupRstr/", which
    // contains "Bkup" but not "Bkup/", so only the folder of kept configurations would match.
    // NoxLib must be missing because its log folder does not exist yet.
    for (const auto& n : names) {
        EXPECT_EQ(n.find("Bkup/"), std::string::npos) << n;
        EXPECT_EQ(n.find("NoxLib"), std::string::npos) << n;
    }
    // Every staging folder was this run's: none is left.
    EXPECT_FALSE(qel::test::fileExists(dataFolder + "/BkupRstr"));

    // With the CNC library's log folder, its files come along; a stale staging file does not.
    // The folders that were there before stay (emptied), the ones the run made go.
    fs::create_directories(appData() + "/Varda/noxlib");
    writeFile(appData() + "/Varda/noxlib/noxlib.log", "ring");
    fs::create_directories(dataFolder + "/BkupRstr/Temp");
    writeFile(dataFolder + "/BkupRstr/Temp/stale.txt", "from a failed run");
    // The same archive path is used again, so the lists checked below also show that the earlier
    // archive was replaced.
    chooser.answers = {arc};
    prompt.answer(kResultOk);
    logic->cmdBackup_Click();
    EXPECT_EQ(boxes().back(), t(157));
    names = entriesOf(arc);
    EXPECT_TRUE(has(names, "BkupRstr/NoxLib/noxlib.log"));
    EXPECT_FALSE(has(names, "BkupRstr/Temp/stale.txt"));
    EXPECT_TRUE(fs::is_directory(dataFolder + "/BkupRstr/Temp"));
    EXPECT_TRUE(fs::is_empty(dataFolder + "/BkupRstr/Temp"));
    for (const char* sub : {"Setting", "Language", "Log", "NoxLib"})
        EXPECT_FALSE(qel::test::fileExists(dataFolder + "/BkupRstr/" + sub)) << sub;

    // A link in a staging folder's place leads to the user's files: none of them goes, and
    // nothing is copied through it.
    fs::create_directories(outside + "/mine");
    writeFile(outside + "/mine/keep.txt", "the user's");
    fs::create_directory_symlink(outside + "/mine", dataFolder + "/BkupRstr/Setting");
    chooser.answers = {arc};
    prompt.answer(kResultOk);
    logic->cmdBackup_Click();
    // What the box says is left open here; what counts is that the backup does not report success
    // and that the folder behind the link is untouched.
    EXPECT_NE(boxes().back(), t(157));
    EXPECT_EQ(readFile(outside + "/mine/keep.txt"), "the user's");
    EXPECT_FALSE(qel::test::fileExists(outside + "/mine/QelConfig.txt"));

    // A failed pack leaves nothing of its run either.
    fs::remove_all(dataFolder + "/BkupRstr");
    // The archive's folder does not exist, so the archive cannot be created. The staging folders
    // were removed just before, so whatever is found there afterwards would come from this run.
    chooser.answers = {outside + "/missing-folder/backup.sca"};
    prompt.answer(kResultOk);
    logic->cmdBackup_Click();
    EXPECT_NE(boxes().back(), t(157));
    EXPECT_FALSE(qel::test::fileExists(dataFolder + "/BkupRstr"));
}

TEST_F(BackupTest, RestoreKeepsTheOldFileUpgradesAndResetsTheLanguage) {
    const std::string before = configText();
    const std::string restoredText = oldConfig();
    const std::string arc = makeArchive("good", &restoredText);
    // With the clock fixed, the name of the kept folder is known in advance and both restores of
    // the loop fall into the same second.
    logic->clock = fixedTime;
    for (const char* lang : {"ja_JP.UTF-8", "C"}) {
        SCOPED_TRACE(lang);
        // LC_ALL and LC_MESSAGES take precedence over LANG, so both are unset; otherwise the
        // environment of the test run could decide the language.
        qel::test::ScopedEnv lcAll("LC_ALL", std::nullopt), lcMessages("LC_MESSAGES", std::nullopt), langVar("LANG", lang);
        chooser.answers = {arc};
        prompt.answer(kResultOk);
        EXPECT_TRUE(logic->cmdRestore_Click());
        EXPECT_EQ(boxes().back(), t(158));
        profile::clearCache();
        const std::string now = configText();
        EXPECT_NE(now.find("McnName=Restored"), std::string::npos);
        EXPECT_NE(now.find("ConfVersion=1.5"), std::string::npos);
        // The archive says 1041 in both passes. Under "C" the expected 1033 shows that the
        // language comes from the environment and not from the restored file.
        EXPECT_NE(now.find(std::string("Language=") + (std::strcmp(lang, "C") == 0 ? "1033" : "1041")),
                  std::string::npos);
    }
    // The first restore kept the configuration before it; the second in the same second
    // has a folder of its own.
    EXPECT_EQ(readFile(dataFolder + "/Setting/Bkup/2024_03_05-14_07_09/QelConfig.txt"), before);
    EXPECT_TRUE(qel::test::fileExists(dataFolder + "/Setting/Bkup/2024_03_05-14_07_09-2/QelConfig.txt"));
    // perms::all masks the mode to its nine access bits and the special bits. The result must be
    // 0700: the kept configuration is open to its owner and nobody else.
    EXPECT_EQ(fs::status(dataFolder + "/Setting/Bkup/2024_03_05-14_07_09").permissions() & fs::perms::all,
              fs::perms::owner_all);
    // The folders the unpack made went with the run; nothing staged for a backup appeared.
    EXPECT_FALSE(qel::test::fileExists(dataFolder + "/Temp/BkupRstr"));
    EXPECT_FALSE(qel::test::fileExists(dataFolder + "/BkupRstr"));
    // Temp existed before the restore, so it has to stay even though the BkupRstr folder the
    // restore made in it is gone.
    EXPECT_TRUE(fs::is_directory(dataFolder + "/Temp"));
}

// Three failures at different stages: an archive without the configuration entry, a configuration
// that unpacks but cannot be upgraded, and an archive refused for the place it lies in. After the
// first two the configuration must read exactly as before.
TEST_F(BackupTest, FailedRestoresChangeNothingOrPutTheKeptFileBack) {
    const std::string before = configText();
    const std::string arcWithout = makeArchive("without", nullptr);
    chooser.answers = {arcWithout};
    prompt.answer(kResultOk);
    EXPECT_FALSE(logic->cmdRestore_Click());
    auto shown = boxes();
    EXPECT_NE(shown.back().find(qel::tar32v::errorText(qel::tar32v::kTarErrNoEntry)), std::string::npos) << shown.back();
    EXPECT_EQ(configText(), before);
    // A default-constructed directory_iterator is the end position, so the distance is the number
    // of entries in Bkup. The single one is the folder made in SetUp: this restore left none of
    // its own.
    const auto keptBefore = std::distance(fs::directory_iterator(dataFolder + "/Setting/Bkup"), fs::directory_iterator());
    EXPECT_EQ(keptBefore, 1);

    // An install section without a version cannot be upgraded: the kept file goes back.
    const std::string broken = "[Install]\nAppFolder=" + appFolder + "\n[CncTypes]\nCounts=1\n000=Other@OTHER@OTHER\n";
    const std::string arcBroken = makeArchive("broken", &broken);
    chooser.answers = {arcBroken};
    prompt.answer(kResultOk);
    EXPECT_FALSE(logic->cmdRestore_Click());
    shown = boxes();
    EXPECT_EQ(shown.back(), "gConfIO Err=999\r\nMsg=ConfVersion=[%s] is no version");
    profile::clearCache();
    EXPECT_EQ(configText(), before);

    // An archive inside the staging folder is refused.
    fs::create_directories(dataFolder + "/BkupRstr");
    fs::copy_file(arcBroken, dataFolder + "/BkupRstr/in.sca");
    // This is the staging folder of the backup, directly in the data folder. The one a restore
    // unpacks into lies under Temp and has a test of its own.
    chooser.answers = {dataFolder + "/BkupRstr/in.sca", ""};
    EXPECT_FALSE(logic->cmdRestore_Click());
    EXPECT_EQ(boxes(), std::vector<std::string>{t(156) + "\r\n" + dataFolder + "/BkupRstr/"});
}

TEST_F(BackupTest, BackupNamesAreTheFileSystemsBytesWhateverTheLocale) {
    struct Case {
        const char* locale;
        std::string name;
    };
    // Each name is troublesome for its locale. The first is valid UTF-8 but not ASCII, which is
    // what "C" covers; the second has the bytes FF and FE, which cannot occur in UTF-8 at all.
    const Case cases[] = {{"C", "caf\xC3\xA9.txt"}, {"C.UTF-8", "bad\xFF\xFE.txt"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        const std::string content = std::string("kept under ") + c.locale;
        writeFile(dataFolder + "/Temp/" + c.name, content);
        const std::string arc = outside + "/names-" + c.locale + ".sca";
        chooser.answers = {arc};
        prompt.answer(kResultOk);
        // A null locale only asks for the current setting. The answer is copied into a string
        // because a later setlocale call may overwrite the buffer it points to.
        const std::string saved = std::setlocale(LC_ALL, nullptr);
        ASSERT_NE(std::setlocale(LC_ALL, c.locale), nullptr);
        logic->cmdBackup_Click();
        // Set back before the checks, so the unpacking and the rest of the test run in the locale
        // they started with.
        std::setlocale(LC_ALL, saved.c_str());
        // The complete list is compared, so a warning about the odd name would fail the test even
        // if the backup finished.
        EXPECT_EQ(boxes(), (std::vector<std::string>{"Do you want to start Backup?", t(157)}));

        // Unpacked by the archiver of the restore and by GNU tar under the same locale.
        const std::string ours = outside + "/ours-" + c.locale, gnu = outside + "/gnu-" + c.locale;
        fs::create_directories(ours);
        fs::create_directories(gnu);
        TarvCtrl tarv;
        tarv.mInitialize();
        tarv.pOutBufSize(1024);
        std::vector<std::string> info;
        EXPECT_EQ(tarv.mExtractEx(info, arc, ours), 0) << tarv.pErrMsg();
        EXPECT_EQ(gnuTar({"-xzf", arc, "-C", gnu}, c.locale), 0);
        for (const std::string& into : {ours, gnu})
            EXPECT_EQ(readFile(into + "/BkupRstr/Temp/" + c.name), content) << into;
        // Removed so that the next case's backup holds its own odd name and not this one as well.
        fs::remove(dataFolder + "/Temp/" + c.name);
    }
}

// The items of the archive dialog's file list by their names' bytes.
std::vector<std::string> filesListed(const ui::FrmArchiveFile& dialog) {
    std::vector<std::string> names;
    // The bytes come from the item's user data, because the visible text is ambiguous: a byte that
    // is not UTF-8 is shown as U+FFFD, the same as a real U+FFFD in a name.
    for (int i = 0; i < dialog.lstFiles->count(); ++i)
        names.push_back(dialog.lstFiles->item(i)->data(Qt::UserRole).toByteArray().toStdString());
    return names;
}

// Selects the item with a real mouse click, so the dialog reacts as it does for a user. The
// position is the middle of the item's rectangle in viewport coordinates. A name that is not
// listed is a non-fatal failure.
void clickFile(ui::FrmArchiveFile& dialog, const std::string& name) {
    for (int i = 0; i < dialog.lstFiles->count(); ++i) {
        QListWidgetItem* item = dialog.lstFiles->item(i);
        if (item->data(Qt::UserRole).toByteArray().toStdString() != name) continue;
        QTest::mouseClick(dialog.lstFiles->viewport(), Qt::LeftButton, {},
                          dialog.lstFiles->visualItemRect(item).center());
        return;
    }
    ADD_FAILURE() << "not listed: " << name;
}

// The archive dialogs keep names by their bytes: a folder and an archive whose names are no
// UTF-8 are listed beside their look-alikes in UTF-8 and chosen as they are.
TEST_F(BackupTest, ArchiveDialogsListAndChooseNamesThatAreNotUtf8) {
    const std::string folder = outside + "/arch\xff";
    fs::create_directories(folder + "/plain");
    // A hex escape in C++ goes on for as long as hex digits follow. The dot ends it here, but a
    // letter from a to f straight after \xff would be swallowed.
    writeFile(folder + "/b\xff.sca", "mine");
    // EF BF BD is U+FFFD in UTF-8, the character shown in place of a bad byte. Both names
    // therefore look the same on screen while their bytes differ.
    writeFile(folder + "/b\xef\xbf\xbd.sca", "look-alike");
    writeFile(folder + "/notes.txt", "n");
    {
        ui::FrmArchiveFile open(*ctx, false, folder);
        EXPECT_EQ(open.folder(), folder);
        EXPECT_EQ(filesListed(open), (std::vector<std::string>{"b\xef\xbf\xbd.sca", "b\xff.sca"}));
        // The first file type lists just the two .sca files. This second one adds notes.txt, while
        // the subfolder "plain" does not appear in the file list under either.
        open.cmbFileType->setCurrentIndex(1);
        EXPECT_EQ(filesListed(open),
                  (std::vector<std::string>{"b\xef\xbf\xbd.sca", "b\xff.sca", "notes.txt"}));
        open.show();
        QApplication::processEvents();
        screenshot(&open, "frmArchiveFile_names_not_utf8");
        clickFile(open, "b\xff.sca");
        // The field can show no more than the replacement character, yet path() below gives the
        // byte FF back. The choice must therefore not be rebuilt from the field's text.
        EXPECT_EQ(open.txtFileName->text(), QStringLiteral("b\uFFFD.sca"));
        EXPECT_TRUE(open.cmdOK_Click());
        EXPECT_EQ(open.result(), QDialog::Accepted);
        EXPECT_EQ(open.path(), folder + "/b\xff.sca");
    }
    {
        // An existing file is replaced only after a question; a No keeps the dialog open.
        ui::FrmArchiveFile save(*ctx, true, folder);
        clickFile(save, "b\xff.sca");
        prompt.answer(kResultNo);
        EXPECT_FALSE(save.cmdOK_Click());
        EXPECT_EQ(boxes(),
                  (std::vector<std::string>{ReplaceMarker(t(164), "%1", folder + "/b\xff.sca")}));
        prompt.answer(kResultYes);
        EXPECT_TRUE(save.cmdOK_Click());
        EXPECT_EQ(save.path(), folder + "/b\xff.sca");
        // The name typed is the text's own: the look-alike in UTF-8.
        ui::FrmArchiveFile typed(*ctx, true, folder);
        // The text is the same as after the click above, but it was typed and no item was
        // selected, so it stands for its own UTF-8 bytes and thus for the other file.
        typed.txtFileName->setText(QStringLiteral("b\uFFFD.sca"));
        prompt.answer(kResultYes);
        EXPECT_TRUE(typed.cmdOK_Click());
        EXPECT_EQ(typed.path(), folder + "/b\xef\xbf\xbd.sca");
        // Discards the replace questions of the two accepted saves, so the exact comparison in the
        // next block starts from an empty list.
        boxes();
    }
    {
        // A folder's name opens it; a new name is taken in the folder shown, without an extension
        // of its own.
        ui::FrmArchiveFile save(*ctx, true, folder);
        save.txtFileName->setText("plain");
        // Naming a folder makes OK enter it and return false, since no file is chosen yet. The
        // field is cleared so that the next name is taken relative to the new folder.
        EXPECT_FALSE(save.cmdOK_Click());
        EXPECT_EQ(save.folder(), folder + "/plain");
        EXPECT_TRUE(save.txtFileName->text().isEmpty());
        save.txtFileName->setText("new");
        EXPECT_TRUE(save.cmdOK_Click());
        EXPECT_EQ(save.path(), folder + "/plain/new");
        // A restore takes an existing file only.
        ui::FrmArchiveFile open(*ctx, false, folder);
        open.txtFileName->setText("gone.sca");
        EXPECT_FALSE(open.cmdOK_Click());
        // This is the only box since the list was last emptied, so neither entering "plain" nor
        // taking the unused name "new" asked anything.
        EXPECT_EQ(boxes(),
                  (std::vector<std::string>{ReplaceMarker(t(165), "%1", folder + "/gone.sca")}));
        EXPECT_TRUE(boxes().empty());
    }

    // The backup writes its archive under the name chosen, byte for byte.
    ui::ArchiveFileChooser dialogs(*ctx, nullptr);
    // The dialog is modal and runs inside cmdBackup_Click, so the test gets no turn until it
    // closes. A zero timer set beforehand fires in the dialog's own event loop and operates it
    // from there.
    QTimer::singleShot(0, [&] {
        auto* dialog = dynamic_cast<ui::FrmArchiveFile*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(dialog->dirListBox->setCurrentFolder(folder));
        clickFile(*dialog, "b\xff.sca");
        dialog->cmdOK_Click();
    });
    // A BkupRstr of its own, working with the real dialogs in place of the fixture's scripted
    // chooser.
    BkupRstr backup(*ctx, dialogs);
    prompt.answer(kResultYes);  // replace it
    prompt.answer(kResultOk);   // start the backup
    backup.cmdBackup_Click();
    EXPECT_EQ(boxes().back(), t(157));
    EXPECT_TRUE(has(entriesOf(folder + "/b\xff.sca"), "BkupRstr/Setting/QelConfig.txt"));
    EXPECT_EQ(readFile(folder + "/b\xef\xbf\xbd.sca"), "look-alike");
}

TEST_F(BackupTest, RestoreTakesGoodArchivesOfOtherMakersAndThroughALink) {
    // The layout of a backup, packed by GNU tar from inside the folder ("./" names).
    const std::string staging = root() + "/staging";
    fs::create_directories(staging + "/BkupRstr/Setting");
    writeFile(staging + "/BkupRstr/Setting/QelConfig.txt", oldConfig("1.5"));
    // Packing "." gives entries such as "./BkupRstr/Setting/QelConfig.txt". The restore must find
    // its entry in spite of the leading "./".
    ASSERT_EQ(gnuTar({"-czf", outside + "/dot.sca", "-C", staging, "."}), 0);
    const std::string restoredText = oldConfig("1.5");
    fs::create_symlink(makeArchive("ours", &restoredText), outside + "/link.sca");
    for (const char* name : {"/dot.sca", "/link.sca"}) {
        SCOPED_TRACE(name);
        // Resets the configuration for each pass; otherwise the name found in the second pass
        // could be left over from the first.
        configure("[McnDisplay_001]\nStartupPcFolder=" + work() + "\n");
        chooser.answers = {outside + name};
        prompt.answer(kResultOk);
        EXPECT_TRUE(logic->cmdRestore_Click());
        EXPECT_EQ(boxes().back(), t(158));
        profile::clearCache();
        EXPECT_NE(configText().find("McnName=Restored"), std::string::npos);
    }
    // The restore reads through the link and must not replace it with a file.
    EXPECT_TRUE(fs::is_symlink(outside + "/link.sca"));
}

TEST_F(BackupTest, ArchivesInTheStagingFoldersAreRefusedAndTheUsersFilesThereStay) {
    const std::string restoredText = oldConfig("1.5");
    const std::string good = makeArchive("good", &restoredText);
    const std::string unpack = dataFolder + "/Temp/BkupRstr/Setting";
    // The test makes these folders in advance, as a user might. They and the files in them are not
    // the restore's own, so it may not clear them away.
    fs::create_directories(unpack);
    fs::copy_file(good, unpack + "/mine.sca");
    // An archive under the very name the restore unpacks its configuration to. If it were
    // accepted, unpacking would hit the archive being read.
    fs::copy_file(good, unpack + "/QelConfig.txt");
    writeFile(unpack + "/notes.txt", "the user's");
    for (const char* name : {"/mine.sca", "/QelConfig.txt"}) {
        chooser.answers = {unpack + name, ""};
        EXPECT_FALSE(logic->cmdRestore_Click());
        EXPECT_EQ(boxes(), std::vector<std::string>{t(156) + "\r\n" + dataFolder + "/Temp/BkupRstr/"});
    }
    for (const char* name : {"/mine.sca", "/QelConfig.txt", "/notes.txt"})
        EXPECT_TRUE(qel::test::fileExists(unpack + name)) << name;

    // A restore from elsewhere takes only its own staging file.
    fs::remove(unpack + "/QelConfig.txt");
    chooser.answers = {good};
    prompt.answer(kResultOk);
    EXPECT_TRUE(logic->cmdRestore_Click());
    EXPECT_EQ(boxes().back(), t(158));
    EXPECT_TRUE(qel::test::fileExists(unpack + "/mine.sca"));
    EXPECT_EQ(readFile(unpack + "/notes.txt"), "the user's");
    EXPECT_FALSE(qel::test::fileExists(unpack + "/QelConfig.txt"));
}

TEST_F(BackupTest, ThroughABindMountTheRestoreTellsItsOwnFilesByWhatTheyAre) {
    // Used as the filter for the child run, so it has to match the suite and test name exactly.
    // After a rename that is not repeated here the child would run no test and the check for one
    // passed test would fail.
    const char* const self = "BackupTest.ThroughABindMountTheRestoreTellsItsOwnFilesByWhatTheyAre";
    // The variable tells the two runs apart: without it the test starts itself again under
    // unshare, with it the test is the child and does the real work.
    if (!std::getenv("QEL_TEST_MOUNT_NS")) {
        // Once more in a mount namespace of its own, where it may bind-mount.
        if (::geteuid() != 0) GTEST_SKIP() << "a mount namespace of its own needs root (unshare -m)";
        if (::access("/usr/bin/unshare", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/unshare";
        char exe[4096];
        // readlink does not end its result with a null character, so the path is built below from
        // the length it returned.
        const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
        ASSERT_GT(n, 0);
        const std::string out = root() + "/child.out";
        // The child gets a mount namespace with private propagation, so its bind mount does not
        // show up in the rest of the system and ends with it.
        const pid_t child = qel::test::spawn(
            {"/usr/bin/unshare", "-m", "--propagation", "private",
             std::string(exe, static_cast<std::size_t>(n)), std::string("--gtest_filter=") + self},
            {{"QEL_TEST_MOUNT_NS", "1"}}, {.outputFile = out});
        const int code = qel::test::waitExitWithin(child, 120000);
        const std::string said = readFile(out);
        // Output of the unshare tool itself means the namespace could not be made, which says
        // nothing about the restore, so the test is skipped instead of failed.
        if (code != 0 && said.find("unshare:") != std::string::npos)
            GTEST_SKIP() << "no mount namespace here: " << said;
        EXPECT_EQ(code, 0) << said;
        // Exit code 0 is not enough, since gtest also returns it when the filter matches nothing
        // or the test was skipped. The summary line must count one test as passed.
        EXPECT_NE(said.find("[  PASSED  ] 1 test"), std::string::npos) << said;
        return;
    }
    // The data folder's Temp is seen at a second path too.
    const std::string temp = dataFolder + "/Temp", bound = outside + "/temp";
    fs::create_directories(bound);
    // Unlike a symbolic link, a bind mount leaves no trace in a resolved path: both paths are
    // real. Only the identity of the file, its device and inode, shows that they lead to the same
    // one.
    ASSERT_EQ(::mount(temp.c_str(), bound.c_str(), nullptr, MS_BIND, nullptr), 0)
        << std::strerror(errno);
    const std::string restoredText = oldConfig("1.5");
    const std::string good = makeArchive("good", &restoredText);

    // The archive chosen lies in Temp under a name like the restore's own copies, reached
    // through the other path; a copy a cut-off restore left goes as before.
    fs::copy_file(good, temp + "/TarCtrl_01_02_03_04_05.ibk");
    writeFile(temp + "/TarCtrl_03_05_14_07_09.ibk", "copy");
    chooser.answers = {bound + "/TarCtrl_01_02_03_04_05.ibk"};
    prompt.answer(kResultOk);
    EXPECT_TRUE(logic->cmdRestore_Click());
    EXPECT_EQ(boxes().back(), t(158));
    // The chosen archive must survive with its content, although its name has the pattern of the
    // copies that get cleaned up and its folder is Temp under another path.
    EXPECT_EQ(readFile(temp + "/TarCtrl_01_02_03_04_05.ibk"), readFile(good));
    EXPECT_FALSE(qel::test::fileExists(temp + "/TarCtrl_03_05_14_07_09.ibk"));

    // An archive in the unpack staging folder is refused also when reached the other way.
    fs::create_directories(temp + "/BkupRstr/Setting");
    fs::copy_file(good, temp + "/BkupRstr/Setting/QelConfig.txt");
    chooser.answers = {bound + "/BkupRstr/Setting/QelConfig.txt", ""};
    EXPECT_FALSE(logic->cmdRestore_Click());
    EXPECT_EQ(boxes(), std::vector<std::string>{t(156) + "\r\n" + dataFolder + "/Temp/BkupRstr/"});
    EXPECT_EQ(readFile(temp + "/BkupRstr/Setting/QelConfig.txt"), readFile(good));
    ::umount2(bound.c_str(), MNT_DETACH);
}

TEST_F(BackupTest, EachRestoreStartsFromCleanStagingFolders) {
    const std::string restoredText = oldConfig("1.5");
    const std::string good = makeArchive("good", &restoredText);
    // Odd archives made with GNU tar: the configuration entry a folder, and a folder and a
    // file of that name; and a folder an earlier run left in the staging folder.
    const std::string odd = root() + "/odd", file = root() + "/file";
    fs::create_directories(odd + "/BkupRstr/Setting/QelConfig.txt");
    writeFile(odd + "/BkupRstr/Setting/QelConfig.txt/inner", "x");
    fs::create_directories(file + "/BkupRstr/Setting");
    writeFile(file + "/BkupRstr/Setting/QelConfig.txt", oldConfig("1.5"));
    ASSERT_EQ(gnuTar({"-cf", outside + "/folder.sca", "-C", odd, "BkupRstr"}), 0);
    // folder.sca was packed without compression because tar can append only to an uncompressed
    // archive. Appending the file gives both.sca two entries of the same name, first a folder and
    // then a file.
    fs::copy_file(outside + "/folder.sca", outside + "/both.sca");
    ASSERT_EQ(gnuTar({"-rf", outside + "/both.sca", "-C", file, "BkupRstr/Setting/QelConfig.txt"}), 0);
    const std::string unpack = dataFolder + "/Temp/BkupRstr/Setting";
    for (const char* first : {"folder.sca", "both.sca", "leftover"}) {
        SCOPED_TRACE(first);
        if (std::string(first) == "leftover") {
            // What a cut-off run leaves: its unpacked entry, the unpacker's temporary and
            // the archive's copy; a file of the user's with a like name stays.
            fs::create_directories(unpack + "/QelConfig.txt/deeper");
            writeFile(unpack + "/QelConfig.txt/deeper/x", "left by an earlier run");
            writeFile(unpack + "/.tar32v-Ab12Cd", "partial");
            writeFile(dataFolder + "/Temp/TarCtrl_03_05_14_07_09.ibk", "copy");
            writeFile(dataFolder + "/Temp/TarCtrl_notes.ibk", "the user's");
        } else {
            chooser.answers = {outside + "/" + first};
            prompt.answer(kResultOk);
            // The result is not checked, as either outcome will do for these odd archives. The
            // test is about what they leave behind for the restore that follows.
            logic->cmdRestore_Click();
        }
        boxes();
        // Puts back a configuration without the restored name, so that finding the name below
        // proves that the good archive was taken in this pass.
        configure("[McnDisplay_001]\nStartupPcFolder=" + work() + "\n");
        chooser.answers = {good};
        prompt.answer(kResultOk);
        EXPECT_TRUE(logic->cmdRestore_Click());
        EXPECT_EQ(boxes().back(), t(158));
        profile::clearCache();
        EXPECT_NE(configText().find("McnName=Restored"), std::string::npos);
        EXPECT_FALSE(qel::test::fileExists(unpack + "/QelConfig.txt"));
    }
    EXPECT_FALSE(qel::test::fileExists(unpack + "/.tar32v-Ab12Cd"));
    EXPECT_FALSE(qel::test::fileExists(dataFolder + "/Temp/TarCtrl_03_05_14_07_09.ibk"));
    EXPECT_EQ(readFile(dataFolder + "/Temp/TarCtrl_notes.ibk"), "the user's");
}

TEST_F(BackupTest, ARestoreEndsTheProgramWithoutSavingTheShownEntry) {
    const std::string restoredText = oldConfig("1.5");
    const std::string arc = makeArchive("end", &restoredText);
    std::unique_ptr<ui::FrmBkupRstr> window;
    ui::FrmMainHooks hooks;
    // Runs when the menu item is triggered. It captures window by reference, which is still empty
    // when the hooks are handed over and is filled after the start, before the trigger.
    hooks.showBackupRestore = [&](ui::FrmMain& f) {
        chooser.answers = {arc};
        prompt.answer(kResultOk);
        window->cmdRestore->click();
        if (window->restored()) f.SetRestored();
    };
    // The program is started a second time to pass the hooks in. What hangs on the first start
    // goes beforehand: logic first, then the forms, the main window and the picker.
    logic.reset();
    w->frmMain_UnloadForms();
    w.reset();
    picker.reset();
    ASSERT_TRUE(start("", nullptr, hooks));
    window = std::make_unique<ui::FrmBkupRstr>(*ctx, &chooser);
    window->LoadResource(*ctx->gResource, *ctx);
    window->show();
    QApplication::processEvents();
    screenshot(window.get(), "frmBkupRstr");
    window->hide();
    // An edit that an ordinary end of the program might save. After the restore it would overwrite
    // part of the restored configuration.
    w->txtMcnName->setText("Unsaved");
    w->mnuBkupRstr->trigger();
    EXPECT_TRUE(w->unloaded());
    profile::clearCache();
    const std::string now = configText();
    EXPECT_NE(now.find("McnName=Restored"), std::string::npos);
    EXPECT_EQ(now.find("Unsaved"), std::string::npos);
    // The archive's text has no such section, so it was written after the restore. The end of the
    // program still stores the window position and leaves out just the shown entry.
    EXPECT_NE(now.find("[ComQelConfPosition]"), std::string::npos);
}

// ---- version list and about box ---------------------------------------------------------

TEST_F(BackupTest, VersionListHasAHeaderAndOneLineEachInThreeForms) {
    const std::string text = readFile(dataFolder + "/Setting/Version.txt");
    // A fatal check, because the lines below index the list up to 15. The 16 entries are the
    // header and 15 components.
    ASSERT_EQ(ctx->gVersionList.size(), 16u);
    EXPECT_EQ(ctx->gVersionList[0], "#Qelport 1.3.0.0");
    std::string expected;
    for (const auto& l : ctx->gVersionList) expected += l + "\r\n";
    EXPECT_EQ(text, expected);
    EXPECT_EQ(ctx->gVersionList[3], "libQelConfIO.so Ver.1.3.0.0 (" + qel::test::binaryFolder() + "/libQelConfIO.so)");
    EXPECT_EQ(ctx->gVersionList[6], "libHoralib.so is not found");
    // Each library once; the stand-in has no separate Ethernet part.
    EXPECT_EQ(ctx->gVersionList[13].rfind("libNoxlib32.so ", 0), 0u) << ctx->gVersionList[13];
    // Searching backwards from position 0 can match only at the start, so rfind(x, 0) == 0 in
    // these checks means "begins with x".
    EXPECT_EQ(ctx->gVersionList[14], "libNoxlibe1.so is not found");
    // A library this program does not map is found where the loader finds it: the system's
    // library folder, whatever PATH says.
    {
        // PATH leads nowhere and LD_LIBRARY_PATH is unset, so a path found here cannot come from
        // either variable.
        qel::test::ScopedEnv path("PATH", "/nonexistent"), libs("LD_LIBRARY_PATH", std::nullopt);
        FileUtil finder;
        std::string found;
        ASSERT_TRUE(finder.mSearchPath("", "libcurl.so.4", "", found));
        EXPECT_EQ(found.front(), '/');
        EXPECT_EQ(fs::path(found).filename(), "libcurl.so.4");
        EXPECT_TRUE(fs::is_regular_file(found)) << found;
        EXPECT_EQ(ctx->gVersionList[15].rfind("libcurl.so.4 Ver.", 0), 0u) << ctx->gVersionList[15];
        EXPECT_NE(ctx->gVersionList[15].find("(" + found + ")"), std::string::npos) << ctx->gVersionList[15];
    }
    // The archive library has no note: its numbers come from its file name.
    EXPECT_EQ(ctx->gVersionList[11].rfind(qel::tar32v::libraryFileName() + " Ver.", 0), 0u) << ctx->gVersionList[11];
    FileUtil util;
    std::string fv, pv;
    writeFile(work() + "/plain.so", "not an ELF file");
    EXPECT_FALSE(util.mGetFileVersionInfoString(work() + "/plain.so", fv, pv));
    std::string line;
    // A file without version information still counts as found. Its line then has the name and the
    // path in brackets, without the "Ver." part.
    EXPECT_TRUE(comMain_CheckDllAndGetVersion(*ctx, util, work() + "/plain.so", line));
    EXPECT_EQ(line, work() + "/plain.so (" + work() + "/plain.so)");
}

TEST_F(BackupTest, AMissingSettingFolderGivesOneBoxAndTheListStaysComplete) {
    // The start has already filled the list. It is emptied so that the 16 entries counted below
    // come from this call.
    ctx->gVersionList.clear();
    fs::rename(dataFolder + "/Setting", dataFolder + "/Setting.away");
    comMain_CreateVersionList(*ctx);
    // Moved back before the checks, so the folder is in its place again even if an assertion ends
    // the test early.
    fs::rename(dataFolder + "/Setting.away", dataFolder + "/Setting");
    const auto shown = boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].rfind("comMain:CreateVersionList\r\n", 0), 0u);
    EXPECT_EQ(ctx->gVersionList.size(), 16u);
}

TEST_F(BackupTest, AboutBoxShowsVersionsLanguageAndTheList) {
    ctx->gLanguage = 1041;  // served from the English file
    // A line of 300 characters is wider than the list, which is what turns the horizontal scroll
    // bar on. It also raises the count from 16 to 17.
    ctx->gVersionList.push_back(std::string(300, 'w'));
    ui::FrmAbout about(*ctx, w.get());
    w->CenterForm(&about);
    about.show();
    QApplication::processEvents();
    screenshot(&about, "frmAbout");
    EXPECT_EQ(about.windowTitle().toStdString(), "About " + t(0));
    EXPECT_EQ(about.lblTitle->text().toStdString(), t(0) + " Ver.1.3.0 (1041->1033)");
    EXPECT_EQ(about.lblVersion->text().toStdString(), "Qelport Ver.1.3.0.0");
    EXPECT_EQ(about.lstVersion->count(), 17);
    EXPECT_EQ(about.lstVersion->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_TRUE(about.cmdOK->isDefault());
    // The system information button is there; this system has no such tool, so it shows
    // text 192 and starts nothing.
    EXPECT_TRUE(about.cmdSysInfo->isVisibleTo(&about));
    EXPECT_EQ(about.cmdSysInfo->text().toStdString(), t(193));
    // The child processes are noted before the click and compared afterwards, which shows that the
    // button started nothing.
    const auto children = qel::test::childProcesses();
    about.cmdSysInfo->click();
    const auto shown = boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], t(192));
    EXPECT_EQ(qel::test::childProcesses(), children);
    const QRect me = w->frameGeometry(), it = about.frameGeometry();
    // Two pixels of tolerance, since halving odd widths can move the centres slightly apart.
    EXPECT_NEAR(it.center().x(), me.center().x(), 2);
    // Emits the list's signal directly instead of sending mouse events. The clipboard then holds
    // the whole list, not just the item clicked, with a line end after each entry.
    about.lstVersion->itemDoubleClicked(about.lstVersion->item(0));
    const std::string clip = QApplication::clipboard()->text().toStdString();
    EXPECT_EQ(clip.rfind("#Qelport 1.3.0.0\r\n", 0), 0u);
    EXPECT_EQ(clip.substr(clip.size() - 2), "\r\n");
    QTest::keyClick(&about, Qt::Key_Escape);
    EXPECT_FALSE(about.isVisible());

    // Two short lines fit, so the bar is off. The setting is already made when the box is
    // constructed, as this one is not shown.
    ctx->gVersionList = {"#Qelport 1.3.0.0", "QelConf"};
    ui::FrmAbout small(*ctx, w.get());
    EXPECT_EQ(small.lstVersion->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

// A plain TEST, as nothing here needs a window or data folders. The expected name is built from
// the test's own uname call, so it holds on any kernel and machine.
TEST(SystemTest, VersionTestsAreFalseAndTheNameComesFromUname) {
    OsVersionInfo os;
    os.Initialize();
    EXPECT_FALSE(os.IsWinNt351() || os.IsWinNt40() || os.IsWin95() || os.IsWin2000() || os.IsWinXP() || os.IsVista());
    struct utsname u {};
    ASSERT_EQ(::uname(&u), 0);
    const std::string name = os.GetVersionName();
    EXPECT_EQ(name.rfind(std::string(u.sysname) + " ", 0), 0u);
    EXPECT_NE(name.find(" Running " + std::string(u.machine)), std::string::npos);
    EXPECT_EQ(FmtErrMsg().Decode(2), "ERROR: 2 - " + std::string(std::strerror(2)));
}

}  // namespace
}  // namespace qel::conftool::test
