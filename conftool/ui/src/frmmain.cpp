/*
 * Builds and runs the main configuration window: a machine selector, four tab pages with one
 * machine's settings, and the save, cancel and end commands. The constructor makes the controls
 * without texts; Form_Load then loads captions, lays out the pages, sets defaults, reads the store
 * through ctx_.gConfIO and shows the window. Commands first pass leaveRuleOk and then go to
 * LoadMcnData, SaveMcnData or a link check. Ending goes through frmMain_UnloadForms, which writes
 * the position and releases the context's objects once. A disabled machine selector also serves as
 * a signal that an index change comes from the program.
 */
#include "conftool/ui/frmmain.h"
#include "conftool/ui/uitext.h"

#include "conftool/ui/frmselectfolder.h"

#include "conftool/cncsetup.h"
#include "conftool/commain.h"
#include "conftool/confcontext.h"
#include "conftool/inputrules.h"
#include "conftool/linkcheck.h"
#include "conftool/textcoder.h"

#include "foundation/promptservice.h"
#include "foundation/rterror.h"
#include "foundation/ui/qtcontrols.h"
#include "foundation/ui/qtlayout.h"
#include "foundation/ui/qttranslations.h"
#include "foundation/ui/textfit.h"
#include "platform/textutil.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTabWidget>
#include <QSocketNotifier>
#include <QStyleFactory>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <limits>
#include <sys/syscall.h>
#include <unistd.h>

namespace qel::conftool::ui {

using namespace foundation;
using foundation::ui::LoadRes;
using foundation::ui::QtComboTarget;

namespace {

// Design sizes of the four pages in twips. They are lower limits: frmMain_ArrangeLayout adds what
// longer texts need and takes the largest page for all.
constexpr double kPageWidth[4] = {6135, 6135, 6135, 6135};
constexpr double kPageHeight[4] = {1215, 4035, 3315, 1995};
constexpr double kTabLeft = 120;
constexpr double kTabTop = 540;

// A style that opens a drop-down as a menu over its box makes the menu as tall as the items
// need, up to the whole screen: 255 machine numbers would fill it. This one opens a list that
// shows the box's visible items and scrolls to the rest.
class ScrolledPopupStyle : public QProxyStyle {
public:
    // QProxyStyle takes ownership of the style it wraps, so a new one of the same name is created;
    // wrapping the application's own style object would hand that over.
    ScrolledPopupStyle() : QProxyStyle(QStyleFactory::create(QApplication::style()->name())) {}
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* data) const override {
        if (hint == SH_ComboBox_Popup) return 0;
        return QProxyStyle::styleHint(hint, option, widget, data);
    }
};




}  // namespace

// Leaves the window without captions, data or final size; Form_Load must follow. The window flags
// give it a title and a close button but no minimize or maximize button.
FrmMain::FrmMain(ConfContext& ctx, FrmSelectFolder* picker, FrmMainHooks hooks)
    : ctx_(ctx), picker_(picker), hooks_(std::move(hooks)) {
    setObjectName("frmMain");
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    buildControls();
    installRules();
}

FrmMain::~FrmMain() = default;

// ---- construction ------------------------------------------------------------------------

