// The configuration window: load, captions and layout, the machine entry's load and save
// with its checks, the input rules and the folder picker.
#include "window.h"

#include "conftool/textcoder.h"

#include "foundation/confio.h"
#include "foundation/rterror.h"
#include "foundation/textcodec.h"
#include "foundation/ui/qtlayout.h"
#include "foundation/ui/qtprompt.h"
#include "platform/profile.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <functional>
#include <map>

namespace qel::conftool::test {
namespace {

namespace fs = std::filesystem;
using namespace foundation;

std::string str(const QString& s) { return s.toUtf8().toStdString(); }

// Machines 1 and 2 on loopback: 1 with both links, 2 with the CNC link only.
struct Machines {
    // Tests replace this address to make machine 2 collide with machine 1, for instance with
    // "cnc-b".
    std::string node2 = "127.0.0.3";
    std::string code1;  // encoded access code of machine 1 (in use when set)
    std::string code2;  // the same for machine 2
    // Goes in after the last line of [McnDisplay_002], so text for another section has to begin
    // with that section's header.
    std::string extra;
};

std::string twoMachines(const std::string& folder, const Machines& m = {}) {
    // An empty code yields no lines, so the section says nothing about an access code. Otherwise
    // the two lines switch the code on and store it, already encoded.
    auto code = [](const std::string& c) {
        return c.empty() ? std::string() : "IsUseAccessCode=1\nAccessCode=" + c + "\n";
    };
    // A key belongs to the section header above it. The code lines are therefore put in directly
    // behind the link section's own keys, before the next header opens.
    return "[McnInfo_001]\nMcnName=Mill\nCncType=KR64e\nControlPath=2\n"
           "[McnLkComm_001]\nEnable=1\nEthernetType=1\nNodeName=127.0.0.1\nTcpPortNo=8193\nTimeOut=10\nOnumDigits=8\n" +
           code(m.code1) +
           "[McnFtpComm_001]\nEnable=1\nNodeName=127.0.0.2\nUserName=op\nLoginFolder=/Prog\nFtpPortNo=21\n"
           "[McnDisplay_001]\nStartupPcFolder=" + folder + "\nProgramIconExtension=nc\nStartupDisplayDevice=1\n"
           "[McnInfo_002]\nMcnName=Lathe\nCncType=KR8\nControlPath=1\n"
           "[McnLkComm_002]\nEnable=1\nEthernetType=1\nNodeName=" + m.node2 + "\n" + code(m.code2) +
           "[McnDisplay_002]\nStartupPcFolder=" + folder + "\n" + m.extra;
}

// The library's exports, with some replaced.
class PatchedSource : public ConfIOExportSource {
public:
    // A patched name wins; a name without a patch goes to the real library. The window so runs on
    // the real store apart from the few functions a test replaces.
    void* lookup(const char* name) override {
        if (auto it = patches.find(name); it != patches.end()) return it->second;
        return confIOLibrarySource().lookup(name);
    }
    // Export name to function address. An entry must have the signature of the export it replaces,
    // since the cast to void* takes away the compiler's check.
    std::map<std::string, void*> patches;
};

// The machine whose link table fails to load. Machine numbers start at 1, so 0 lets each read
// through.
int32_t gFailMcn = 0;
// Links the failing functions with fakeErrInfo: they set it, and the error query then reports the
// injected failure. It stays set until SetUp or a test clears it.
bool gFakeFailed = false;
using TableFn = int32_t (*)(int32_t, void*);
using ErrInfoFn = void (*)(int32_t*, char*, int32_t);
// Both real functions are fetched through storeExport before their replacements are installed,
// because the replacements forward to them.
TableFn gRealLkComm = nullptr;
ErrInfoFn gRealErrInfo = nullptr;
// Fails for one chosen machine and forwards the others, so the start can load machine 1 while a
// later change to machine 2 fails.
int32_t failingLkComm(int32_t mcnNo, void* record) {
    if (mcnNo != gFailMcn) return gRealLkComm(mcnNo, record);
    gFakeFailed = true;
    return 5;
}
// The returned 7 differs from the error code 5 that fakeErrInfo gives, so a test can tell the
// check's own result from the store's last error in the message.
int32_t failingDuplicateCheck(uint32_t, uint32_t, const char*, uint32_t*, char*) {
    gFakeFailed = true;
    return 7;
}
// The store's last error after a fake failure.
void fakeErrInfo(int32_t* code, char* msg, int32_t len) {
    // Until a fake has failed, real store errors keep their own code and text.
    if (!gFakeFailed) return gRealErrInfo(code, msg, len);
    *code = 5;
    // Writes at most len bytes including the closing zero, so the caller's buffer size is
    // respected; a longer text would be cut.
    std::snprintf(msg, static_cast<std::size_t>(len), "%s", "injected failure");
}

// The store the window uses: the library beside the programs, by its path (a name alone
// would be looked up from the caller's search path, which an intercepted dlopen lacks).
void* storeExport(const char* name) {
    // Loading a library that is already in the process gives the same instance, so the addresses
    // found are those of the one in use. The handle stays open, which keeps them valid.
    void* lib = ::dlopen((qel::test::binaryFolder() + "/libQelConfIO.so").c_str(), RTLD_NOW);
    return lib ? ::dlsym(lib, name) : nullptr;
}

// Gives each test the two machines and a source with a patched error query. The patches take
// effect only in tests that hand &source to start(); the others run with the default source.
class WindowTest : public ConfWindowTest {
protected:
    void SetUp() override {
        ConfWindowTest::SetUp();
        configure(twoMachines(work()));
        // The flag is global and would otherwise carry a failure from an earlier test into this
        // one.
        gFakeFailed = false;
        gRealErrInfo = reinterpret_cast<ErrInfoFn>(storeExport("GetErrInfo"));
        source.patches["GetErrInfo"] = reinterpret_cast<void*>(&fakeErrInfo);
    }

