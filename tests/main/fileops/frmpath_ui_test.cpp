// The folder and file chooser offscreen over temporary folder trees.
#include "fileops/ui/frmpath.h"

#include "dialogfixture.h"
#include "qttestsupport/modalanswerer.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace qel::fileops::test {
namespace {

namespace fs = std::filesystem;

// Runs the folder and file chooser over a real folder tree below the test's work folder. One
// PathDlgValues carries the request in, as mode and filter, and the outcome back, as the cancelled
// flag and the result. The open helper only builds the dialog; Form_Load must succeed before the
// lists can be used. After that the tests drive the handlers or the widgets and read the outcome.
// Answers to message boxes are queued before the call that raises them, because that call waits
// for its answer.
class PathTest : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        tree = work() + "/tree";
        fs::create_directories(tree + "/opt/Tools/Sub");
        fs::create_directories(tree + "/opt/Other");
        // The names mix upper and lower case so that a result with changed spelling would fail the
        // comparison.
        qel::test::writeFile(tree + "/opt/Tools/EdIt", "#!/bin/sh\n");
        // The execute permission makes this file match the "*.exe" type, although its name has no
        // such ending.
        ASSERT_EQ(::chmod((tree + "/opt/Tools/EdIt").c_str(), 0755), 0);
        qel::test::writeFile(tree + "/opt/Tools/Notes.TXT", "n");
        qel::test::writeFile(tree + "/opt/Tools/O1234", "%\n");
    }

    // Fills in the request and builds the dialog without loading it. An empty lister leaves the
    // dialog to its normal reading of folders. The dialog writes its outcome into the fixture's
    // values, so a test with a second dialog finds the latest outcome there.
    std::unique_ptr<ui::FrmPath> open(int16_t mode, const std::string& start, const std::string& filter = {},
                                      FolderLister lister = {}, std::vector<std::string> roots = {}) {
        values.gPathDlgMode = mode;
        values.gPathDlgFilter = filter;
        // Both default roots contain the tree. The more specific one is expected in the drive box,
        // which the tests for failing folders and roots check.
        if (roots.empty()) roots = {"/", tree};
        return std::make_unique<ui::FrmPath>(ctx, values, nullptr, std::move(lister), start, std::move(roots));
    }

    // Blanks around an entry are dropped, so lists compare by name alone.
    static std::vector<std::string> items(QListWidget* list) {
        std::vector<std::string> out;
        for (int i = 0; i < list->count(); ++i) out.push_back(list->item(i)->text().trimmed().toStdString());
        return out;
    }
    // Needs exactly one entry of that name. Selecting it is what enables OK in file mode.
    static void choose(QListWidget* list, const QString& name) {
        const auto found = list->findItems(name, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << name.toStdString();
        list->setCurrentItem(found.front());
    }

    PathDlgValues values;
    std::string tree;
};

TEST_F(PathTest, ModesOtherThanFolderAndFileCloseAsCancelled) {
    for (int16_t mode : {0, 3}) {
        // Both fields are given the opposite of what a cancel leaves, so the test shows that
        // Form_Load itself sets them.
        values.gPathDlgResult = "stale";
        values.gPathDlgCancelled = false;
        auto dlg = open(mode, tree);
        EXPECT_FALSE(dlg->Form_Load()) << mode;
        EXPECT_TRUE(values.gPathDlgCancelled);
        EXPECT_EQ(values.gPathDlgResult, "");
    }
}

