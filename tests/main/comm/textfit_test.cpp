// Every text of the communication dialogs shows whole in English and Japanese: the transfer
// dialog's layouts (files, a folder download and upload, rename, create folder), the result
// view and the CNC data dialog's update and upload. Ctrl+A selects the whole text of each of
// their text boxes.
#include "comm/ui/frmcommdata.h"

#include "uifixture.h"

#include "foundation/ui/textboxkeys.h"
#include "qttestsupport/textboxes.h"
#include "qttestsupport/textfit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTextDocument>

namespace qel::comm::test {
namespace {

class TextFitTest : public UiTestOf<FakeCommTest>, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        UiTestOf<FakeCommTest>::SetUp();
        if (const QString why = qel::test::useFixedFonts(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        foundation::Resource2_TermResource(*ctx);
        ctx->gLanguage = GetParam();
        foundation::Resource2_InitResource(*ctx, GetParam(), dataFolder, "QelMain.exe");
        ctx->gCncDataCol =
            std::make_unique<foundation::clsCncDataCol>(prompt, foundation::Resource2_TextFn(*ctx));
        ctx->gCncDataCol->Set_CncDataCol(2, "KR64e");
    }

    std::string lang() const { return qel::test::languageTag(GetParam()); }

    void check(QWidget* form, const std::string& name) {
        const QStringList faults = qel::test::shownTextFitFaults(form);
        EXPECT_TRUE(faults.isEmpty()) << name << ":\n" << faults.join('\n').toStdString();
        const QStringList keys = qel::test::selectAllFaults(form);
        EXPECT_TRUE(keys.isEmpty()) << name << ":\n" << keys.join('\n').toStdString();
        saveScreenshot(form, "textfit_" + name + "_" + lang());
        form->hide();
    }
    // The captions end in the folder: one of a fixed length, whatever the temporary folder's
    // path (a folder longer than the list is cut at the dialog's edge, its tool tip whole).
    void files(const std::vector<std::string>& names) {
        session.gPcFolder = kFolder;
        FakeMainWindow::select(mainWindow.pcList, names);
    }
    static constexpr const char* kFolder = "/home/op/NC/";
    foundation::ui::TextBoxKeys textBoxKeys;  // as the program has it
};

TEST_P(TextFitTest, EveryFormShowsItsTextsWhole) {
    files({"O0001.nc"});
    check(&open(1, pump), "frmComm_files");

    session.gCncFamily = "KR64e";
    session.gFolderTransfer = true;
    files({"DIR/", "O0001.nc"});
    check(&open(1, pump), "frmComm_folder_download");
    session.gNcCurrentKey = "TOP/CNC_MEM/USER";
    FakeMainWindow::select(mainWindow.ncList, {"DIR/"});
    check(&open(2, pump), "frmComm_folder_upload");

    session.gCncFamily = "KR41e";
    FakeMainWindow::select(mainWindow.ncList, {"O0001"});
    check(&open(9, pump), "frmComm_rename");
    check(&open(10, pump), "frmComm_create_folder");
    dlg.reset();

    session.gResultKind = 1;
    session.gResultFile = work() + "/result.ini";
    qel::test::writeFile(session.gResultFile, "/F/;0;0;\r\n/F/A.NC;1;0;\r\n/F/B.NC;0;5;refused\r\n");
    session.gResultFolder = "/F/";
    ui::FrmResultView result(*ctx, session, mainWindow, nullptr);
    check(&result, "frmResultView");

    session.gCncFamily = "KR64e";
    ctx->gConfMcn->McnInfo.ControlPath = 2;
    files({"MACRO.TXT"});
    session.gCommOpCode = 1;
    {
        ui::FrmCommData update(*ctx, session, *comm, pump, mainWindow);
        check(&update, "frmCommData_update");
    }
    session.gCommDest[0] = kFolder;
    FakeMainWindow::select(mainWindow.ncList, {"TOOLOFST.P-2", "MACRO.TXT"});
    session.gCommOpCode = 2;
    ui::FrmCommData upload(*ctx, session, *comm, pump, mainWindow);
    check(&upload, "frmCommData_upload");
}

// A folder longer than the dialog's width is shortened from its start behind an ellipsis: the
// caption and the folder's end show, the label ends inside the dialog, the tool tip is whole.
// The transfer dialog, the CNC data dialog and the result view.
TEST_P(TextFitTest, ALongFolderKeepsItsEndBehindAnEllipsis) {
    const std::string folder =
        "/home/operator/NC programs/machine shop two/fixture plates/second shift/spare parts of the old "
        "horizontal mill/left spindle/";
    const QString end = QStringLiteral("left spindle/");
    auto expectShortened = [&](QWidget* form, QLabel* label, const std::string& name) {
        const QStringList faults = qel::test::shownTextFitFaults(form);
        EXPECT_TRUE(faults.isEmpty()) << name << ":\n" << faults.join('\n').toStdString();
        const QString shown = label->text();
        EXPECT_TRUE(shown.endsWith(end)) << name << ": " << shown.toStdString();
        EXPECT_TRUE(shown.contains(QChar(0x2026))) << name << ": " << shown.toStdString();
        EXPECT_FALSE(shown.contains(QStringLiteral("/home/operator")))
            << name << ": " << shown.toStdString();
        QTextDocument tip;
        tip.setHtml(label->toolTip());
        EXPECT_EQ(tip.toPlainText().remove('\n').remove(QChar(0x2028)).toStdString(), folder) << name;
        EXPECT_LE(label->geometry().right(), form->width() - 1) << name;
        saveScreenshot(form, "textfit_" + name + "_long_" + lang());
        form->hide();
    };
    session.gPcFolder = folder;
    FakeMainWindow::select(mainWindow.pcList, {"O0001.nc"});
    ui::FrmComm& download = open(1, pump);
    expectShortened(&download, download.lblSource, "frmComm_files");

    session.gCncFamily = "KR64e";
    ctx->gConfMcn->McnInfo.ControlPath = 2;
    FakeMainWindow::select(mainWindow.pcList, {"MACRO.TXT"});
    session.gCommOpCode = 1;
    ui::FrmCommData update(*ctx, session, *comm, pump, mainWindow);
    expectShortened(&update, update.lblFileName, "frmCommData_update");

    session.gResultKind = 1;
    session.gResultFile = work() + "/result.ini";
    qel::test::writeFile(session.gResultFile, folder + ";0;0;\r\n" + folder + "A.NC;1;0;\r\n");
    session.gResultFolder = folder;
    ui::FrmResultView result(*ctx, session, mainWindow, nullptr);
    expectShortened(&result, result.lblSecond, "frmResultView");
    // Wider, the view shows more of the folder, still inside it.
    result.show();
    const QString narrow = result.lblSecond->text();
    result.resize(result.width() + 150, result.height());
    QApplication::processEvents();
    EXPECT_GT(result.lblSecond->text().size(), narrow.size());
    EXPECT_LE(result.lblSecond->geometry().right(), result.width() - 1);
}

INSTANTIATE_TEST_SUITE_P(Languages, TextFitTest, ::testing::Values(1033, 1041),
                         qel::test::LanguageName());

}  // namespace
}  // namespace qel::comm::test