    // Outlives the window, which calls the store at its end.
    PatchedSource source;
};

// ---- frame ----------------------------------------------------------------------------------

TEST_F(WindowTest, SelectorListsEveryMachineAndAMaximumOfOneListsOne) {
    ASSERT_TRUE(start());
    // configure() without a second argument leaves the maximum at 255, so rows 0 to 254 hold the
    // numbers 1 to 255.
    ASSERT_EQ(w->cmbMcnNo->count(), 255);
    EXPECT_EQ(str(w->cmbMcnNo->itemText(0)), "1");
    EXPECT_EQ(str(w->cmbMcnNo->itemText(254)), "255");
    EXPECT_EQ(str(w->txtMcnName->text()), "Mill");
    EXPECT_EQ(str(w->windowTitle()), t(0));
    // The window and the picker have to go before the second start(), which replaces the context
    // that both were built on.
    w->frmMain_UnloadForms();
    w.reset();
    picker.reset();

    // The second argument is the maximum number of machines. Machine 2 is still in the text, yet
    // the selector must stop at 1.
    configure(twoMachines(work()), 1);
    ASSERT_TRUE(start());
    ASSERT_EQ(w->cmbMcnNo->count(), 1);
    EXPECT_EQ(str(w->cmbMcnNo->itemText(0)), "1");
    EXPECT_TRUE(boxes().empty());
}

// 255 machine numbers open as a list of the box's visible items that scrolls to the rest,
// with the chosen number in view, not as a column as tall as the screen.
TEST_F(WindowTest, TheMachineListOpensScrolledAtAUsualHeight) {
    ASSERT_TRUE(start());
    QComboBox* box = w->cmbMcnNo;
    ASSERT_EQ(box->count(), 255);
    // Far enough down that the list can show the row only by scrolling; machine 200 is row 199,
    // the row looked for below.
    selectMachine(200);
    box->showPopup();
    QApplication::processEvents();
    QAbstractItemView* list = box->view();
    const QWidget* popup = list->window();
    ASSERT_TRUE(popup->isVisible());
    // The row height is the unit of the limits below. A height of 0 would make the lower limit
    // true for an empty list, hence the assertion on it.
    const int row = list->sizeHintForRow(0);
    ASSERT_GT(row, 0);
    // The visible items, and no more than a row besides for the frame.
    EXPECT_GE(list->viewport()->height(), box->maxVisibleItems() * row);
    // With 10 visible items of 20 pixels, for example, the viewport must have at least 200 pixels
    // and the whole popup at most 220.
    EXPECT_LE(popup->height(), (box->maxVisibleItems() + 1) * row);
    // A maximum above 0 means that the list has more rows than it shows and can scroll to them.
    EXPECT_GT(list->verticalScrollBar()->maximum(), 0);
    EXPECT_TRUE(list->viewport()->rect().intersects(list->visualRect(box->model()->index(199, 0))));
    screenshot(popup->window(), "frmMain_machine_list");
    box->hidePopup();
}

// Covers both ways of the window position: the stored value is turned from twips into pixels at
// the load, and the pixel position is turned back into twips at End.
TEST_F(WindowTest, ALeftOfZeroCentresTheWindowAndEndWritesTheCentredLeft) {
    // Left=0 asks for centring, while Top=500 is taken as it stands, so the two axes are checked
    // independently.
    configure(twoMachines(work(), {.extra = "[ComQelConfPosition]\nLeft=0\nTop=500\n"}));
    ASSERT_TRUE(start());
    const int screenW = w->screen()->geometry().width();
    // One pixel of tolerance covers the rounding of the half. A screen of 1920 and a window of 801
    // leave 559.5, which the integer division here makes 559.
    EXPECT_NEAR(w->x(), (screenW - w->width()) / 2, 1);
    EXPECT_EQ(w->y(), foundation::ui::pixelsY(w.get(), 500));
    ASSERT_TRUE(w->cmdEnd_Click());
    // End unloads the window but leaves the object in place, so its position can still be read and
    // converted as the expected value.
    const float left = static_cast<float>(w->x() * foundation::ui::twipsPerPixelX(w.get()));
    // The profile layer keeps a cache. It is cleared before the stored text is judged, here and
    // after the saves further down.
    profile::clearCache();
    const std::string text = configText();
    const std::size_t at = text.find("[ComQelConfPosition]");
    ASSERT_NE(at, std::string::npos);
    // The search starts at the section's header, so a "Left=" in an earlier section cannot satisfy
    // it.
    EXPECT_NE(text.find("Left=" + clsConfIO::positionText(left), at), std::string::npos) << text;
    EXPECT_NE(text.find("Top=500", at), std::string::npos) << text;
    const auto log = confLog();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), "======= QelConf.exe is started ========");
    EXPECT_EQ(log.back(), "======= QelConf.exe is terminated ========");
}

// A stored place that is no number stops nothing: the object model says so once (its box and
// its log line), the window opens at the default place with the other tables loaded, and End
// stores a place the next start reads without a word.
TEST_F(WindowTest, AStoredPlaceThatIsNoNumberIsSaidOnceAndTheWindowOpensAtTheDefaultPlace) {
    // The standard C conversion takes "nan" and "inf" as numbers, so these two need a refusal of
    // their own besides plain text such as "abc".
    for (const char* stored : {"Top=abc\nLeft=300\n", "Top=300\nLeft=nan\n", "Top=inf\nLeft=-inf\n"}) {
        SCOPED_TRACE(stored);
        configure(twoMachines(work(), {.extra = std::string("[ComQelConfPosition]\n") + stored}));
        // The log grows over the passes of the loop. Its length before the start marks where the
        // lines of this start begin, so an earlier pass is not counted again.
        const std::size_t logged = confLog().size();
        ASSERT_TRUE(start());
        EXPECT_EQ(boxes(),
                  std::vector<std::string>{"clsConfIO:mGetComQelConfPosition\r\nType mismatch"});
        const auto log = confLog();
        EXPECT_EQ(std::count_if(log.begin() + static_cast<std::ptrdiff_t>(logged), log.end(),
                                [](const std::string& line) {
                                    return line.find("mGetComQelConfPosition") != std::string::npos;
                                }),
                  1)
            << ::testing::PrintToString(log);
        const QRect screen = w->screen()->geometry();
        // Both axes are centred even if one of the stored values is readable: with Top=300 and
        // Left=nan the 300 is dropped too.
        EXPECT_NEAR(w->x(), (screen.width() - w->width()) / 2, 1);
        EXPECT_NEAR(w->y(), (screen.height() - w->height()) / 2, 1);
        EXPECT_EQ(w->cmbMcnNo->count(), 255);
        EXPECT_EQ(str(w->txtMcnName->text()), "Mill");
        EXPECT_TRUE(w->isVisible());
        ASSERT_TRUE(w->cmdEnd_Click());
        // The same order as in TearDown, so the next start() meets no window, context or guard of
        // the previous one.
        w.reset();
        picker.reset();
        ctx.reset();
        guard.reset();

        // Shows that End replaced the unreadable values: the second start reads the same section
        // and has nothing to report.
        ASSERT_TRUE(start());
        EXPECT_TRUE(boxes().empty());
        ASSERT_TRUE(w->cmdEnd_Click());
        w.reset();
        picker.reset();
        ctx.reset();
        guard.reset();
    }
}

// With option mask 8 the window can be looked at and edited but not saved. Cancel stays enabled,
// since it does not write.
TEST_F(WindowTest, ReadOnlyDisablesSaveAndMaintenanceAndEndsWithoutQuestions) {
    ASSERT_TRUE(start("/OPTMASK=8"));
    EXPECT_FALSE(w->cmdSave->isEnabled());
    EXPECT_FALSE(w->mnuSave->isEnabled());
    EXPECT_FALSE(w->mnuMaintenance->menuAction()->isEnabled());
    EXPECT_TRUE(w->cmdCancel->isEnabled());
    // Leaves a pending change, which in a writable window would raise question 300 at End. Here
    // End must neither ask nor write it.
    w->txtMcnName->setText("Changed");
    EXPECT_TRUE(w->cmdEnd_Click());
    EXPECT_TRUE(boxes().empty());
    EXPECT_EQ(configText().find("Changed"), std::string::npos);
}

// Follows the enabled state of the controls through three influences: the link's own check box, a
// change of page, and the access code's check box.
TEST_F(WindowTest, CheckBoxesEnableTheirControlsAlsoAfterLeavingTheTab) {
    ASSERT_TRUE(start());
    w->tabMain->setCurrentIndex(1);
    w->chkUseProgMem->setChecked(false);
    // These controls belong to the CNC link, among them the start-up display choice for that
    // device, so all of them go off with it.
    for (QWidget* c : std::initializer_list<QWidget*>{w->cmbEthernetType, w->txtCncHostName, w->txtNoxlibPortNo,
                                                      w->txtNoxlibTimeout, w->chkAccessCode, w->txtAccessCode,
                                                      w->cmdSetupByComm, w->optOnumDigits[1],
                                                      w->optStartupDispDevice[0]})
        EXPECT_FALSE(c->isEnabled()) << str(c->objectName());
    // The data server is on: the start-up display moves to it.
    EXPECT_TRUE(w->optStartupDispDevice[1]->isChecked());
    EXPECT_FALSE(w->optStartupDispDevice[0]->isChecked());
    EXPECT_TRUE(w->txtFtpHostName->isEnabled());
    // Leaving the page and coming back must not enable again what the check box has switched off.
    w->tabMain->setCurrentIndex(2);
    w->tabMain->setCurrentIndex(1);
    EXPECT_FALSE(w->txtCncHostName->isEnabled());
    EXPECT_FALSE(w->cmbEthernetType->isEnabled());

    w->chkUseProgMem->setChecked(true);
    EXPECT_TRUE(w->txtCncHostName->isEnabled());
    // The code box depends on two conditions, the link in use and its own check box. Machine 1 has
    // no stored code, so switching on the link alone is not enough.
    EXPECT_FALSE(w->txtAccessCode->isEnabled());
    w->chkAccessCode->setChecked(true);
    EXPECT_TRUE(w->txtAccessCode->isEnabled());
    w->chkUseDataServer->setChecked(false);
    w->chkUseProgMem->setChecked(false);
    // With neither link in use there is no device to start with, so both radio buttons end up
    // unchecked, a state that a click on one of them cannot produce.
    EXPECT_FALSE(w->optStartupDispDevice[0]->isChecked());
    EXPECT_FALSE(w->optStartupDispDevice[1]->isChecked());
    EXPECT_FALSE(w->txtFtpUserName->isEnabled());
}