void FrmMain::buildControls() {
    auto* central = new QWidget(this);
    setCentralWidget(central);
    // Sets the object name and hands the widget back with its own type, so creation, naming and
    // assignment fit in one expression.
    auto named = [](auto* w, const char* name) {
        w->setObjectName(name);
        return w;
    };
    lblMcnNo = named(new QLabel(central), "lblMcnNo");
    cmbMcnNo = named(new QComboBox(central), "cmbMcnNo");
    auto* popupStyle = new ScrolledPopupStyle;
    // QWidget::setStyle does not take ownership. As a child of the combo box the style is deleted
    // along with it.
    popupStyle->setParent(cmbMcnNo);
    cmbMcnNo->setStyle(popupStyle);
    tabMain = named(new QTabWidget(central), "tabMain");
    for (int i = 0; i < 4; ++i) {
        // Made without a parent because addTab takes the page over. The empty tab captions are
        // filled by LoadResource.
        frTab[i] = new QWidget;
        frTab[i]->setObjectName(QString("frTab(%1)").arg(i));
        tabMain->addTab(frTab[i], QString());
    }
    QWidget* p0 = frTab[0];
    lblMcnName = named(new QLabel(p0), "lblMcnName");
    txtMcnName = named(new QLineEdit(p0), "txtMcnName");
    lblCncType = named(new QLabel(p0), "lblCncType");
    cmbCncType = named(new QComboBox(p0), "cmbCncType");
    lblControlPath = named(new QLabel(p0), "lblControlPath");
    cmbControlPath = named(new QComboBox(p0), "cmbControlPath");

    QWidget* p1 = frTab[1];
    chkUseProgMem = named(new QCheckBox(p1), "chkUseProgMem");
    frProgMem = named(new QGroupBox(p1), "frProgMem");
    // The fields inside the frame are its children: their positions count from the frame's corner,
    // and a disabled frame keeps them disabled whatever their own state.
    lblEthernetType = named(new QLabel(frProgMem), "lblEthernetType");
    cmbEthernetType = named(new QComboBox(frProgMem), "cmbEthernetType");
    lblCncHostName = named(new QLabel(frProgMem), "lblCncHostName");
    txtCncHostName = named(new QLineEdit(frProgMem), "txtCncHostName");
    lblNoxlibPortNo = named(new QLabel(frProgMem), "lblNoxlibPortNo");
    txtNoxlibPortNo = named(new QLineEdit(frProgMem), "txtNoxlibPortNo");
    lblNoxlibTimeout = named(new QLabel(frProgMem), "lblNoxlibTimeout");
    txtNoxlibTimeout = named(new QLineEdit(frProgMem), "txtNoxlibTimeout");
    chkAccessCode = named(new QCheckBox(frProgMem), "chkAccessCode");
    txtAccessCode = named(new QLineEdit(frProgMem), "txtAccessCode");
    frOnumDigits = named(new QGroupBox(p1), "frOnumDigits");
    for (int i = 0; i < 2; ++i) {
        optOnumDigits[i] = new QRadioButton(frOnumDigits);
        optOnumDigits[i]->setObjectName("optOnumDigits");
        // Both buttons carry the same object name, so the Index property is what tells them apart.
        optOnumDigits[i]->setProperty("Index", i);
        // Qt would otherwise uncheck the other button by itself and never let both be off. With
        // this switched off, the state of the pair is up to the program, and user clicks go to
        // optionClicked.
        optOnumDigits[i]->setAutoExclusive(false);
    }
    // These two buttons sit on the page and not in frProgMem, so disabling the frame does not
    // reach them; chkUseProgMem_Click lists them itself.
    cmdConfirmNoxapi2Comm = named(new QPushButton(p1), "cmdConfirmNoxapi2Comm");
    cmdSetupByComm = named(new QPushButton(p1), "cmdSetupByComm");

    QWidget* p2 = frTab[2];
    chkUseDataServer = named(new QCheckBox(p2), "chkUseDataServer");
    frDataServer = named(new QGroupBox(p2), "frDataServer");
    lblFtpIPaddr = named(new QLabel(frDataServer), "lblFtpIPaddr");
    txtFtpHostName = named(new QLineEdit(frDataServer), "txtFtpHostName");
    lblFtpUserName = named(new QLabel(frDataServer), "lblFtpUserName");
    txtFtpUserName = named(new QLineEdit(frDataServer), "txtFtpUserName");
    lblFtpPassword = named(new QLabel(frDataServer), "lblFtpPassword");
    txtFtpPassword = named(new QLineEdit(frDataServer), "txtFtpPassword");
    lblFtpPortNo = named(new QLabel(frDataServer), "lblFtpPortNo");
    txtFtpPortNo = named(new QLineEdit(frDataServer), "txtFtpPortNo");
    lblFtpLoginFolder = named(new QLabel(frDataServer), "lblFtpLoginFolder");
    txtFtpLoginFolder = named(new QLineEdit(frDataServer), "txtFtpLoginFolder");
    cmdConfirmDataServerComm = named(new QPushButton(p2), "cmdConfirmDataServerComm");

    QWidget* p3 = frTab[3];
    lblDefaultFolder = named(new QLabel(p3), "lblDefaultFolder");
    txtDefaultFolder = named(new QLineEdit(p3), "txtDefaultFolder");
    cmdViewDefaultFolder = named(new QPushButton(p3), "cmdViewDefaultFolder");
    lblProgIconExtension = named(new QLabel(p3), "lblProgIconExtension");
    txtProgIconExtension = named(new QLineEdit(p3), "txtProgIconExtension");
    frStartupDispDevice = named(new QGroupBox(p3), "frStartupDispDevice");
    for (int i = 0; i < 2; ++i) {
        optStartupDispDevice[i] = new QRadioButton(frStartupDispDevice);
        optStartupDispDevice[i]->setObjectName("optStartupDispDevice");
        optStartupDispDevice[i]->setProperty("Index", i);
        optStartupDispDevice[i]->setAutoExclusive(false);
    }

    frBottomButtons = named(new QWidget(central), "frBottomButtons");
    cmdSave = named(new QPushButton(frBottomButtons), "cmdSave");
    cmdCancel = named(new QPushButton(frBottomButtons), "cmdCancel");
    cmdEnd = named(new QPushButton(frBottomButtons), "cmdEnd");

    mnuFile = menuBar()->addMenu(QString());
    mnuCancel = mnuFile->addAction(QString());
    mnuSave = mnuFile->addAction(QString());
    mnuFile->addSeparator();
    mnuEnd = mnuFile->addAction(QString());
    mnuMaintenance = menuBar()->addMenu(QString());
    mnuBkupRstr = mnuMaintenance->addAction(QString());
    mnuHelp = menuBar()->addMenu(QString());
    mnuVersion = mnuHelp->addAction(QString());
    // A menu whose hook is empty is hidden, and the handlers test the hook again before calling
    // it.
    mnuMaintenance->menuAction()->setVisible(static_cast<bool>(hooks_.showBackupRestore));
    mnuHelp->menuAction()->setVisible(static_cast<bool>(hooks_.showAbout));

    // Design positions in twips.
    place(lblMcnNo, 120, 150, 1200, 255);
    place(cmbMcnNo, 1400, 105, 1000, 315);
    place(lblMcnName, 120, 150, 1800, 255);
    place(txtMcnName, 2000, 120, 3900, 315);
    place(lblCncType, 120, 510, 1800, 255);
    place(cmbCncType, 2000, 480, 3900, 315);
    place(lblControlPath, 120, 870, 1800, 255);
    place(cmbControlPath, 2000, 840, 1200, 315);

    place(chkUseProgMem, 120, 60, 5800, 315);
    place(frProgMem, 120, 420, 5895, 1860);
    place(lblEthernetType, 120, 300, 2100, 255);
    place(cmbEthernetType, 2250, 270, 3450, 315);
    place(lblCncHostName, 120, 660, 2100, 255);
    place(txtCncHostName, 2250, 630, 3450, 315);
    place(lblNoxlibPortNo, 120, 1020, 2100, 255);
    place(txtNoxlibPortNo, 2250, 990, 1000, 315);
    place(lblNoxlibTimeout, 3350, 1020, 1300, 255);
    place(txtNoxlibTimeout, 4700, 990, 1000, 315);
    place(chkAccessCode, 120, 1380, 2250, 315);
    place(txtAccessCode, 2400, 1380, 1500, 315);
    place(frOnumDigits, 120, 2370, 5895, 615);
    place(optOnumDigits[0], 300, 240, 1500, 315);
    place(optOnumDigits[1], 2000, 240, 1500, 315);
    place(cmdConfirmNoxapi2Comm, 120, 3150, 2300, 375);
    place(cmdSetupByComm, 3715, 3150, 2300, 375);

    place(chkUseDataServer, 120, 60, 5800, 315);
    place(frDataServer, 120, 420, 5895, 2175);
    place(lblFtpIPaddr, 120, 300, 2100, 255);
    place(txtFtpHostName, 2250, 270, 3450, 315);
    place(lblFtpUserName, 120, 660, 2100, 255);
    place(txtFtpUserName, 2250, 630, 3450, 315);
    place(lblFtpPassword, 120, 1020, 2100, 255);
    place(txtFtpPassword, 2250, 990, 3450, 315);
    place(lblFtpPortNo, 120, 1380, 2100, 255);
    place(txtFtpPortNo, 2250, 1350, 1000, 315);
    place(lblFtpLoginFolder, 120, 1740, 2100, 255);
    place(txtFtpLoginFolder, 2250, 1710, 3450, 315);
    place(cmdConfirmDataServerComm, 120, 2760, 2300, 375);

    place(lblDefaultFolder, 120, 150, 2100, 255);
    place(txtDefaultFolder, 2250, 120, 3150, 315);
    place(cmdViewDefaultFolder, 5450, 120, 450, 315);
    place(lblProgIconExtension, 120, 510, 2100, 255);
    place(txtProgIconExtension, 2250, 480, 1000, 315);
    place(frStartupDispDevice, 120, 900, 5895, 855);
    place(optStartupDispDevice[0], 300, 330, 2600, 315);
    place(optStartupDispDevice[1], 3000, 330, 2600, 315);

    // Provisional places: frmMain_ArrangeLayout moves the three buttons again once the width of
    // the tabs is known.
    place(cmdSave, 2400, 120, 1200, 375);
    place(cmdCancel, 3720, 120, 1200, 375);
    place(cmdEnd, 5040, 120, 1200, 375);

    // Buttons and menu entries lead to the same handlers, so both ways run the same checks.
    connect(cmdSave, &QPushButton::clicked, this, [this] { cmdSave_Click(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
    connect(cmdEnd, &QPushButton::clicked, this, [this] { cmdEnd_Click(); });
    connect(mnuSave, &QAction::triggered, this, [this] { cmdSave_Click(); });
    connect(mnuCancel, &QAction::triggered, this, [this] { cmdCancel_Click(); });
    connect(mnuEnd, &QAction::triggered, this, [this] { cmdEnd_Click(); });
    connect(mnuBkupRstr, &QAction::triggered, this, [this] { mnuBkupRstr_Click(); });
    connect(mnuVersion, &QAction::triggered, this, [this] { mnuVersion_Click(); });
    connect(cmdSetupByComm, &QPushButton::clicked, this, [this] { cmdSetupByComm_Click(); });
    connect(cmdConfirmNoxapi2Comm, &QPushButton::clicked, this, [this] { cmdConfirmNoxapi2Comm_Click(); });
    connect(cmdConfirmDataServerComm, &QPushButton::clicked, this, [this] { cmdConfirmDataServerComm_Click(); });
    connect(cmdViewDefaultFolder, &QPushButton::clicked, this, [this] { cmdViewDefaultFolder_Click(); });
    connect(tabMain, &QTabWidget::currentChanged, this, [this] { tabMain_Click(); });
    // This signal also comes when the program moves the index. frmMain_SelectMachine tells the
    // cases apart by whether the combo box is enabled.
    connect(cmbMcnNo, &QComboBox::currentIndexChanged, this, [this] { frmMain_SelectMachine(); });
    connect(cmbEthernetType, &QComboBox::currentIndexChanged, this, [this] { cmbEthernetType_Click(); });
    // A check box's click runs for every change of its state, by the user or by program.
    connect(chkUseProgMem, &QCheckBox::toggled, this, [this] { chkUseProgMem_Click(); });
    connect(chkUseDataServer, &QCheckBox::toggled, this, [this] { chkUseDataServer_Click(); });
    connect(chkAccessCode, &QCheckBox::toggled, this, [this] { chkAccessCode_Click(); });
    // clicked, unlike toggled, is not sent by setChecked, so a state set by the program does not
    // enter optionClicked.
    for (auto* o : {optOnumDigits[0], optOnumDigits[1], optStartupDispDevice[0], optStartupDispDevice[1]})
        connect(o, &QRadioButton::clicked, this, [this, o] { optionClicked(o); });
}

// Loads the captions and, the first time it succeeds, the list of CNC types. It has to run before
// frmMain_ArrangeLayout, which measures the texts. An RtError in the captions is reported and ends
// the method before the types are read.
void FrmMain::LoadResource() {
    ctx_.gPendingErrMsg.clear();
    Resource& res = *ctx_.gResource;
    try {
        setWindowTitle(qs(ctx_.text(0)));
        LoadRes(res, mnuSave, 21);
        LoadRes(res, mnuCancel, 22);
        LoadRes(res, mnuEnd, 23);
        mnuFile->setTitle(qs(ctx_.text(30)));
        mnuMaintenance->setTitle(qs(ctx_.text(33)));
        LoadRes(res, mnuBkupRstr, 34);
        mnuHelp->setTitle(qs(ctx_.text(35)));
        LoadRes(res, mnuVersion, 36);
        for (int i = 0; i < 4; ++i) LoadRes(res, tabMain, 10 + i, static_cast<int16_t>(i));
        LoadRes(res, lblMcnNo, 20);
        LoadRes(res, cmdSave, 21);
        LoadRes(res, cmdCancel, 22);
        LoadRes(res, cmdEnd, 23);
        LoadRes(res, lblMcnName, 110);
        LoadRes(res, lblCncType, 111);
        LoadRes(res, lblControlPath, 112);
        LoadRes(res, chkUseProgMem, 120);
        LoadRes(res, frProgMem, 121);
        LoadRes(res, lblCncHostName, 122);
        LoadRes(res, lblEthernetType, 123);
        LoadRes(res, lblNoxlibPortNo, 124);
        LoadRes(res, lblNoxlibTimeout, 125);
        LoadRes(res, chkAccessCode, 195);
        LoadRes(res, cmdConfirmNoxapi2Comm, 126);
        LoadRes(res, cmdSetupByComm, 129);

        // Cleared and filled anew so that a repeated call replaces the names instead of adding
        // them again.
        cmbEthernetType->clear();
        EthernetType& kinds = *ctx_.gEthernetType;
        // Types 1 and 2 have names of their own; type 0 and unknown types share text 113.
        kinds.pSetRegDispTable(1, ctx_.text(127));
        kinds.pSetRegDispTable(2, ctx_.text(128));
        kinds.pSetRegDispTable(0, ctx_.text(113));
        kinds.pSetUnknownTypeString(ctx_.text(113));
        {
            QtComboTarget target(cmbEthernetType);
            kinds.pSetDispNameToComboBox(target);
        }
        // Taken after the refill, because clearing and filling move the index.
        mPrevEthernetTypeIndex = cmbEthernetType->currentIndex();

        LoadRes(res, chkUseDataServer, 130);
        LoadRes(res, frDataServer, 131);
        LoadRes(res, lblFtpIPaddr, 122);
        LoadRes(res, lblFtpUserName, 132);
        LoadRes(res, lblFtpPassword, 133);
        LoadRes(res, lblFtpLoginFolder, 134);
        LoadRes(res, lblFtpPortNo, 136);
        LoadRes(res, cmdConfirmDataServerComm, 126);
        LoadRes(res, lblDefaultFolder, 140);
        LoadRes(res, lblProgIconExtension, 141);
        LoadRes(res, frStartupDispDevice, 142);
        LoadRes(res, optStartupDispDevice[0], 143);
        LoadRes(res, optStartupDispDevice[1], 144);
        LoadRes(res, cmdViewDefaultFolder, 145);
        LoadRes(res, frOnumDigits, 146);
        LoadRes(res, optOnumDigits[0], 147);
        LoadRes(res, optOnumDigits[1], 148);
        if (picker_) picker_->LoadResource(res, ctx_);
        if (hooks_.showBackupRestore) {
            // The backup window sets its own captions when it is made.
        }
    } catch (const RtError& e) {
        errorReport("LoadResource", &e);
        return;
    }

    // Filled at the very end of this method, so a count other than 0 means the types were read
    // completely. After a failure the box is still empty and a later call tries again.
    if (cmbCncType->count() != 0) return;
    int32_t count = 0;
    // The configuration object has shown the store's failure: the window's own text, with
    // the row, goes to the log only, and nothing stays pending for a later report.
    auto logFailure = [this](const std::string& text) {
        ctx_.log(0, "frmMain:LoadResource\r\n" + text);
        ctx_.gPendingErrMsg.clear();
    };
    if (int32_t rc = ctx_.gConfIO->mGetComCncTypeCounts(count); rc != 0) {
        logFailure("gConfIO.mGetComCncTypeCounts Error=" + std::to_string(rc) + "\r\n" +
                   ctx_.gConfIO->pLastFailure());
        return;
    }
    // Reads one row and registers it; false means that the failure is already logged and the
    // caller just returns.
    auto readRow = [this, &logFailure](int32_t row) {
        clsConfIO_CncType t;
        if (int32_t rc = ctx_.gConfIO->mGetComCncTypeInfo(row, t); rc != 0) {
            logFailure("gConfIO.mGetComCncTypeInfo(" + std::to_string(row) +
                       ") Error=" + std::to_string(rc) + "\r\n" + ctx_.gConfIO->pLastFailure());
            return false;
        }
        ctx_.gCncTypeCol->pSetRegDispTable(t.RegistName, t.DispName, t.CncType);
        // Row 0 also supplies the name displayed for a type that is not in the table.
        if (row == 0) ctx_.gCncTypeCol->pSetUnknownCncTypeString(t.DispName);
        return true;
    };
    // Row 0 is registered after the others: a count of 4 reads rows 1, 2, 3 and then 0. A count of
    // 1 reads row 0 alone, and a count of 0 reads nothing.
    for (int32_t row = 1; row < count; ++row)
        if (!readRow(row)) return;
    if (count > 0 && !readRow(0)) return;
    QtComboTarget target(cmbCncType);
    ctx_.gCncTypeCol->pSetDispNameToComboBox(target);
}

// Computes the sizes from the inside out: pages, tab widget, button row, window. Captions must be
// loaded, since text widths and the tab bar's height go into it. Sums are in twips; what fitTexts
// returns is in pixels and is converted before it is added to a page.
void FrmMain::frmMain_ArrangeLayout() {
    using foundation::ui::twipsPerPixelX;
    using foundation::ui::twipsPerPixelY;
    double maxW = 0, maxH = 0;
    for (int i = 0; i < 4; ++i) {
        // A page whose texts need more room than its design size is as much larger.
        const QSize grown = foundation::ui::fitTexts(frTab[i]);
        maxW = std::max(maxW, kPageWidth[i] + grown.width() * twipsPerPixelX(this));
        maxH = std::max(maxH, kPageHeight[i] + grown.height() * twipsPerPixelY(this));
    }
    const double tabRow = tabMain->tabBar()->sizeHint().height() * twipsPerPixelY(this);
    // With no page grown, tabW is 6135 + 200 = 6335 and tabH is 4035 + 200 = 4235 plus the tab
    // bar's height.
    const double tabW = maxW + 200;
    const double tabH = tabRow + maxH + 200;
    place(tabMain, kTabLeft, kTabTop, tabW, tabH);
    const double rowTop = kTabTop + tabH;
    const double rowH = 615;
    place(frBottomButtons, kTabLeft, rowTop, tabW, rowH);
    // Save, Cancel and End at the right of the row.
    place(cmdEnd, tabW - 1320, 120, 1200, 375);
    place(cmdCancel, tabW - 2640, 120, 1200, 375);
    place(cmdSave, tabW - 3960, 120, 1200, 375);
    // The machine selector and the button row, then the window around everything.
    const QSize grown = foundation::ui::fitTexts(centralWidget());
    const int w = foundation::ui::pixelsX(this, tabW + kTabLeft + 200) + grown.width();
    const int h = foundation::ui::pixelsY(this, rowH + rowTop + 200) + grown.height();
    centralWidget()->setFixedSize(w, h);
    // The menu bar lies above the central widget, so its height is added to the window alone.
    setFixedSize(w, h + menuBar()->sizeHint().height());
}

// Puts the pages into their state before a machine is loaded: empty texts, a default port and
// timeout, both links on and the access code off.
void FrmMain::InitializeControl() {
    try {
        for (QLineEdit* t : {txtMcnName, txtCncHostName, txtAccessCode, txtFtpHostName, txtFtpUserName,
                             txtFtpPassword, txtFtpLoginFolder, txtFtpPortNo, txtDefaultFolder, txtProgIconExtension})
            t->clear();
        txtNoxlibPortNo->setText("8193");
        txtNoxlibTimeout->setText("10");
        // toggled is sent on a change only. The boxes start unchecked, so the first call runs both
        // click handlers, which enable the controls belonging to them.
        chkUseProgMem->setChecked(true);
        chkUseDataServer->setChecked(true);
        chkAccessCode->setChecked(false);
        // One command line option governs both secret fields; without an options object they stay
        // masked.
        const bool clear = ctx_.gCmdLineOptions && ctx_.gCmdLineOptions->pDisplayFtpPassword();
        txtAccessCode->setEchoMode(clear ? QLineEdit::Normal : QLineEdit::Password);
        txtFtpPassword->setEchoMode(clear ? QLineEdit::Normal : QLineEdit::Password);
        cmbControlPath->setEnabled(false);
        cmbControlPath->clear();
        for (int i = 1; i <= 15; ++i) cmbControlPath->addItem(QString::number(i));
        cmbControlPath->setCurrentIndex(0);
        cmbControlPath->setEnabled(true);
    } catch (const std::exception& e) {
        RtError err(kErrInvalidArgument, e.what());
        errorReport("InitializeControl", &err);
    }
    errorReport("InitializeControl");
}

// Brings the window up and returns false if the program cannot go on, which includes a failure to
// read the machine count or the list of enabled machines. The order matters: captions before
// layout, layout before centring, defaults before the machine's data.
bool FrmMain::Form_Load() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Restores the cursor on every way out, including the early returns and exceptions.
    struct CursorBack {
        ~CursorBack() { QApplication::restoreOverrideCursor(); }
    } cursorBack;
    ctx_.gPendingErrMsg.clear();
    // Hands out a function and not a number, so the context sees the machine shown at the time of
    // the call. It refers to this window and depends on its lifetime.
    ctx_.shownMcnNo = [this] { return shownMcnNo_; };
    // A non-empty result is the reason why Qt's own texts could not be switched; it is logged and
    // the start goes on.
    if (const std::string why = foundation::ui::useQtTranslations(ctx_.gResource->pLanguage()); !why.empty())
        ctx_.log(0, why);
    try {
        LoadResource();
        frmMain_ArrangeLayout();
        tabMain_Click();
        InitializeControl();
        if (ctx_.gConfIO->mGetMcnNum(maxMcn_) != 0) return false;
        if (ctx_.gConfIO->mGetEnableMcnList(ctx_.gEnableMcnCount, ctx_.gEnableMcnList) != 0) return false;
        // A stored place that cannot be read is no reason to refuse the program: the object
        // model has said so (its box and log line), and the window takes the default place.
        if (ctx_.gConfIO->mGetComQelConfPosition(*ctx_.gConfPosition) != 0)
            *ctx_.gConfPosition = clsConfIO_ComQelPosition{};

        // A saved position of 0 centres the window on that axis.
        using foundation::ui::twipsPerPixelX;
        using foundation::ui::twipsPerPixelY;
        const QRect screen = (this->screen() ? this->screen() : QGuiApplication::primaryScreen())->geometry();
        clsConfIO_ComQelPosition& pos = *ctx_.gConfPosition;
        // Uses the window's width, so the layout must be done. On a 1920 pixel screen a 420 pixel
        // window gets (1920 - 420) / 2 = 750 pixels, at 15 twips a pixel 11250. The result is kept
        // in gConfPosition and is what the unload writes if the window has not moved.
        if (pos.Left == 0) pos.Left = static_cast<float>((screen.width() - width()) / 2 * twipsPerPixelX(this));
        if (pos.Top == 0) pos.Top = static_cast<float>((screen.height() - height()) / 2 * twipsPerPixelY(this));
        move(foundation::ui::pixelsX(this, pos.Left), foundation::ui::pixelsY(this, pos.Top));

        // Adding the first item and setting the index send change signals. While the box is
        // disabled frmMain_SelectMachine ignores them, so the first machine is loaded once, by
        // LoadMcnData(kLoad) below.
        cmbMcnNo->setEnabled(false);
        for (int i = 1; i <= maxMcn_; ++i) cmbMcnNo->addItem(QString::number(i));
        if (maxMcn_ >= 1) cmbMcnNo->setCurrentIndex(0);
        cmbMcnNo->setEnabled(true);

        // The controls stay disabled until the data is loaded and the window has handled its first
        // events, so early input cannot change a half-prepared page.
        OperationEnable(false);
        LoadMcnData(kLoad);
        show();
        QApplication::processEvents();
        OperationEnable(true);
        // From here on the unload writes the window's position; a start that failed earlier leaves
        // the stored one as it was.
        loaded_ = true;
    } catch (const RtError& e) {
        errorReport("Form_Load", &e);
        return false;
    } catch (const std::exception& e) {
        RtError err(kErrInvalidArgument, e.what());
        errorReport("Form_Load", &err);
        return false;
    }
    // Runs with the window loaded and enabled, still under the wait cursor, which goes back when
    // this method returns.
    if (hooks_.shown) hooks_.shown(*this);
    return true;
}

// ---- frame --------------------------------------------------------------------------------

void FrmMain::errorReport(const std::string& label, const RtError* current) {
    frmMain_ErrorReport(ctx_, label, current);
}

void FrmMain::frmMain_ShowTabPage(int tab) {
    if (tabMain->currentIndex() != tab) {
        // Without the blocker the index change would enter tabMain_Click, which calls this method.
        QSignalBlocker quiet(tabMain);
        tabMain->setCurrentIndex(tab);
    }
}

void FrmMain::tabMain_Click() {
    frmMain_ShowTabPage(tabMain->currentIndex());
    // Opening page 1 with the link switched off applies the disabled state again, so its controls
    // match the check box.
    if (tabMain->currentIndex() == 1 && !chkUseProgMem->isChecked()) chkUseProgMem_Click();
}

// Locks or frees the window as a whole. cmdEnd and its menu entry are not among the controls, so
// ending stays possible.
void FrmMain::OperationEnable(bool enable) {
    for (QWidget* w : std::initializer_list<QWidget*>{cmbMcnNo, tabMain, txtMcnName, cmbCncType, cmbControlPath,
                                                      cmbEthernetType, cmdCancel, lblMcnNo, lblMcnName, lblCncType,
                                                      lblControlPath})
        w->setEnabled(enable);
    mnuCancel->setEnabled(enable);
    // Saving and the maintenance menu also need a store that may be written: in read-only mode
    // they stay disabled even when all else is enabled.
    const bool saving = enable && !ctx_.gReadOnly;
    cmdSave->setEnabled(saving);
    mnuSave->setEnabled(saving);
    mnuMaintenance->setEnabled(saving);
    mnuMaintenance->menuAction()->setEnabled(saving);
}

// Switches what belongs to the program memory link, including the first start-up device option,
// which sits on another page. The two calls at the end let the option and the FTP host name follow
// the new state.
void FrmMain::chkUseProgMem_Click() {
    const bool on = chkUseProgMem->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{
             lblEthernetType, cmbEthernetType, lblCncHostName, frProgMem, txtCncHostName, lblNoxlibPortNo,
             lblNoxlibTimeout, chkAccessCode, txtNoxlibPortNo, txtNoxlibTimeout, cmdConfirmNoxapi2Comm,
             cmdSetupByComm, frOnumDigits, optOnumDigits[0], optOnumDigits[1], optStartupDispDevice[0]})
        w->setEnabled(on);
    // Depends on two boxes, so it cannot be part of the list: with the link on but the access code
    // unchecked it stays disabled.
    txtAccessCode->setEnabled(on && chkAccessCode->isChecked());
    optStartupDispDevice_Click(0);
    ClampFtpHostName(false);
}

// The counterpart for the data server, tied to the second start-up device option.
// cmdConfirmDataServerComm lies outside the frame and therefore has to be in the list.
void FrmMain::chkUseDataServer_Click() {
    const bool on = chkUseDataServer->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{
             frDataServer, lblFtpIPaddr, txtFtpHostName, lblFtpUserName, lblFtpPassword, lblFtpLoginFolder,
             lblFtpPortNo, txtFtpUserName, txtFtpPassword, txtFtpLoginFolder, txtFtpPortNo,
             cmdConfirmDataServerComm, optStartupDispDevice[1]})
        w->setEnabled(on);
    optStartupDispDevice_Click(1);
    ClampFtpHostName(false);
}

