#pragma once
// The main window in this process against a fixture installation, with its lists filled by
// hand and the commands the lists and drops start recorded instead of run.
#include "window/ui/frmqelmain.h"
#include "windowsession.h"

#include "foundation/confio.h"
#include "foundation/maincontext.h"
#include "foundation/promptservice.h"
#include "foundation/ui/ncprogui.h"
#include "platform/profile.h"

#include "qttestsupport/uiapp.h"
#include "testsupport/testenv.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QTreeWidget>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qel::window::ui::test {

// One command as the window had prepared it when it started.
struct RecordedCommand {
    std::string what;  // "download", "upload", "file", "pc<n>", "nc<n>", "refresh"
    int16_t commOpCode = 0;
    int16_t pcOpCode = 0;
    int16_t commSourceKind = 0;
    std::optional<foundation::DropTargetNode> target;
    bool folderTransfer = false;
    std::vector<foundation::DroppedFile> droppedFiles;
    double dialogX = 0;
    double dialogY = 0;
};

class ListWindowTest : private qel::test::WithApp, public qel::test::QelEnvTest {
protected:
    using Session = WindowSession;

    void SetUp() override {
        QelEnvTest::SetUp();
        const std::string dataFolder = appData() + "/Varda/Qelport";
        foundation::test::installMessageFiles(dataFolder);
        std::filesystem::create_directories(dataFolder + "/Setting");
        const std::string appFolder = work() + "/app";
        std::filesystem::create_directories(appFolder + "/Log");
        qel::test::writeFile(dataFolder + "/Setting/QelConfig.txt",
                             "[Install]\nConfVersion=1.5\nAppFolder=" + appFolder +
                                 "\nLanguage=1033\nTempPath=/\n[CncTypes]\nCounts=2\n000=Other@OTHER@OTHER\n"
                                 "001=Series 64e@KR64e@64e\n");
        profile::clearCache();
        prepareInstallation(dataFolder);
        run_ = std::make_unique<Session>(transferStart());
        const int loaded = run_->load();
        // A box of the start says why it refused.
        for (const auto& r : run_->prompt.requests()) ADD_FAILURE() << r.text;
        ASSERT_EQ(loaded, -1);
        FrmQelMain& w = window();
        auto record = [this](const std::string& what) {
            const foundation::SessionState& s = window().session();
            commands.push_back({what, s.gCommOpCode, s.gPcOpCode, s.gCommSourceKind, s.gDropTargetItem,
                                s.gFolderTransfer, s.gDroppedFiles, s.gDialogOffsetX, s.gDialogOffsetY});
        };
        w.commandDoubles.download = [record] { record("download"); };
        w.commandDoubles.upload = [record] { record("upload"); };
        w.commandDoubles.fileDialog = [record] { record("file"); };
        w.commandDoubles.pcContext = [record](int16_t i) { record("pc" + std::to_string(i)); };
        w.commandDoubles.ncContext = [record](int16_t i) { record("nc" + std::to_string(i)); };
        w.commandDoubles.screenRefresh = [record] { record("refresh"); };
        // Inside the offscreen screen, so that pop-ups open where they are asked to.
        w.setGeometry(20, 40, 700, 500);
        QApplication::processEvents();
    }

    void TearDown() override {
        run_.reset();
        QelEnvTest::TearDown();
    }

    // The transfer library's start the window gets, and what the installation needs for it.
    virtual TransferStart& transferStart() { return pending_; }
    virtual void prepareInstallation(const std::string& /*dataFolder*/) {}

    FrmQelMain& window() { return run_->window; }
    foundation::MainContext& context() { return run_->ctx; }
    foundation::SessionState& state() { return run_->window.session(); }
    foundation::ScriptedResponder& prompt() { return run_->prompt; }

    // Machine 1 on a program-number CNC memory, connected over the CNC library, path pathNo.
    void connectProgramMemory(int32_t pathNo) {
        foundation::SessionState& s = state();
        s.gSourceKind = 1;
        s.gSourceNo = 1;
        s.gPathNo = pathNo;
        s.gConnKind = 1;
        s.gNcConnected = true;
        s.gConnMcnNo = 1;
        s.gCncFamily = "OTHER";
        s.gProtocol = "Marlo1ETHER";
    }

    // A row of a list: a folder when key is given.
    static int addRow(FileListView* list, const std::string& text, const std::string& folderKey = "") {
        FileListRow row;
        row.text = QString::fromStdString(text);
        if (!folderKey.empty()) {
            row.tag = "DIR";
            row.key = QString::fromStdString(folderKey);
        }
        return list->addItem(row);
    }
    // The centre of a row in its view's viewport.
    static QPoint rowPoint(FileListView* list, int row) {
        QAbstractItemView* v = list->currentView();
        return v->visualRect(list->model()->index(row, 0)).center();
    }
    // A point of the viewport below every row.
    static QPoint emptyPoint(FileListView* list) {
        QWidget* vp = list->currentView()->viewport();
        return {vp->width() - 5, vp->height() - 5};
    }
    // A node of a tree under parent (none: a top node).
    static QTreeWidgetItem* addNode(QTreeWidget* tree, QTreeWidgetItem* parent, const std::string& key,
                                    const std::string& text, const std::string& tag = "") {
        auto* node = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree);
        node->setText(0, QString::fromStdString(text));
        node->setData(0, foundation::ui::kNodeKeyRole, QString::fromStdString(key));
        node->setData(0, foundation::ui::kNodeTagRole, QString::fromStdString(tag));
        if (parent) parent->setExpanded(true);
        return node;
    }

    static void screenshot(QWidget* w, const std::string& name) {
        const QString dir = QStringLiteral(QEL_TEST_OUTPUT_DIR);
        QDir().mkpath(dir);
        w->grab().save(dir + "/" + QString::fromStdString(name) + ".png");
    }

    std::vector<RecordedCommand> commands;

private:
    PendingTransferStart pending_;
    std::unique_ptr<Session> run_;
};

}  // namespace qel::window::ui::test