// Produces pictures for inspection by eye. Apart from the start, it checks only that a file was
// written.
TEST_F(WindowTest, ScreenshotsOfThePagesAndTheSaveQuestion) {
    ASSERT_TRUE(start());
    const char* names[] = {"frmMain_machine", "frmMain_cnc_link", "frmMain_data_server", "frmMain_display"};
    for (int i = 0; i < 4; ++i) {
        w->tabMain->setCurrentIndex(i);
        // Lets the layout and painting of the new page happen before the picture is taken.
        QApplication::processEvents();
        screenshot(w.get(), names[i]);
    }
    // The scripted prompt of the fixture records texts and shows no widget, so the real prompt
    // service builds the box here. show() returns at once, where a modal run would wait for an
    // answer.
    foundation::ui::QtPromptService qt;
    qt.setProgramTitle(t(0));
    auto box = qt.buildBox(t(300), "", kPromptYesNo, w.get());
    box->show();
    QApplication::processEvents();
    screenshot(box.get(), "question_300");
    EXPECT_TRUE(qel::test::fileExists(std::string(QEL_TEST_OUTPUT_DIR) + "/frmMain_display.png"));
}

// ---- load and save --------------------------------------------------------------------------

TEST_F(WindowTest, ANeverWrittenMachineShowsTheDefaults) {
    ASSERT_TRUE(start());
    selectMachine(7);
    EXPECT_EQ(str(w->txtMcnName->text()), "McnName_007");
    EXPECT_EQ(str(w->cmbCncType->currentText()), "Other");
    EXPECT_EQ(str(w->cmbControlPath->currentText()), "1");
    EXPECT_FALSE(w->chkUseProgMem->isChecked());
    EXPECT_FALSE(w->chkUseDataServer->isChecked());
    EXPECT_FALSE(w->chkAccessCode->isChecked());
    EXPECT_EQ(str(w->cmbEthernetType->currentText()), t(127));
    EXPECT_EQ(str(w->txtCncHostName->text()), "192.168.0.7");
    EXPECT_EQ(str(w->txtFtpHostName->text()), "192.168.0.7");
    EXPECT_EQ(str(w->txtNoxlibPortNo->text()), "8193");
    EXPECT_EQ(str(w->txtNoxlibTimeout->text()), "10");
    EXPECT_TRUE(w->optOnumDigits[0]->isChecked());
    EXPECT_EQ(str(w->txtFtpPortNo->text()), "21");
    // Both links are off by default, so neither start-up device is selected.
    EXPECT_FALSE(w->optStartupDispDevice[0]->isChecked());
    EXPECT_FALSE(w->optStartupDispDevice[1]->isChecked());
    EXPECT_TRUE(boxes().empty());
    // Nothing was written for it.
    EXPECT_EQ(configText().find("McnInfo_007"), std::string::npos);
}

// Runs the cycle twice over: an unchanged entry gives notice 301, a changed one gives question 300
// and is written, and the next save finds nothing to do because the entry shown equals the stored
// one again.
TEST_F(WindowTest, SaveAsksWritesAndReloads) {
    ASSERT_TRUE(start());
    w->cmdSave_Click();
    EXPECT_EQ(boxes(), std::vector<std::string>{t(301)});

    w->txtMcnName->setText("Mill 2");
    // The first option stands for 4 digits. Machine 1 starts with 8, so the click is a real
    // change.
    w->optOnumDigits[0]->click();
    // An answer is queued before the call that asks, because the question is put and answered
    // within that call.
    prompt.answer(kResultYes);
    w->cmdSave_Click();
    EXPECT_EQ(boxes(), std::vector<std::string>{t(300)});
    profile::clearCache();
    EXPECT_NE(configText().find("McnName=Mill 2"), std::string::npos);
    EXPECT_NE(configText().find("OnumDigits=4"), std::string::npos);
    w->cmdSave_Click();
    EXPECT_EQ(boxes(), std::vector<std::string>{t(301)});
}

// The same pending change meets three ways out of the entry. "No" drops the change each time and
// still lets the action go on: the reload, the change to machine 2, and the end.
TEST_F(WindowTest, NoKeepsTheStoreOnCancelMachineChangeAndEnd) {
    ASSERT_TRUE(start());
    w->txtMcnName->setText("Draft");
    prompt.answer(kResultNo);
    w->cmdCancel_Click();
    EXPECT_EQ(boxes(), std::vector<std::string>{t(300)});
    EXPECT_EQ(str(w->txtMcnName->text()), "Mill");

    w->txtMcnName->setText("Draft");
    prompt.answer(kResultNo);
    selectMachine(2);
    EXPECT_EQ(boxes(), std::vector<std::string>{t(300)});
    EXPECT_EQ(str(w->txtMcnName->text()), "Lathe");
    // The machine shown must follow the selector, or a later save would go to the machine that was
    // left.
    EXPECT_EQ(w->shownMcnNo(), 2);

    w->txtMcnName->setText("Draft");
    prompt.answer(kResultNo);
    EXPECT_TRUE(w->cmdEnd_Click());
    // One search at the end covers the three drafts, since the word occurs nowhere else in the
    // text.
    EXPECT_EQ(configText().find("Draft"), std::string::npos);
}

// The entry is compared with the stored one field by field, and not by the same rule for each.
// "NC" against the stored "nc" counts as equal for the icon extension, while "MILL" against "Mill"
// is a change of the name.
TEST_F(WindowTest, LetterCaseCountsOnlyWhereTheFieldTellsCaseApart) {
    const std::vector<std::pair<const char*, std::function<void(ui::FrmMain&)>>> noChange = {
        {"CNC host", [](ui::FrmMain& f) { f.txtCncHostName->setText("127.0.0.1"); }},
        {"icon extension", [](ui::FrmMain& f) { f.txtProgIconExtension->setText("NC"); }},
    };
    // The password's edit also appends an X, so the text differs even when nothing is stored and
    // there are no letters to turn into capitals.
    const std::vector<std::pair<const char*, std::function<void(ui::FrmMain&)>>> change = {
        {"start-up folder", [this](ui::FrmMain& f) {
             // The added slash names the same folder, yet the comparison is one of texts, so it
             // counts as a change.
             const std::string upper = work() + "/";  // another text for the same folder
             f.txtDefaultFolder->setText(QString::fromStdString(upper));
         }},
        {"login folder", [](ui::FrmMain& f) { f.txtFtpLoginFolder->setText("/PROG"); }},
        {"name", [](ui::FrmMain& f) { f.txtMcnName->setText("MILL"); }},
        {"user", [](ui::FrmMain& f) { f.txtFtpUserName->setText("OP"); }},
        {"password", [](ui::FrmMain& f) { f.txtFtpPassword->setText(f.txtFtpPassword->text().toUpper() + "X"); }},
    };
    ASSERT_TRUE(start());
    for (const auto& [what, edit] : noChange) {
        edit(*w);
        w->cmdSave_Click();
        EXPECT_EQ(boxes(), std::vector<std::string>{t(301)}) << what;
    }
    for (const auto& [what, edit] : change) {
        edit(*w);
        prompt.answer(kResultNo);
        // Cancel with "No" loads the stored values again, so each edit starts from an unchanged
        // entry and the question belongs to that edit alone.
        w->cmdCancel_Click();
        EXPECT_EQ(boxes(), std::vector<std::string>{t(300)}) << what;
    }
}