TEST_F(PathTest, AFolderIsReturnedAsTheDiskSpellsItWithoutATrailingSlash) {
    struct Case {
        std::string start;
        std::string result;
    };
    // The root stays "/", since taking its slash away would leave nothing, while "/opt/Tools/"
    // loses the one at its end.
    const Case cases[] = {{"/", "/"}, {tree + "/opt/Tools/", tree + "/opt/Tools"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        auto dlg = open(kPathDlgFolder, c.start);
        ASSERT_TRUE(dlg->Form_Load());
        EXPECT_EQ(dlg->windowTitle(), "Open Folder");
        EXPECT_EQ(dlg->lblDir->text(), "Folder:");
        EXPECT_FALSE(dlg->cmbFilter->isVisibleTo(dlg.get()));
        // In folder mode the open folder is itself the choice, so OK is ready at once.
        EXPECT_TRUE(dlg->cmdOK->isEnabled());
        dlg->cmdOK->click();
        EXPECT_FALSE(values.gPathDlgCancelled);
        EXPECT_EQ(values.gPathDlgResult, c.result);
    }
}

TEST_F(PathTest, AFileNeedsAChoiceAgainAfterEachFolderChange) {
    auto dlg = open(kPathDlgFile, tree + "/opt");
    ASSERT_TRUE(dlg->Form_Load());
    EXPECT_EQ(dlg->lblDir->text(), "File:");
    // The folder list: the path's folders, then its subfolders.
    const std::vector<std::string> dirs = items(dlg->dirBox);
    // Guards the step three entries back from the end below, which would be invalid on a shorter
    // list.
    ASSERT_GE(dirs.size(), 3u);
    EXPECT_EQ(dirs.front(), "/");
    // The open folder comes last among the folders of the path, followed by its subfolders in
    // order. The entries before it depend on where the work folder lies, so they are not compared.
    EXPECT_EQ(std::vector<std::string>(dirs.end() - 3, dirs.end()),
              (std::vector<std::string>{"opt", "Other", "Tools"}));
    EXPECT_FALSE(dlg->cmdOK->isEnabled());

    ASSERT_TRUE(dlg->dirBox_Change(tree + "/opt/Tools"));
    EXPECT_EQ(items(dlg->fileBox), (std::vector<std::string>{"EdIt", "Notes.TXT", "O1234"}));
    EXPECT_FALSE(dlg->cmdOK->isEnabled());
    choose(dlg->fileBox, "EdIt");
    EXPECT_TRUE(dlg->cmdOK->isEnabled());
    // Sub holds no files, and the choice made in Tools must not keep OK enabled.
    ASSERT_TRUE(dlg->dirBox_Change(tree + "/opt/Tools/Sub"));
    EXPECT_FALSE(dlg->cmdOK->isEnabled());
    // A double click on a folder of the path goes back up.
    const auto up = dlg->dirBox->findItems(QStringLiteral("Tools"), Qt::MatchEndsWith);
    ASSERT_EQ(up.size(), 1);
    // Sends the signal directly in place of a real double click.
    emit dlg->dirBox->itemActivated(up.front());
    EXPECT_EQ(dlg->folder(), tree + "/opt/Tools");
    choose(dlg->fileBox, "Notes.TXT");
    dlg->cmdOK->click();
    EXPECT_EQ(values.gPathDlgResult, tree + "/opt/Tools/Notes.TXT");
}

TEST_F(PathTest, FileTypesFromTheFilterWithDefaultsAndSkippedPairs) {
    struct Case {
        std::string filter;
        std::vector<std::string> types;
        std::vector<std::string> files;  // listed with the first type
    };
    // An empty filter gives the type for all files. A name without a pattern, as in "Broken|", is
    // skipped, and so is a pattern without a name, as in "|*.nc|"; that leaves no type, and the
    // files are listed unfiltered. "*.txt" finds "Notes.TXT", so upper and lower case do not
    // matter.
    const Case cases[] = {
        {"", {"All Files (*.*)"}, {"EdIt", "Notes.TXT", "O1234"}},
        {"Application (*.exe)|*.exe|All Files (*.*)|*.*", {"Application (*.exe)", "All Files (*.*)"}, {"EdIt"}},
        {"Text (*.txt)|*.txt|Broken|", {"Text (*.txt)"}, {"Notes.TXT"}},
        {"|*.nc|", {}, {"EdIt", "Notes.TXT", "O1234"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        auto dlg = open(kPathDlgFile, tree + "/opt/Tools", c.filter);
        ASSERT_TRUE(dlg->Form_Load());
        std::vector<std::string> types;
        for (int i = 0; i < dlg->cmbFilter->count(); ++i) types.push_back(dlg->cmbFilter->itemText(i).toStdString());
        EXPECT_EQ(types, c.types);
        EXPECT_EQ(items(dlg->fileBox), c.files);
    }
    // Choosing another type lists the folder again with its pattern.
    auto dlg = open(kPathDlgFile, tree + "/opt/Tools", "Application (*.exe)|*.exe|All Files (*.*)|*.*");
    ASSERT_TRUE(dlg->Form_Load());
    dlg->cmbFilter->setCurrentIndex(1);
    // QComboBox emits activated for a choice by the user, not for setCurrentIndex, so the test
    // emits it.
    emit dlg->cmbFilter->activated(1);
    EXPECT_EQ(items(dlg->fileBox), (std::vector<std::string>{"EdIt", "Notes.TXT", "O1234"}));
    screenshot(dlg.get(), "frmpath_file");
}

TEST_F(PathTest, AFolderThatCannotBeOpenedAsksRetryOrCancelAndStaysPut) {
    const std::string locked = tree + "/opt/Locked";
    fs::create_directories(locked);
    FolderLister lister;
    // Permission bits do not stop root from reading a folder, so the locked folder would open and
    // no box would appear.
    if (::geteuid() == 0) {
        // Root reads any folder: the failure is injected.
        lister = [locked](const std::string& f, FolderEntries& out, std::string& error) {
            if (f == locked) {
                error = "Permission denied";
                return false;
            }
            // Other folders are still read from the disk, so the start folder loads normally.
            return ListFolderEntries(f, out, error);
        };
    } else {
        ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
    }
    auto dlg = open(kPathDlgFolder, tree + "/opt", {}, lister);
    ASSERT_TRUE(dlg->Form_Load());
    // Retry tries the folder again and fails again, and Cancel then gives up. That makes two boxes
    // with the same text.
    prompt.answer(foundation::kResultRetry);
    prompt.answer(foundation::kResultCancel);
    EXPECT_FALSE(dlg->dirBox_Change(locked));
    ::chmod(locked.c_str(), 0755);
    const std::string box = "Permission denied\r\n\r\nPath: " + locked;
    EXPECT_EQ(boxTexts(), (std::vector<std::string>{box, box}));
    EXPECT_EQ(prompt.requests().front().title, "Open Folder");
    EXPECT_EQ(prompt.requests().front().flags, 5 + 48);
    // The folder and root from before the failed change are still in place.
    EXPECT_EQ(dlg->folder(), tree + "/opt");
    EXPECT_EQ(dlg->driveBox->currentText().toStdString(), tree);
}

TEST_F(PathTest, ARootThatCannotBeListedIsNotReadyAndCancelGoesBackToTheFoldersRoot) {
    // This folder is never created, so listing it fails as an unmounted root would.
    const std::string gone = work() + "/unmounted";
    auto dlg = open(kPathDlgFolder, tree + "/opt", {}, {}, {"/", tree, gone});
    ASSERT_TRUE(dlg->Form_Load());
    EXPECT_EQ(dlg->driveBox->currentText().toStdString(), tree);
    prompt.answer(foundation::kResultCancel);
    // The box is moved first, as a user's choice would move it, so that its return to the old root
    // after Cancel can be seen.
    dlg->driveBox->setCurrentIndex(2);
    dlg->driveBox_Change(2);
    ASSERT_EQ(boxTexts(), (std::vector<std::string>{"No such file or directory\r\n\r\nDrive: " + gone}));
    EXPECT_EQ(dlg->driveBox->currentText().toStdString(), tree);
    EXPECT_EQ(dlg->folder(), tree + "/opt");
    // A ready root moves the lists there.
    dlg->driveBox_Change(0);
    EXPECT_EQ(dlg->folder(), "/");
}

// Leading folders give way behind "/.../" first; a last name that is still too wide loses its
// start behind an ellipsis, so that the path's end shows. The tool tip is the whole path.
TEST_F(PathTest, ALongPathIsShortenedFromTheFrontInTheLabel) {
    // Twelve nested folders, numbered 0 to 11, make the path too wide although its last name fits.
    // The shown text must therefore still end in "long_name_11".
    std::string deep = tree;
    for (int i = 0; i < 12; ++i) deep += "/folder_with_a_long_name_" + std::to_string(i);
    // Here the last name alone is wider than the label, so dropping leading folders is not enough.
    const std::string longName =
        tree + "/" + std::string(40, 'n') + "_a_name_far_longer_than_the_label_is_wide";
    struct Case {
        std::string folder;
        std::string start;  // what the label shows first
        std::string end;    // and last
    } cases[] = {{deep, "/.../", "long_name_11"}, {longName, "\u2026", "than_the_label_is_wide"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        fs::create_directories(c.folder);
        auto dlg = open(kPathDlgFolder, c.folder);
        ASSERT_TRUE(dlg->Form_Load());
        const std::string shown = dlg->lblDirPath->text().toStdString();
        // Searching backwards from position 0 can match only at the very start, so this checks
        // what the label begins with.
        EXPECT_EQ(shown.rfind(c.start, 0), 0u) << shown;
        EXPECT_EQ(shown.substr(shown.size() - c.end.size()), c.end) << shown;
        EXPECT_LE(dlg->lblDirPath->sizeHint().width(), dlg->lblDirPath->width());
        // The tool tip is rich text. The document turns it back into plain text, and the line
        // breaks, as newline or as the Unicode line separator, are removed before the comparison
        // with the path.
        QTextDocument tip;
        tip.setHtml(dlg->lblDirPath->toolTip());
        EXPECT_EQ(tip.toPlainText().remove('\n').remove(QChar(0x2028)).toStdString(), c.folder);
        screenshot(dlg.get(), c.start == "/.../" ? "frmpath_folder" : "frmpath_folder_long_name");
    }
}

TEST_F(PathTest, CancelAndTheCloseBoxLeaveNoResult) {
    auto dlg = open(kPathDlgFolder, tree);
    ASSERT_TRUE(dlg->Form_Load());
    // Set after loading, so it is the closing that must clear it.
    values.gPathDlgResult = "stale";
    dlg->show();
    dlg->close();
    EXPECT_TRUE(values.gPathDlgCancelled);
    EXPECT_EQ(values.gPathDlgResult, "");

    // Shown modally by its opener, Cancel ends it.
    values.gPathDlgMode = kPathDlgFolder;
    qel::test::ModalAnswerer answerer;
    // Queued before the call, since PathDlg_Show returns only when the dialog has ended. No
    // pending answer afterwards means that Cancel was really pressed.
    answerer.answer("cmdCAN");
    ui::PathDlg_Show(ctx, values, nullptr);
    EXPECT_EQ(answerer.pending(), 0);
    EXPECT_TRUE(values.gPathDlgCancelled);
}

}  // namespace
}  // namespace qel::fileops::test