void FrmMain::chkAccessCode_Click() {
    // Inside a disabled frame the box stays disabled: the link is off.
    txtAccessCode->setEnabled(chkAccessCode->isChecked() && chkUseProgMem->isChecked());
}

void FrmMain::frmMain_SelectMachine() {
    // Code that moves the index itself disables the box first (see setComboIndexQuietly), so just
    // a choice by the user loads a machine.
    if (!cmbMcnNo->isEnabled()) return;
    cmbEthernetType->setEnabled(false);
    LoadMcnData(kChangeMachine);
    // Enabled whatever it was before. If the link is off, the disabled frProgMem around it still
    // keeps it unusable.
    cmbEthernetType->setEnabled(true);
}

// Moves the index without the effects of a user's choice. The signal is still sent, but a handler
// that tests isEnabled, as frmMain_SelectMachine does, ignores it. The earlier state is put back,
// so a box that was disabled stays so.
void FrmMain::setComboIndexQuietly(QComboBox* combo, int index) {
    const bool was = combo->isEnabled();
    combo->setEnabled(false);
    combo->setCurrentIndex(index);
    combo->setEnabled(was);
}

// Centres the other window over this one, frames included. With this window at left 100 and 600
// wide, a window 400 wide goes to (600 - 400) / 2 + 100 = 200.
void FrmMain::CenterForm(QWidget* other) const {
    const QRect me = frameGeometry();
    const QRect it = other->frameGeometry();
    other->move((me.width() - it.width()) / 2 + me.left(), (me.height() - it.height()) / 2 + me.top());
}