// A value that the list does not hold is reported with control and value, and the selection is
// left alone.
TEST_F(WindowTest, AStoredPathOutsideTheListIsReported) {
    // No name or link is given for machine 3, so the path is the one thing that can raise a box.
    configure(twoMachines(work(), {.extra = "[McnInfo_003]\nControlPath=20\n"}));
    ASSERT_TRUE(start());
    selectMachine(3);
    const auto shown = boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], "frmMain:SetDataToControl(cmbControlPath,20)\r\nNo such data in ComboBox");
    // The combo box still shows the "2" of the machine shown before, because the failed selection
    // changed nothing.
    EXPECT_EQ(str(w->cmbControlPath->currentText()), "2");  // machine 1's
}

// A refusal by the store after the user has agreed to save must keep the typed text, so that it
// can be corrected.
TEST_F(WindowTest, ATooLongPastedNameFailsTheWriteAndNothingIsReloaded) {
    ASSERT_TRUE(start());
    // One character more than typing allows. setText() does not pass through the key filter, so
    // the long name reaches the store as a pasted one would.
    w->txtMcnName->setText(QString(41, 'n'));
    prompt.answer(kResultYes);
    w->cmdSave_Click();
    const auto shown = boxes();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0], t(300));
    // rfind(text, 0) == 0 is a test for the beginning of a string. The rest of the message comes
    // from the store and is left open.
    EXPECT_EQ(shown[1].rfind("clsConfIO:mSetMcnData(1)\r\nErr=4 ", 0), 0u) << shown[1];
    EXPECT_EQ(w->txtMcnName->text(), QString(41, 'n'));
}

// Checks that a machine change is undone as a whole when part of the load fails, so that selector,
// entry and the target of the next save stay together.
TEST_F(WindowTest, AFailedLoadKeepsSelectorAndEntryOnTheShownMachine) {
    gRealLkComm = reinterpret_cast<TableFn>(storeExport("GetMcnLkCommTable"));
    ASSERT_NE(gRealLkComm, nullptr);
    // Machine 1 still loads, so the start succeeds and the failure comes with the change to
    // machine 2.
    gFailMcn = 2;
    source.patches["GetMcnLkCommTable"] = reinterpret_cast<void*>(&failingLkComm);
    ASSERT_TRUE(start("", &source));
    selectMachine(2);
    EXPECT_FALSE(boxes().empty());
    EXPECT_EQ(w->cmbMcnNo->currentIndex(), 0);
    // The entry in the context matters as much as the selector: if it held number 2 here, the save
    // below would write to the wrong machine.
    EXPECT_EQ(ctx->gConfMcn->McnNo, 1);
    EXPECT_EQ(ctx->gConfMcn->McnInfo.McnName, "Mill");
    // A save now writes machine 1 and nothing of machine 2 (the store reads again).
    gFailMcn = 0;
    // Cleared together with gFailMcn, so that the error query forwards to the store again.
    gFakeFailed = false;
    w->txtMcnName->setText("Mill 3");
    prompt.answer(kResultYes);
    w->cmdSave_Click();
    profile::clearCache();
    EXPECT_NE(configText().find("McnName=Mill 3"), std::string::npos);
    // The name of machine 2 is still there, so the failed change and the save have not touched its
    // record.
    EXPECT_NE(configText().find("McnName=Lathe"), std::string::npos);
}

// Goes from a machine with a readable code to one without, because the danger lies in the code of
// the first staying in the box and being saved for the second.
TEST_F(WindowTest, AnUndecodableStoredCodeLeavesAnEmptyBoxAndNoForeignCodeIsSaved) {
    std::string encoded;
    {
        // A context of its own, needed just for the encoder and gone at the end of the block,
        // before start() makes the one for the window.
        ConfContext c(prompt);
        ASSERT_TRUE(frmMain_TextEncoder(c, "4711", encoded));
    }
    // "%%%" is a text that the decoder refuses, while the code of machine 1 decodes to 4711.
    configure(twoMachines(work(), {.code1 = encoded, .code2 = "%%%"}));
    ASSERT_TRUE(start());
    EXPECT_EQ(str(w->txtAccessCode->text()), "4711");
    selectMachine(2);
    EXPECT_EQ(boxes(), std::vector<std::string>{"frmMain:DataIo_ProgramMemory\r\n" + t(317)});
    EXPECT_EQ(str(w->txtAccessCode->text()), "");
    EXPECT_FALSE(w->chkAccessCode->isChecked());
    // No edit is needed for the question: the store has the code in use and the window shows it
    // off, which already counts as a change.
    prompt.answer(kResultYes);
    w->cmdSave_Click();
    profile::clearCache();
    const std::string text = configText();
    const std::size_t at = text.find("[McnLkComm_002]");
    ASSERT_NE(at, std::string::npos);
    // Cuts out the one section, from its header to the next bracket. Without a following section
    // end is npos, and substr() then runs to the end of the text.
    const std::size_t end = text.find('[', at + 1);
    const std::string section = text.substr(at, end - at);
    EXPECT_NE(section.find("IsUseAccessCode=0"), std::string::npos) << section;
    EXPECT_EQ(section.find(encoded), std::string::npos) << section;
}

// ---- input rules --------------------------------------------------------------------------

TEST_F(WindowTest, KeyFiltersOnTypedText) {
    ASSERT_TRUE(start());
    w->txtMcnName->clear();
    QTest::keyClicks(w->txtMcnName, QString(45, 'a'));
    // Five of the 45 typed characters are refused: the name box stops at 40.
    EXPECT_EQ(w->txtMcnName->text().size(), 40);

    // An input-method commit counts as typed: 13 Japanese characters fit, a 14th does not.
    w->txtMcnName->clear();
    // The text that an input method composes arrives as one event and not as key presses, so it
    // needs its own way through the limit.
    w->txtMcnName->setFocus();
    QInputMethodEvent commit;
    commit.setCommitString(QString(14, QChar(0x3042)));
    QApplication::sendEvent(w->txtMcnName, &commit);
    // The limit of 40 counts bytes: this character takes three in UTF-8, so 13 of them make 39 and
    // fit, and 14 would make 42. The commit is cut at a whole character and not refused
    // altogether.
    EXPECT_EQ(w->txtMcnName->text(), QString(13, QChar(0x3042)));

    w->txtCncHostName->clear();
    QTest::keyClicks(w->txtCncHostName, "a:b_c d.e-1");
    // The colon, the underscore and the blank are dropped; letters, digits, dot and hyphen pass.
    EXPECT_EQ(str(w->txtCncHostName->text()), "abcd.e-1");

    w->txtNoxlibPortNo->setText("12");
    // Ctrl+V is a command and must not put a V into the box. The plain X is refused as no digit,
    // and the 3 is taken, which gives "123".
    QTest::keyClick(w->txtNoxlibPortNo, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(w->txtNoxlibPortNo, Qt::Key_X);
    QTest::keyClick(w->txtNoxlibPortNo, Qt::Key_3);
    EXPECT_EQ(str(w->txtNoxlibPortNo->text()), "123");

    w->txtProgIconExtension->clear();
    QTest::keyClicks(w->txtProgIconExtension, "a b\tcdefg");
    // Blank and tab are dropped first and do not count, so the five characters kept are a to e.
    EXPECT_EQ(str(w->txtProgIconExtension->text()), "abcde");
}

// The rules that run when a box loses the focus come in three kinds: a number out of range is
// corrected and the box keeps the focus, a required box left empty keeps it too, and an optional
// one lets it go.
TEST_F(WindowTest, LeaveRulesClampNumbersAndKeepTheFocus) {
    ASSERT_TRUE(start());
    // A widget takes the focus only when it is visible, so the page of the boxes must be in front.
    w->tabMain->setCurrentIndex(1);
    // The text put in, the text expected after leaving, and whether the focus is to come back to
    // the box.
    struct Case {
        QLineEdit* box;
        const char* typed;
        const char* after;
        bool keepsFocus;
    };
    // Port 80 is raised to 1024 and 99999 lowered to 65535; time-out 601 becomes 600. Zero is the
    // lower end of the time-out's range, so it stands and the focus moves on.
    const Case cases[] = {
        {w->txtNoxlibPortNo, "80", "1024", true},   {w->txtNoxlibPortNo, "99999", "65535", true},
        {w->txtNoxlibTimeout, "601", "600", true},  {w->txtNoxlibTimeout, "0", "0", false},
        {w->txtNoxlibPortNo, "8193", "8193", false},
    };
    for (const Case& c : cases) {
        c.box->setText(c.typed);
        leave(c.box, w->cmbEthernetType);
        EXPECT_EQ(str(c.box->text()), c.after) << c.typed;
        EXPECT_EQ(QApplication::focusWidget() == c.box, c.keepsFocus) << c.typed;
    }
    w->tabMain->setCurrentIndex(2);
    w->txtFtpPortNo->clear();
    leave(w->txtFtpPortNo, w->txtFtpUserName);
    EXPECT_EQ(QApplication::focusWidget(), w->txtFtpPortNo);
    w->txtFtpPortNo->setText("21");
    // An empty login folder is allowed, in contrast to the empty port above.
    w->txtFtpLoginFolder->clear();
    leave(w->txtFtpLoginFolder, w->txtFtpUserName);
    EXPECT_EQ(QApplication::focusWidget(), w->txtFtpUserName);

    // A command first applies the focused box's rule and stops when it refuses.
    boxes();
    // The box is emptied while it is about to have the focus, and no other control takes it before
    // the save. The rule therefore has to be run by the command itself.
    w->txtFtpUserName->clear();
    w->txtFtpUserName->setFocus();
    QApplication::processEvents();
    w->cmdSave_Click();
    QApplication::processEvents();
    EXPECT_EQ(boxes(), std::vector<std::string>{"User name must not be left empty."});
    EXPECT_EQ(QApplication::focusWidget(), w->txtFtpUserName);
}

// A box that refuses to be left must win over a change of page, otherwise its message would speak
// of a control that the user cannot see. Save, End and the close box have to be held back in the
// same way.
TEST_F(WindowTest, ARefusedBoxOnAHiddenPageComesBackWithItsMessageAndEndWorksOnceFixed) {
    const struct {
        int page;
        // A pointer to the member and not to the widget, because each pass has a new window and a
        // widget pointer from the table would belong to an old one.
        QLineEdit* ui::FrmMain::*box;
        const char* message;
        const char* fixed;
    } cases[] = {
        {0, &ui::FrmMain::txtMcnName, "Machine name must not be left empty.", "Mill 2"},
        {1, &ui::FrmMain::txtNoxlibPortNo, "TCP port must be a number from 1024 to 65535.", "8193"},
        {1, &ui::FrmMain::txtNoxlibTimeout, "Time-out (s) must be a number from 0 to 600.", "10"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(start());
        QLineEdit* edit = (*w).*c.box;
        SCOPED_TRACE(str(edit->objectName()));
        w->tabMain->setCurrentIndex(c.page);
        edit->setFocus(Qt::MouseFocusReason);
        QApplication::processEvents();
        edit->clear();
        // The user clicks the display page's tab.
        QTabBar* bar = w->tabMain->tabBar();
        // A real click on the tab, since it moves focus and page together as a user's does;
        // setCurrentIndex() would leave out the mouse.
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(3).center());
        QApplication::processEvents();
        QApplication::processEvents();
        // The page of the refused box is in front again, although the click asked for page 3.
        EXPECT_EQ(w->tabMain->currentIndex(), c.page);
        EXPECT_TRUE(edit->isVisible());
        EXPECT_EQ(QApplication::focusWidget(), edit);
        EXPECT_EQ(boxes(), std::vector<std::string>{c.message});

        // Save and End (button and close box) say the same and write nothing.
        w->cmdSave_Click();
        QApplication::processEvents();
        EXPECT_FALSE(w->cmdEnd_Click());
        QApplication::processEvents();
        w->close();
        QApplication::processEvents();
        // One message each for Save, End and close, with no question 300 in between: the rule
        // comes before the question.
        EXPECT_EQ(boxes(), (std::vector<std::string>{c.message, c.message, c.message}));
        EXPECT_EQ(QApplication::focusWidget(), edit);
        EXPECT_FALSE(w->unloaded());
        EXPECT_TRUE(w->isVisible());

        edit->setText(c.fixed);
        // "Mill 2" differs from the stored name, so End asks and needs this answer. The fixed port
        // and time-out are equal to the stored values.
        prompt.answer(kResultNo);
        EXPECT_TRUE(w->cmdEnd_Click());
        EXPECT_TRUE(w->unloaded());
        w.reset();
        picker.reset();
        boxes();
    }
}

// A stored entry can contradict itself. The window corrects the device at the load, and the
// correction counts as a change that the next save writes.
TEST_F(WindowTest, AStoredDeviceOnADisabledLinkGivesWayToTheOtherAndIsSaved) {
    configure(twoMachines(
        work(), {.extra = "[McnLkComm_003]\nEnable=0\n[McnFtpComm_003]\nEnable=1\nNodeName=127.0.0.4\n"
                          "[McnDisplay_003]\nStartupPcFolder=" +
                          work() + "\nStartupDisplayDevice=1\n"}));
    ASSERT_TRUE(start());
    // Machine 3 is stored with device 1, the CNC, while its CNC link is off and its data server is
    // on.
    selectMachine(3);
    EXPECT_FALSE(w->optStartupDispDevice[0]->isChecked());
    EXPECT_TRUE(w->optStartupDispDevice[1]->isChecked());
    prompt.answer(kResultYes);
    w->cmdSave_Click();
    EXPECT_EQ(boxes(), std::vector<std::string>{t(300)});
    profile::clearCache();
    // The stored number is one higher than the index of the option: option 1 is stored as 2. The
    // empty default keeps a missing key from passing as the right value.
    EXPECT_EQ(profile::readString(dataFolder + "/Setting/QelConfig.txt", "McnDisplay_003",
                                  "StartupDisplayDevice", ""),
              "2");
}

// The same failure is told twice in different detail: the box names the call once, and the log
// line adds the row number.
TEST_F(WindowTest, AnUnreadableCncTypeRowIsShownOnceAndLoggedWithItsRow) {
    configure(twoMachines(work()));
    // Row 002 is spoilt after configure() has written the table, and 0 is the result of a
    // successful write.
    ASSERT_EQ(
        profile::writeString(dataFolder + "/Setting/QelConfig.txt", "CncTypes", "002", "no separators"),
        0);
    profile::clearCache();
    ASSERT_TRUE(start());
    const auto shown = boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].rfind("clsConfIO:mGetComCncTypeInfo\r\nErr=", 0), 0u) << shown[0];
    // One unreadable row leaves the list empty and not half filled with the rows before it.
    EXPECT_EQ(w->cmbCncType->count(), 0);
    const auto log = confLog();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& l) {
        // The log text holds a backslash and an n as two characters, where the box has a real line
        // break, so that the entry stays on one line.
        return l.rfind("frmMain:LoadResource\\ngConfIO.mGetComCncTypeInfo(2) Error=", 0) == 0;
    }));
}