// ---- commands -----------------------------------------------------------------------------

void FrmMain::cmdSave_Click() {
    // False from leaveRuleOk stops the command before anything is stored; the other commands begin
    // with the same test.
    if (!leaveRuleOk()) return;
    SaveMcnData(kSave);
}

void FrmMain::cmdCancel_Click() {
    if (!leaveRuleOk()) return;
    LoadMcnData(kCancel);
}

// Returns true when the window has been unloaded, false when it has to stay open. closeEvent
// relies on this result.
bool FrmMain::cmdEnd_Click() {
    if (unloaded_) return true;
    if (!leaveRuleOk()) return false;
    // Comes before the unload, since frmMain_UnloadForms releases the context's objects that
    // saving works with.
    if (!SaveMcnData(kEnd)) return false;
    frmMain_UnloadForms();
    return true;
}

void FrmMain::cmdConfirmNoxapi2Comm_Click() {
    if (!leaveRuleOk()) return;
    // The check uses what the page shows now, saved or not. Port and timeout are passed on as
    // typed, with no conversion here.
    CncLinkValues page;
    page.host = str(txtCncHostName->text());
    page.portText = str(txtNoxlibPortNo->text());
    page.timeoutText = str(txtNoxlibTimeout->text());
    page.useAccessCode = chkAccessCode->isChecked();
    page.accessCode = str(txtAccessCode->text());
    frmMain_cmdConfirmNoxapi2Comm_Click(ctx_, page);
    // The check may have started another program, which is entered in ctx_.startedProbes; it has
    // to be watched from now on so that it is reaped when it ends.
    watchProbes();
}