// With the second board kind the data server has the address of the CNC. The test follows this
// from the question, through the copied address, to the moment when the CNC link goes off.
TEST_F(WindowTest, TheBoardKindTiesTheFtpHostToTheCncHost) {
    ASSERT_TRUE(start());
    w->tabMain->setCurrentIndex(1);
    // Cancel must undo the selection that raised the question, and the data server keeps its own
    // address.
    prompt.answer(kResultCancel);
    w->cmbEthernetType->setCurrentIndex(1);
    auto shown = boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], "With " + t(128) + " the data server address becomes the CNC address. Continue?");
    EXPECT_EQ(w->cmbEthernetType->currentIndex(), 0);
    EXPECT_EQ(str(w->txtFtpHostName->text()), "127.0.0.2");

    prompt.answer(kResultOk);
    w->cmbEthernetType->setCurrentIndex(1);
    EXPECT_EQ(boxes().size(), 1u);
    EXPECT_EQ(str(w->txtFtpHostName->text()), "127.0.0.1");
    EXPECT_FALSE(w->txtFtpHostName->isEnabled());
    w->txtCncHostName->setText("127.0.0.9");
    // The copy is renewed when the CNC box is left, without a second question.
    leave(w->txtCncHostName, w->txtNoxlibPortNo);
    EXPECT_EQ(str(w->txtFtpHostName->text()), "127.0.0.9");
    EXPECT_TRUE(boxes().empty());

    // Without the CNC-library link the FTP host is free whatever the kind.
    w->chkUseProgMem->setChecked(false);
    EXPECT_TRUE(w->txtFtpHostName->isEnabled());
}

// Runs through the four combinations of links and checks which device remains selected after a
// click on a given option.
TEST_F(WindowTest, StartupDisplayOptionFollowsTheLinksInUse) {
    ASSERT_TRUE(start());
    // The links in use, the option clicked, and the state expected of the two options.
    struct Case {
        bool cnc, ftp;
        int clicked;
        bool opt0, opt1;
    };
    // Both in use: a click selects as usual; one in use: it is selected; none: none.
    const Case cases[] = {{true, true, 1, false, true}, {true, false, 1, true, false}, {false, true, 0, false, true},
                          {false, false, 0, false, false}};
    for (const Case& c : cases) {
        // Both links go on first, so each pass begins with both options enabled and the click can
        // take effect.
        w->chkUseProgMem->setChecked(true);
        w->chkUseDataServer->setChecked(true);
        w->optStartupDispDevice[c.clicked]->click();
        w->chkUseProgMem->setChecked(c.cnc);
        w->chkUseDataServer->setChecked(c.ftp);
        // Called directly, because click() does nothing on a disabled button. In the second case
        // option 1 is clicked, the data server goes off, and the handler has to select option 0.
        w->optStartupDispDevice_Click(c.clicked);
        EXPECT_EQ(w->optStartupDispDevice[0]->isChecked(), c.opt0) << c.cnc << c.ftp;
        EXPECT_EQ(w->optStartupDispDevice[1]->isChecked(), c.opt1) << c.cnc << c.ftp;
    }
}

// ---- checks ---------------------------------------------------------------------------------

class FailingCodec : public TextCodec {
public:
    // A result other than 0 stands for failure, so neither direction ever yields a text.
    int32_t EsEncd(char*) override { return 1; }
    int32_t EsDecd(char*) override { return 1; }
};

// Each case breaks one rule in an otherwise valid entry. The question comes first, then the
// check's message, and neither the text nor the machine shown may change.
TEST_F(WindowTest, ChecksRefuseTheEntryAndNothingIsWritten) {
    const std::string folderMissing = work() + "/missing";
    struct Case {
        const char* what;
        std::function<void(ui::FrmMain&)> edit;
        std::vector<std::string> expected;  // the boxes after question 300
    };
    // The name case takes a default name: machine 3 has never been written, yet "McnName_003"
    // counts as its name and is refused for another machine.
    const std::vector<Case> cases = {
        {"empty folder", [](ui::FrmMain& f) { f.txtDefaultFolder->clear(); }, {t(304)}},
        {"missing folder",
         [&](ui::FrmMain& f) { f.txtDefaultFolder->setText(QString::fromStdString(folderMissing)); }, {t(305)}},
        {"embedded, same hosts", [](ui::FrmMain& f) { f.txtFtpHostName->setText("127.0.0.1"); },
         {"With " + t(127) + " the data server address must differ from the CNC address."}},
        {"board, other hosts",
         [](ui::FrmMain& f) {
             // The kind is changed while its box is disabled, and the address is set after
             // enabling its box by hand. This builds a combination, board kind with different
             // addresses, that the tie between the two boxes normally prevents.
             f.cmbEthernetType->setEnabled(false);
             f.cmbEthernetType->setCurrentIndex(1);
             f.cmbEthernetType->setEnabled(true);
             f.txtFtpHostName->setEnabled(true);
             f.txtFtpHostName->setText("127.0.0.7");
         },
         {"With " + t(128) + " the data server address must be the CNC address."}},
        {"name of a never-written machine", [](ui::FrmMain& f) { f.txtMcnName->setText("McnName_003"); },
         {"Machine No.3 already has the machine name \"McnName_003\"."}},
        {"eight zeros",
         [](ui::FrmMain& f) {
             // The code must be switched on for the check to look at it. Its refusal shows as two
             // boxes, one from the check and one from the save that it stopped.
             f.chkAccessCode->setChecked(true);
             f.txtAccessCode->setText("00000000");
         },
         {"frmMain:AccessCodeCheck\r\n" + t(315), "frmMain:SaveMcnData(3)\r\n" + t(315)}},
    };
    ASSERT_TRUE(start());
    // The whole text is kept for comparison, so a write to any section would be noticed, not just
    // one to machine 1.
    const std::string before = configText();
    for (const Case& c : cases) {
        // Puts the stored entry back, so that the mistake of the last case does not add to this
        // one. The boxes this may raise are thrown away.
        w->LoadMcnData_ByRestore();
        boxes();
        c.edit(*w);
        prompt.answer(kResultYes);
        w->cmdSave_Click();
        auto shown = boxes();
        ASSERT_FALSE(shown.empty()) << c.what;
        EXPECT_EQ(shown[0], t(300)) << c.what;
        // The first box was question 300. With it gone, the rest must match the list exactly,
        // which also rules out further messages.
        shown.erase(shown.begin());
        EXPECT_EQ(shown, c.expected) << c.what;
        EXPECT_EQ(w->shownMcnNo(), 1) << c.what;
        profile::clearCache();
        EXPECT_EQ(configText(), before) << c.what;
    }
}

// A refused duplicate brings the page of the offending field to the front: page 0 for the name,
// page 1 for the CNC address.
TEST_F(WindowTest, DuplicatesOfNamesAndAddresses) {
    configure(twoMachines(work(), {.node2 = "cnc-b"}));
    ASSERT_TRUE(start());
    w->txtMcnName->setText("McnName_003");
    prompt.answer(kResultYes);
    w->cmdSave_Click();
    auto shown = boxes();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1], "Machine No.3 already has the machine name \"McnName_003\".");
    EXPECT_EQ(w->tabMain->currentIndex(), 0);

    w->txtMcnName->setText("Mill");
    // Host names are compared without regard to case, so "CNC-B" meets machine 2's "cnc-b".
    w->txtCncHostName->setText("CNC-B");
    prompt.answer(kResultYes);
    w->cmdSave_Click();
    shown = boxes();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1], "The address \"cnc-b\" of " + t(143) + " of machine No.1 is already used by " + t(143) +
                            " of machine No.2.");
    EXPECT_EQ(w->tabMain->currentIndex(), 1);
    const auto log = confLog();
    // The log keeps both spellings as they were entered and stored, while the box shows the name
    // in small letters.
    EXPECT_NE(std::find(log.begin(), log.end(),
                        "Enable:McnLkComm(1)/McnLkComm(2)=1/1,NodeName:McnLkComm/McnLkComm=CNC-B/cnc-b"),
              log.end());
}

// The mask switches off one of the two duplicate checks; the second half shows that the other
// still runs.
TEST_F(WindowTest, OptionMaskOneSkipsTheAddressesButNotTheName) {
    configure(twoMachines(work(), {.node2 = "cnc-b"}));
    ASSERT_TRUE(start("/OPTMASK=1"));
    w->txtCncHostName->setText("cnc-b");
    prompt.answer(kResultYes);
    w->cmdSave_Click();
    EXPECT_EQ(boxes(), std::vector<std::string>{t(300)});
    profile::clearCache();
    // First and last occurrence differ only if the address is there at least twice, once for each
    // machine.
    EXPECT_NE(configText().find("NodeName=cnc-b"), configText().rfind("NodeName=cnc-b"));
    w->txtMcnName->setText("Lathe");
    prompt.answer(kResultYes);
    w->cmdSave_Click();
    // The question and the refusal of the name. A successful save would have left the question
    // alone.
    EXPECT_EQ(boxes().size(), 2u);
}

// Two independent failures, each of which must stop the save before anything is written: first the
// encoding of the access code, then the duplicate check in the store.
TEST_F(WindowTest, AFailingCodecAndAFailingStoreStopTheSave) {
    FailingCodec codec;
    ASSERT_TRUE(start());
    // The context keeps a plain pointer to a local object. It is set back to null below, before
    // the window is unloaded.
    ctx->codec = &codec;
    w->chkAccessCode->setChecked(true);
    w->txtAccessCode->setText("1234");
    prompt.answer(kResultYes);
    w->cmdSave_Click();
    auto shown = boxes();
    // The question, the message of the check and one more box after it; the middle one names the
    // reason.
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[1], "frmMain:AccessCodeCheck\r\n" + t(316));
    ctx->codec = nullptr;
    w->frmMain_UnloadForms();
    w.reset();
    picker.reset();

    source.patches["CheckDuplicateMcnName"] = reinterpret_cast<void*>(&failingDuplicateCheck);
    // The patches have no effect on a window already running with the default source, so the
    // second half needs a start of its own.
    ASSERT_TRUE(start("", &source));
    w->txtMcnName->setText("Mill 9");
    prompt.answer(kResultYes);
    w->cmdSave_Click();
    shown = boxes();
    ASSERT_GE(shown.size(), 2u);
    // The 7 is the result of failingDuplicateCheck, so the message proves that the patched
    // function was the one called.
    EXPECT_EQ(shown[1].rfind("frmMain:DuplicateDataCheck\r\nDuplicateDataCheck()=7 gConfIO Err=", 0), 0u) << shown[1];
    profile::clearCache();
    EXPECT_EQ(configText().find("Mill 9"), std::string::npos);
}

// Saves for real with both secrets filled in, so that they pass through comparison, checks and
// store, the places where a log line could pick them up.
TEST_F(WindowTest, SecretsAreMaskedUnlessAskedAndNeverLogged) {
    ASSERT_TRUE(start());
    EXPECT_EQ(w->txtAccessCode->echoMode(), QLineEdit::Password);
    EXPECT_EQ(w->txtFtpPassword->echoMode(), QLineEdit::Password);
    w->chkAccessCode->setChecked(true);
    w->txtAccessCode->setText("24680");
    w->txtFtpPassword->setText("s3cret-pw");
    prompt.answer(kResultYes);
    w->cmdSave_Click();
    ASSERT_TRUE(w->cmdEnd_Click());
    // Read after End, so the lines written at the close of the program are searched as well.
    const std::string log = qel::test::readFile(appFolder + "/Log/QelConf.txt");
    EXPECT_EQ(log.find("24680"), std::string::npos);
    EXPECT_EQ(log.find("s3cret-pw"), std::string::npos);
}

// ---- folder picker --------------------------------------------------------------------------

TEST_F(WindowTest, FolderPickerOpensAtTheFolderOrTheApplicationFolder) {
    ASSERT_TRUE(start());
    const std::string existing = work();
    // The picker works in three steps: pDisplayFolder() sets the start, a button ends the choice,
    // and pSelectFolder() gives the result.
    picker->pDisplayFolder(existing);
    EXPECT_EQ(picker->currentFolder(), existing);
    picker->show();
    QApplication::processEvents();
    screenshot(picker.get(), "frmSelectFolder");
    picker->cmdOK->click();
    EXPECT_EQ(picker->pSelectFolder(), existing);

    picker->pDisplayFolder(work() + "/nowhere");
    // A missing folder opens the picker at the application folder instead, without a message.
    EXPECT_EQ(picker->currentFolder(), appFolder);
    picker->show();
    picker->cmdCancel->click();
    // Cancel gives back the text handed in, even though it names no folder and the tree stood
    // elsewhere.
    EXPECT_EQ(picker->pSelectFolder(), work() + "/nowhere");

    qel::test::writeFile(work() + "/a-file", "x");
    // An existing file is told apart from a missing folder: this one raises a box.
    picker->pDisplayFolder(work() + "/a-file");
    const auto shown = boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].rfind("pDisplayFolder(" + work() + "/a-file)\r\n", 0), 0u);
}