void FrmMain::cmdConfirmDataServerComm_Click() {
    if (!leaveRuleOk()) return;
    // As with the CNC link, the values come from the page and not from the store.
    FtpLinkValues page;
    page.host = str(txtFtpHostName->text());
    page.user = str(txtFtpUserName->text());
    page.password = str(txtFtpPassword->text());
    page.portText = str(txtFtpPortNo->text());
    frmMain_cmdConfirmDataServerComm_Click(ctx_, page);
    watchProbes();
}

// Gives each started probe that has no watcher yet exactly one. watchedProbes_ holds the process
// numbers already covered, so calling this after every link check adds watchers for new ones
// alone.
void FrmMain::watchProbes() {
    // Gone ones (reaped at a start) need no watch any more.
    std::erase_if(watchedProbes_, [this](pid_t pid) {
        return std::find(ctx_.startedProbes.begin(), ctx_.startedProbes.end(), pid) == ctx_.startedProbes.end();
    });
    for (pid_t pid : ctx_.startedProbes) {
        if (std::find(watchedProbes_.begin(), watchedProbes_.end(), pid) != watchedProbes_.end()) continue;
        // A process descriptor becomes readable when the program ends; the reap then takes
        // that one child only, so no other child's status is taken from its owner.
        const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
        if (fd < 0) {
            // Without process descriptors a short poll stands in, until it has ended.
            auto* poll = new QTimer(this);
            connect(poll, &QTimer::timeout, this, [this, poll, pid] {
                // The reap drops ended probes from startedProbes; the timer keeps running for as
                // long as its own process number is still in there.
                LinkCheck_ReapEnded(ctx_);
                if (std::find(ctx_.startedProbes.begin(), ctx_.startedProbes.end(), pid) != ctx_.startedProbes.end())
                    return;
                std::erase(watchedProbes_, pid);
                poll->deleteLater();
            });
            // Looks five times a second.
            poll->start(200);
        } else {
            auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
            // Connected without a receiver object, so the descriptor is closed both after a normal
            // end and when the window deletes its children. The notifier itself does not close it.
            connect(notifier, &QObject::destroyed, [fd] { ::close(fd); });
            connect(notifier, &QSocketNotifier::activated, this, [this, notifier, pid] {
                // The descriptor stays readable once the process has ended, so an enabled notifier
                // would fire again until it is deleted. deleteLater is needed because this runs
                // inside its own signal.
                notifier->setEnabled(false);
                LinkCheck_ReapEnded(ctx_);
                std::erase(watchedProbes_, pid);
                notifier->deleteLater();
            });
        }
        // Recorded for both kinds of watcher; they remove the number again when they finish.
        watchedProbes_.push_back(pid);
    }
}