// Folder names are bytes: a name that is no UTF-8 is listed beside its look-alike in UTF-8, and
// each is returned as it is, chosen by a click or given as the folder text.
TEST_F(WindowTest, FolderPickerListsAndReturnsNamesThatAreNotUtf8) {
    ASSERT_TRUE(start());
    // The byte 0xFE cannot occur in UTF-8, so the name can be kept only as bytes.
    const std::string top = work() + "/names\xfe";
    // "d" with the byte 0xFF is not valid UTF-8 and is displayed with the replacement character
    // U+FFFD. The second name really contains that character, as EF BF BD, so the two look alike.
    for (const char* name : {"d\xff", "d\xef\xbf\xbd", ".hidden\xff"})
        std::filesystem::create_directories(top + "/" + name);
    picker->pDisplayFolder(top);
    ASSERT_EQ(picker->currentFolder(), top);
    QTreeWidgetItem* opened = picker->dirListBox->currentItem();
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->text(0), QStringLiteral("names\uFFFD"));
    std::vector<std::string> listed;
    for (int i = 0; i < opened->childCount(); ++i) {
        // The labels are equal, so the folder behind the item is the only way to tell the two
        // apart.
        listed.push_back(ui::FolderTree::folderOf(opened->child(i)));
        EXPECT_EQ(opened->child(i)->text(0), QStringLiteral("d\uFFFD"));
    }
    // A hidden folder is not listed, as before.
    EXPECT_EQ(listed, (std::vector<std::string>{top + "/d\xef\xbf\xbd", top + "/d\xff"}));
    EXPECT_EQ(picker->drvListBox->currentData().toByteArray().toStdString(), "/");

    picker->show();
    QApplication::processEvents();
    screenshot(picker.get(), "frmSelectFolder_names_not_utf8");
    for (int i = 0; i < opened->childCount(); ++i) {
        SCOPED_TRACE(i);
        picker->pDisplayFolder(top);
        picker->show();
        QApplication::processEvents();
        QTreeWidgetItem* child = opened->child(i);
        // The click needs a position inside the viewport, and visualItemRect() gives a usable one
        // only for an item in view.
        picker->dirListBox->scrollToItem(child);
        QTest::mouseClick(picker->dirListBox->viewport(), Qt::LeftButton, {},
                          picker->dirListBox->visualItemRect(child).center());
        ASSERT_EQ(picker->dirListBox->currentItem(), child);
        picker->cmdOK->click();
        // Compared as bytes: a way through the label would turn both rows into the same name.
        EXPECT_EQ(picker->pSelectFolder(), listed[static_cast<std::size_t>(i)]);
    }
    // By the folder text: the hidden one too, and a path with ".." in it.
    const struct {
        std::string text, opened;
    } texts[] = {{top + "/d\xff", top + "/d\xff"},
                 {top + "/d\xef\xbf\xbd/", top + "/d\xef\xbf\xbd"},
                 {top + "/.hidden\xff", top + "/.hidden\xff"},
                 {top + "/d\xff/../d\xef\xbf\xbd", top + "/d\xef\xbf\xbd"}};
    for (const auto& c : texts) {
        SCOPED_TRACE(c.text);
        picker->pDisplayFolder(c.text);
        EXPECT_EQ(picker->currentFolder(), c.opened);
        picker->show();
        picker->cmdOK->click();
        EXPECT_EQ(picker->pSelectFolder(), c.opened);
    }
    EXPECT_TRUE(boxes().empty());
}

// The items of the tree, each by its folder.
std::vector<std::string> treeFolders(const QTreeWidgetItem* item) {
    // The item itself comes first, then each child with everything below it, so the order is that
    // of the tree read from top to bottom.
    std::vector<std::string> out{ui::FolderTree::folderOf(item)};
    for (int i = 0; i < item->childCount(); ++i)
        for (const std::string& f : treeFolders(item->child(i))) out.push_back(f);
    return out;
}

// Answers from the items held by the tree and not from the disk, which lets a test see whether the
// tree is out of date. Only the first top-level item is searched.
bool listed(const ui::FrmSelectFolder& picker, const std::string& folder) {
    const auto all = treeFolders(picker.dirListBox->topLevelItem(0));
    return std::find(all.begin(), all.end(), folder) != all.end();
}

// A folder removed while the picker is open: OK on it says so and reads the tree again, which
// then lists neither it nor anything below it, lists what came meanwhile and opens the
// nearest folder above it; OK then returns that one. Opening a listed folder that has gone
// fails and drops it.
TEST_F(WindowTest, FolderPickerOkOnAFolderRemovedMeanwhileSaysSoAndReadsTheTreeAgain) {
    ASSERT_TRUE(start());
    const std::string top = work() + "/picked";
    for (const char* f : {"/kept", "/gone/inner", "/later"}) fs::create_directories(top + f);
    // Opening the innermost folder puts "gone" and "inner" into the tree before they are removed.
    picker->pDisplayFolder(top + "/gone/inner");
    ASSERT_EQ(picker->currentFolder(), top + "/gone/inner");
    picker->show();
    QApplication::processEvents();
    fs::remove_all(top + "/gone");
    fs::remove_all(top + "/later");
    fs::create_directories(top + "/new");
    // The tree does not follow the disk by itself: the removed folder is still there until OK
    // looks at it.
    ASSERT_TRUE(listed(*picker, top + "/gone"));

    picker->cmdOK->click();
    EXPECT_EQ(boxes(), std::vector<std::string>{
                           "The folder \"" + top +
                           "/gone/inner\" no longer exists.\r\nThe folder list has been read again."});
    EXPECT_TRUE(picker->isVisible());
    EXPECT_EQ(picker->pSelectFolder(), top + "/gone/inner");  // nothing returned
    EXPECT_FALSE(listed(*picker, top + "/gone"));
    EXPECT_FALSE(listed(*picker, top + "/gone/inner"));
    // This folder was removed without being chosen, so its absence shows that the whole listing
    // was read again and not just the chosen branch cleared.
    EXPECT_FALSE(listed(*picker, top + "/later"));
    EXPECT_TRUE(listed(*picker, top + "/kept"));
    EXPECT_TRUE(listed(*picker, top + "/new"));
    // In the listing's order.
    const QTreeWidgetItem* opened = picker->dirListBox->currentItem();
    ASSERT_NE(opened, nullptr);
    // "gone" was removed with "inner", so the nearest folder still there is two levels up.
    EXPECT_EQ(ui::FolderTree::folderOf(opened), top);
    ASSERT_EQ(opened->childCount(), 2);
    EXPECT_EQ(ui::FolderTree::folderOf(opened->child(0)), top + "/kept");
    EXPECT_EQ(ui::FolderTree::folderOf(opened->child(1)), top + "/new");
    screenshot(picker.get(), "frmSelectFolder_reread");
    picker->cmdOK->click();
    EXPECT_TRUE(boxes().empty());
    EXPECT_FALSE(picker->isVisible());
    EXPECT_EQ(picker->pSelectFolder(), top);

    // Opened by its text: it fails, and the tree no longer lists it.
    picker->pDisplayFolder(top);
    ASSERT_TRUE(listed(*picker, top + "/new"));
    fs::remove_all(top + "/new");
    // The failed call leaves the current folder where it was and takes the stale item out of the
    // tree.
    EXPECT_FALSE(picker->dirListBox->setCurrentFolder(top + "/new"));
    EXPECT_EQ(picker->currentFolder(), top);
    EXPECT_FALSE(listed(*picker, top + "/new"));
}

// Gone is a missing folder, or something else in its place; one this user cannot look at is
// not gone (the picker then returns it as before).
TEST_F(WindowTest, FolderPickerTakesOnlyAMissingFolderForGone) {
    const std::string top = work() + "/look";
    fs::create_directories(top + "/there");
    fs::create_directories(top + "/closed/inside");
    qel::test::writeFile(top + "/a-file", "");
    // With mode 0700 no one but the owner may enter, so another user cannot learn whether
    // something exists inside.
    ASSERT_EQ(::chmod((top + "/closed").c_str(), 0700), 0);
    // A path that runs through a file counts as gone. The two below "closed" do not, even the one
    // that is really missing, because the other user cannot find that out.
    const struct {
        std::string folder;
        bool gone;
        bool asOther;  // looked at by another user, to whom "closed" is closed
    } cases[] = {
        {top + "/there", false, false},        {top + "/missing", true, false},
        {top + "/a-file", true, false},        {top + "/a-file/below", true, false},
        {top + "/closed/inside", false, true}, {top + "/closed/missing", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        if (!c.asOther) {
            EXPECT_EQ(ui::FolderTree::isGone(c.folder), c.gone);
        } else if (qel::test::canChangeUser()) {
            // A copy, so that the lambda holds the string itself and does not depend on the
            // table's entry.
            const std::string folder = c.folder;
            // The look takes place in a child process under the other user, and the answer comes
            // back as the number 1 or 0. The test process keeps its own user; where changing it is
            // not possible, these cases are passed over.
            EXPECT_EQ(qel::test::runInChild([folder] { return ui::FolderTree::isGone(folder) ? 1 : 0; },
                                            qel::test::kNobody),
                      c.gone ? 1 : 0);
        }
    }
}

}  // namespace
}  // namespace qel::conftool::test