void FrmMain::mnuBkupRstr_Click() {
    if (!hooks_.showBackupRestore || !leaveRuleOk()) return;
    // Cleared before each showing, so that a result from an earlier one cannot close the window.
    mRestored = false;
    hooks_.showBackupRestore(*this);
    // After a restore the window unloads directly. It skips SaveMcnData, so the values still on
    // the pages are not written over the restored configuration.
    if (mRestored) frmMain_UnloadForms();
}

void FrmMain::mnuVersion_Click() {
    if (!hooks_.showAbout || !leaveRuleOk()) return;
    hooks_.showAbout(*this);
}

void FrmMain::cmdViewDefaultFolder_Click() {
    if (!picker_ || !leaveRuleOk()) return;
    CenterForm(picker_);
    picker_->pDisplayFolder(str(txtDefaultFolder->text()));
    picker_->exec();
    // Set without asking how the picker was left: after Cancel it returns the text it was given,
    // so the box keeps its content.
    txtDefaultFolder->setText(qs(picker_->pSelectFolder()));
}

// The one place where the window is taken down, used by End, by a restore and by
// unloadWithoutQuestions. The position is written first, then the context's objects are released,
// then the window closes.
void FrmMain::frmMain_UnloadForms() {
    if (unloaded_) return;
    // Set at the start because close() below leads to closeEvent, which accepts at once when it
    // finds the flag and so does not ask or save again.
    unloaded_ = true;
    if (picker_) picker_->hide();
    // The window's own unload: its position, then the release of everything.
    if (loaded_ && ctx_.gConfIO && ctx_.gConfPosition) {
        // A window that has not moved keeps its twips: pixels would round them.
        clsConfIO_ComQelPosition& pos = *ctx_.gConfPosition;
        // At 15 twips a pixel, 1010 twips show at pixel 67. Writing back 67 * 15 = 1005 would
        // shift the stored value, so it is replaced only if the pixel differs.
        if (foundation::ui::pixelsX(this, pos.Left) != x())
            pos.Left = static_cast<float>(x() * foundation::ui::twipsPerPixelX(this));
        if (foundation::ui::pixelsY(this, pos.Top) != y())
            pos.Top = static_cast<float>(y() * foundation::ui::twipsPerPixelY(this));
        ctx_.gConfIO->mSetComQelConfPosition(*ctx_.gConfPosition);
    }
    // Nothing after this may use the objects of the context.
    comMain_TerminateApp(ctx_);
    close();
}

// Ends the window without leaveRuleOk and SaveMcnData: unsaved entries on the pages are dropped,
// while the position is still written.
void FrmMain::unloadWithoutQuestions() { frmMain_UnloadForms(); }

void FrmMain::closeEvent(QCloseEvent* event) {
    // The title bar's close button takes the same way as End. If a field rule or the saving
    // refuses, the event is ignored and the window stays open.
    if (unloaded_ || cmdEnd_Click()) {
        event->accept();
        return;
    }
    event->ignore();
}

// Brings the user to the page with the faulty entry. Machine numbers start at 1 and indexes at 0,
// so machine 3 is index 2. The index is moved quietly, so frmMain_SelectMachine does not load a
// machine over what the pages show.
void FrmMain::DisplayInvalidData(int32_t mcnNo, int32_t tab) {
    setComboIndexQuietly(cmbMcnNo, mcnNo - 1);
    // If the page changes, this runs tabMain_Click through the signal; the call after it then
    // finds the page already in front.
    tabMain->setCurrentIndex(tab);
    frmMain_ShowTabPage(tab);
}

}  // namespace qel::conftool::ui
