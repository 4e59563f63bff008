#include "ethdiag/ui/form1.h"
#include "foundation/ui/uitext.h"

#include "ethdiag/ui/frmabout.h"

#include "ethdiag/addservice.h"
#include "ethdiag/cmdline.h"
#include "ethdiag/decode.h"
#include "ethdiag/dllcheck.h"
#include "ethdiag/icmpecho.h"
#include "ethdiag/probecontext.h"
#include "ethdiag/runner.h"
#include "ethdiag/secrets.h"
#include "ethdiag/serverapitest.h"
#include "ethdiag/svcutl.h"

#include "foundation/promptservice.h"
#include "foundation/resource.h"
#include "foundation/ui/qtcontrols.h"
#include "foundation/ui/qtlayout.h"
#include "foundation/ui/qttranslations.h"
#include "foundation/ui/textfit.h"
#include "platform/profile.h"
#include "platform/textutil.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <exception>
#include <memory>

namespace qel::ethdiag::ui {

using foundation::ui::place;
using foundation::ui::qs;
using foundation::ui::str;

using namespace foundation;
using foundation::ui::LoadRes;
using foundation::ui::pixelsX;
using foundation::ui::pixelsY;

namespace {

// Design sizes in twips.
constexpr double kFormWidth = 5790;
constexpr double kFormHeight = 6210;

// The address box as the history routines see it.
class ComboHistory : public HistoryList {
public:
    explicit ComboHistory(QComboBox* box) : box_(box) {}
    int count() const override { return box_->count(); }
    std::string item(int index) const override { return str(box_->itemText(index)); }
    void clear() override { box_->clear(); }
    void addItem(const std::string& text) override { box_->addItem(qs(text)); }
    void insertFirst(const std::string& text) override {
        const QString typed = box_->currentText();
        box_->insertItem(0, qs(text));
        box_->setEditText(typed);
    }
    std::string currentText() const override { return str(box_->currentText()); }
    void selectFirst() override { box_->setCurrentIndex(0); }

private:
    QComboBox* box_;
};

bool withShortcutKey(const QKeyEvent* key) {
    return (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) != 0;
}

// What the boxes hold: digits in the access code, host-name characters in the address.
bool isDigitChar(char16_t c) { return c >= '0' && c <= '9'; }
bool isHostChar(char16_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || isDigitChar(c) || c == '.' || c == '-';
}
constexpr int kHostLimit = 63;
constexpr int kAccessCodeLimit = 8;

// The key filters work on the character a key press types: true when it is dropped. A
// shortcut (the clipboard's included) types no character here.
bool dropTyped(const QLineEdit* box, const QKeyEvent* key, int limit, bool (*allowed)(char16_t)) {
    if (key->key() == Qt::Key_Backspace) return false;
    if (box->text().toUtf8().size() >= limit || withShortcutKey(key)) return true;
    const QString t = key->text();
    return t.size() != 1 || !allowed(t[0].unicode());
}

// The same rules for text that arrives otherwise (a paste of the selection by the middle
// button, an input method's commit): of what arrived between before's unchanged start and
// end, the refused characters are dropped, and so are those beyond the limit. The new text
// of the box, with the cursor after what was kept.
QString keepAllowed(const QString& before, const QString& now, int limit, bool (*allowed)(char16_t),
                    int& cursor) {
    qsizetype head = 0;
    while (head < before.size() && head < now.size() && before[head] == now[head]) ++head;
    qsizetype tail = 0;
    while (tail < before.size() - head && tail < now.size() - head &&
           before[before.size() - 1 - tail] == now[now.size() - 1 - tail])
        ++tail;
    const QString rest = now.left(head) + now.right(tail);
    QString kept;
    for (const QChar c : now.mid(head, now.size() - head - tail))
        if (allowed(c.unicode())) kept += c;
    kept.truncate(std::max<qsizetype>(0, limit - rest.toUtf8().size()));
    cursor = static_cast<int>(head + kept.size());
    return now.left(head) + kept + now.right(tail);
}

class DesktopOpener : public UrlOpener {
public:
    bool open(const QUrl& url) override { return QDesktopServices::openUrl(url); }
};

// A key that types nothing and is no shortcut (arrows, Home, Delete) moves or edits in the
// box as usual; every key that types, shortcuts included, goes through the filter.
bool isFiltered(const QKeyEvent* key) {
    if (key->key() == Qt::Key_Backspace) return true;
    return withShortcutKey(key) || !key->text().isEmpty();
}

}  // namespace

Form1::Form1(ProbeContext& ctx, IcmpEcho& echo, ProbeTests& tests, Form1Hooks hooks)
    : ctx_(ctx), echo_(echo), tests_(tests), hooks_(std::move(hooks)) {
    setObjectName("Form1");
    buildControls();
    history_ = std::make_unique<ComboHistory>(cmbIPAddr);
}

Form1::~Form1() = default;

// ---- construction ------------------------------------------------------------------------

void Form1::buildControls() {
    auto* central = new QWidget(this);
    setCentralWidget(central);
    auto named = [](auto* w, const char* name) {
        w->setObjectName(name);
        return w;
    };
    lblIpAddr = named(new QLabel("I&P Addr", central), "lblIpAddr");
    cmbIPAddr = named(new QComboBox(central), "cmbIPAddr");
    cmbIPAddr->setEditable(true);
    // Items are the history's, managed by code only.
    cmbIPAddr->setInsertPolicy(QComboBox::NoInsert);
    lblIpAddr->setBuddy(cmbIPAddr);
    tabMode = named(new QTabWidget(central), "tabMode");
    std::array<QWidget*, 5> page{};
    for (int i = 0; i < 5; ++i) page[i] = new QWidget;
    const char* tabs[5] = {"Ping(&1)", "Noxapi2(&2)", "Q7 Api(&3)", "Q7 Svc(&4)", "FTP(&5)"};
    for (int i = 0; i < 5; ++i) tabMode->addTab(page[i], tabs[i]);
    lstResult = named(new QListWidget(central), "lstResult");
    // Each line is measured on its own (never as wide as the first one): the sideways scroll
    // reaches the end of the longest, and no line is cut short.
    lstResult->setUniformItemSizes(false);
    // The FTP listing's columns are made of blanks.
    lstResult->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    lstResult->setToolTip("Double click for copy to clipboard");

    lblPingCount = named(new QLabel("Ping&Count", page[0]), "lblPingCount");
    txtPingReqCount = named(new QLineEdit("4", page[0]), "txtPingReqCount");
    cmdPing = named(new QPushButton("&Ping", page[0]), "cmdPing");
    cmdAllTest = named(new QPushButton("&All Test", page[0]), "cmdAllTest");

    lblTimeOut = named(new QLabel("&TimeOut", page[1]), "lblTimeOut");
    txtNoxlibTimeOut = named(new QLineEdit("5", page[1]), "txtNoxlibTimeOut");
    lblPortNo = named(new QLabel("T&CP Port No", page[1]), "lblPortNo");
    txtTcpPortNo = named(new QLineEdit("8193", page[1]), "txtTcpPortNo");
    chkAccessCode = named(new QCheckBox("&Access Code", page[1]), "chkAccessCode");
    txtAccessCode = named(new QLineEdit(page[1]), "txtAccessCode");
    txtAccessCode->setEchoMode(QLineEdit::Password);
    txtAccessCode->setEnabled(false);
    lblAccessCode = named(new QLabel(page[1]), "lblAccessCode");
    cmdGetInfo = named(new QPushButton("&GetNcInfo", page[1]), "cmdGetInfo");

    lblTestCount = named(new QLabel("Test&Count", page[2]), "lblTestCount");
    txtQ7ApiTestCount = named(new QLineEdit("4", page[2]), "txtQ7ApiTestCount");
    cmdQ7Api = named(new QPushButton("&Test", page[2]), "cmdQ7Api");

    lblStatus = named(new QLabel("Status", page[3]), "lblStatus");
    lblQ7ServerStatus = named(new QLabel(page[3]), "lblQ7ServerStatus");
    cmdStartStopQ7Server[0] = named(new QPushButton("St&op", page[3]), "cmdStartStopQ7Server");
    cmdStartStopQ7Server[1] = named(new QPushButton("St&art", page[3]), "cmdStartStopQ7Server");
    cmdQ7ServerDebug = named(new QPushButton("&Debug", page[3]), "cmdQ7ServerDebug");
    lblPcUdpSetting = named(new QLabel("PC's UDP port setting", page[3]), "lblPcUdpSetting");
    lblQ7UdpPortNo = named(new QLabel(page[3]), "lblQ7UdpPortNo");

    lblUserName = named(new QLabel("&Username", page[4]), "lblUserName");
    txtFtpUsername = named(new QLineEdit(page[4]), "txtFtpUsername");
    lblPassword = named(new QLabel("&Password", page[4]), "lblPassword");
    txtFtpPasswd = named(new QLineEdit(page[4]), "txtFtpPasswd");
    txtFtpPasswd->setEchoMode(QLineEdit::Password);
    cmdFtpConnect = named(new QPushButton("&Connect Test", page[4]), "cmdFtpConnect");
    cmdAllFtpTest = named(new QPushButton("&All Test", page[4]), "cmdAllFtpTest");

    for (QLabel* l : {lblIpAddr, lblPingCount, lblTimeOut, lblPortNo, lblAccessCode, lblTestCount, lblStatus,
                      lblQ7ServerStatus, lblPcUdpSetting, lblQ7UdpPortNo, lblUserName, lblPassword})
        l->setTextFormat(Qt::PlainText);
    lblPingCount->setBuddy(txtPingReqCount);
    lblTimeOut->setBuddy(txtNoxlibTimeOut);
    lblPortNo->setBuddy(txtTcpPortNo);
    lblUserName->setBuddy(txtFtpUsername);
    lblPassword->setBuddy(txtFtpPasswd);

    mnuHelp = menuBar()->addMenu("&Help");
    mnuHelp->setObjectName("mnuHelp");
    mnuHelpSub = mnuHelp->addAction("&Version");
    mnuHelpSub->setObjectName("mnuHelpSub");
    mnuPMC = menuBar()->addAction("PMC");
    mnuPMC->setObjectName("mnuPMC");

    // Design positions in twips.
    place(lblIpAddr, 120, 0, 1020, 300);
    place(cmbIPAddr, 1140, 0, 2235, 300);
    place(tabMode, 120, 480, 5535, 1635);
    place(lstResult, 120, 2220, 5535, 3840);
    place(lblPingCount, 120, 180, 1200, 255);
    place(txtPingReqCount, 1380, 150, 900, 300);
    place(cmdPing, 3000, 120, 1100, 375);
    place(cmdAllTest, 4200, 120, 1100, 375);
    place(lblTimeOut, 120, 180, 1200, 255);
    place(txtNoxlibTimeOut, 1380, 150, 700, 300);
    place(lblPortNo, 2200, 180, 1300, 255);
    place(txtTcpPortNo, 3560, 150, 900, 300);
    place(chkAccessCode, 120, 600, 1700, 300);
    place(txtAccessCode, 1880, 600, 1200, 300);
    place(lblAccessCode, 3140, 630, 300, 255);
    place(cmdGetInfo, 3600, 600, 1700, 375);
    place(lblTestCount, 120, 180, 1200, 255);
    place(txtQ7ApiTestCount, 1380, 150, 700, 300);
    place(cmdQ7Api, 3000, 120, 1100, 375);
    place(lblStatus, 120, 180, 900, 255);
    place(lblQ7ServerStatus, 1080, 180, 1500, 255);
    place(cmdStartStopQ7Server[0], 2700, 120, 1000, 375);
    place(cmdStartStopQ7Server[1], 3800, 120, 1000, 375);
    place(cmdQ7ServerDebug, 2700, 560, 1000, 375);
    place(lblPcUdpSetting, 120, 600, 1800, 255);
    place(lblQ7UdpPortNo, 1980, 600, 600, 255);
    place(lblUserName, 120, 180, 1100, 255);
    place(txtFtpUsername, 1260, 150, 1800, 300);
    place(lblPassword, 120, 570, 1100, 255);
    place(txtFtpPasswd, 1260, 540, 1800, 300);
    place(cmdFtpConnect, 3300, 120, 1700, 375);
    place(cmdAllFtpTest, 3300, 540, 1700, 375);
    // The status line says why a close is refused; it adds to the form's own height. A text
    // wider than the window goes on in a second line, and the list above makes room.
    statusBar()->setObjectName("statusLine");
    lblStatusLine = named(new QLabel(statusBar()), "lblStatusLine");
    lblStatusLine->setTextFormat(Qt::PlainText);
    lblStatusLine->setWordWrap(true);
    statusBar()->addWidget(lblStatusLine, 1);
    statusLineHeight_ = statusBar()->sizeHint().height();
    central->installEventFilter(this);
    statusBar()->installEventFilter(this);
    resize(pixelsX(this, kFormWidth),
           pixelsY(this, kFormHeight) + menuBar()->sizeHint().height() + statusBar()->sizeHint().height());

    connect(cmdPing, &QPushButton::clicked, this, [this] { cmdPing_Click(); });
    connect(cmdAllTest, &QPushButton::clicked, this, [this] { cmdAllTest_Click(); });
    connect(cmdAllFtpTest, &QPushButton::clicked, this, [this] { cmdAllFtpTest_Click(); });
    connect(cmdGetInfo, &QPushButton::clicked, this, [this] { cmdGetInfo_Click(); });
    connect(cmdFtpConnect, &QPushButton::clicked, this, [this] { cmdFtpConnect_Click(); });
    connect(chkAccessCode, &QCheckBox::toggled, this, [this] { chkAccessCode_Click(); });
    connect(lstResult, &QListWidget::itemDoubleClicked, this, [this] { lstResult_DblClick(); });
    connect(mnuHelpSub, &QAction::triggered, this, [this] { mnuHelpSub_Click(); });
    connect(mnuPMC, &QAction::triggered, this, [this] { mnuPMC_Click(); });
    connect(cmdQ7Api, &QPushButton::clicked, this, [this] { Form1_cmdQ7Api_Click(); });

    // Key filters, select-all on focus and the ping count's check.
    for (QWidget* w : std::initializer_list<QWidget*>{cmbIPAddr->lineEdit(), txtAccessCode, txtTcpPortNo,
                                                      txtPingReqCount, txtNoxlibTimeOut, txtQ7ApiTestCount}) {
        w->installEventFilter(this);
        // Nothing reaches the filtered boxes past the keyboard.
        w->setContextMenuPolicy(Qt::NoContextMenu);
        w->setAcceptDrops(false);
    }
    // Whatever way an edit arrives, the boxes keep to the key filters' rules; text the
    // program sets (the command line's target, the history) is taken as it stands.
    const auto keepTo = [this](QLineEdit* box, int limit, bool (*allowed)(char16_t)) {
        auto before = std::make_shared<QString>(box->text());
        connect(box, &QLineEdit::textEdited, this, [box, limit, allowed, before] {
            int cursor = 0;
            const QString kept = keepAllowed(*before, box->text(), limit, allowed, cursor);
            if (kept == box->text()) return;
            box->setText(kept);
            box->setCursorPosition(cursor);
        });
        // After the edit's own signals: the text as it stands then.
        connect(box, &QLineEdit::textChanged, this, [box, before] { *before = box->text(); });
    };
    keepTo(cmbIPAddr->lineEdit(), kHostLimit, isHostChar);
    keepTo(txtAccessCode, kAccessCodeLimit, isDigitChar);
    // A double click on an empty list still copies (or pastes).
    lstResult->viewport()->installEventFilter(this);
    // Ctrl+Alt+left click on the port label opens the services file (the TCP port box is
    // watched already).
    lblQ7UdpPortNo->installEventFilter(this);
}

void Form1::Form1_LoadResource() {
    Resource& res = *ctx_.gResource;
    try {
        setWindowTitle(qs(res.LoadString(0)));
        LoadRes(res, mnuHelp->menuAction(), 1);
        LoadRes(res, mnuHelpSub, 7);
        for (int tab = 0; tab < 5; ++tab) LoadRes(res, tabMode, 2 + tab, static_cast<int16_t>(tab));
        LoadRes(res, lblIpAddr, 10);
        LoadRes(res, lblPingCount, 11);
        LoadRes(res, cmdPing, 12);
        LoadRes(res, cmdAllTest, 13);
        LoadRes(res, cmdAllFtpTest, 13);
        LoadRes(res, lblTimeOut, 14);
        LoadRes(res, lblPortNo, 15);
        LoadRes(res, chkAccessCode, 30);
        LoadRes(res, cmdGetInfo, 16);
        LoadRes(res, lblTestCount, 17);
        LoadRes(res, cmdQ7Api, 18);
        LoadRes(res, lblStatus, 19);
        LoadRes(res, lblPcUdpSetting, 22);
        LoadRes(res, cmdStartStopQ7Server[0], 23);
        LoadRes(res, cmdQ7ServerDebug, 24);
        LoadRes(res, cmdStartStopQ7Server[1], 25);
        LoadRes(res, lblUserName, 26);
        LoadRes(res, lblPassword, 27);
        LoadRes(res, cmdFtpConnect, 28);
    } catch (const std::exception&) {
        ctx_.prompt.show("LoadResource", "", kPromptOk);
    }
}

void Form1::applyLibraryCheck() {
    if (ctx_.gNoxlibMissing) {
        tabMode->setTabVisible(1, false);
        mnuPMC->setVisible(false);
    }
    if (ctx_.gQ7ApiMissing) tabMode->setTabVisible(2, false);
    if (ctx_.gRigwareMissing) tabMode->setTabVisible(3, false);
    if (ctx_.gWininetMissing) tabMode->setTabVisible(4, false);
    // The setup library is missing on every installation here and nothing calls it, so it
    // does not take the All Test button with it.
    if (ctx_.gNoxlibMissing || ctx_.gQ7ApiMissing || ctx_.gWininetMissing) cmdAllTest->setVisible(false);
}

// ---- load and unload ------------------------------------------------------------------------

void Form1::Form_Load(const ProbeStore& store, const std::vector<std::string>& args) {
    loading_ = true;
    // 1, 2: the PMC entry stays hidden; the design sizes.
    mnuPMC->setVisible(false);
    mInitWidth = width();
    mInitHeight = height();
    mListInitWidth = lstResult->width();
    mListInitHeight = lstResult->height();
    setMinimumSize(mInitWidth, mInitHeight);

    // 3 to 5: the language and the texts.
    Probe_ReadLanguage(ctx_, store);
    // Without a log of its own: where Qt's texts cannot be had they simply stay English.
    foundation::ui::useQtTranslations(ctx_.gResource->pLanguage());
    // 6, 7: the socket lines and the echo handle.
    Probe_SocketLines(*this);
    Probe_OpenIcmp(echo_, *this);
    // 8 to 10: the command line.
    Form1_SetMaskBits(ctx_, kOptHideServerTabs);
    Form1_ReadCommandLineOptions(ctx_, args);
    if (Form1_IsMaskBitSet(ctx_, kOptShowSecrets)) {
        txtAccessCode->setEchoMode(QLineEdit::Normal);
        txtFtpPasswd->setEchoMode(QLineEdit::Normal);
    }
    // 11 to 14: captions, libraries, tabs, history.
    Form1_LoadResource();
    Common_CheckOutsideDlls(ctx_);
    applyLibraryCheck();
    if (Form1_IsOptionMask_HideQ7Test(ctx_)) {
        tabMode->setTabVisible(2, false);
        tabMode->setTabVisible(3, false);
    }
    fitTexts();
    const profile::Status history = Form1_LoadHistory(*history_);
    historyRead_ = history.ok();
    if (!historyRead_)
        ctx_.prompt.show(ctx_.text(155) + "\r\n" + profile::statusText(history), "", kPromptOk);
    // 15: the numbers of the command line.
    if (ctx_.mPingCount > 0) txtPingReqCount->setText(QString::number(ctx_.mPingCount));
    if (ctx_.mTcpPort > 0) txtTcpPortNo->setText(QString::number(ctx_.mTcpPort));
    if (ctx_.mNoxlibTimeout > 0) txtNoxlibTimeOut->setText(QString::number(ctx_.mNoxlibTimeout));
    // 16.
    if (Form1_IsMaskBitSet(ctx_, kOptTopMost)) setWindowFlag(Qt::WindowStaysOnTopHint, true);

    // The secrets handed over replace those of the command line, read once.
    Form1_ReadSecrets(ctx_);
    // 17: a target runs the tests at once.
    if (!ctx_.mTarget.empty()) {
        cmbIPAddr->setEditText(qs(ctx_.mTarget));
        if (Form1_IsMaskBitSet(ctx_, kOptCncInfoTest)) {
            tabMode->setCurrentIndex(0);
            processEvents();
            chkAccessCode->setChecked(false);
            std::string code;
            if (!text::trim(ctx_.mAccessCodeArg).empty() &&
                !Form1_DecodePassedValue(ctx_, ctx_.mAccessCodeArg, code))
                ctx_.prompt.show(ctx_.text(153), "", kPromptOk);
            txtAccessCode->setText(qs(code));
            if (!text::trim(code).empty()) chkAccessCode->setChecked(true);
        }
        if (Form1_IsMaskBitSet(ctx_, kOptFtpTest)) {
            tabMode->setCurrentIndex(4);
            processEvents();
            txtFtpUsername->setText(qs(ctx_.mFtpUser));
            std::string password;
            if (!text::trim(ctx_.mFtpPasswdArg).empty() &&
                !Form1_DecodePassedValue(ctx_, ctx_.mFtpPasswdArg, password))
                ctx_.prompt.show(ctx_.text(154), "", kPromptOk);
            txtFtpPasswd->setText(qs(password));
        }
        show();
        processEvents();
        cmdPing->setFocus();
        if (hooks_.beforeRun) hooks_.beforeRun(*this);
        if (!ctx_.mEndRequest) Form1_RunAllTests();
    }
    // 18: a list widget sizes its scroll range from its lines by itself.
    loading_ = false;
    afterRun();
}

void Form1::Form_Unload() {
    if (unloaded_) return;
    unloaded_ = true;
    echo_.close();
    if (historyRead_) Form1_SaveHistory(*history_);
    if (ctx_.gSvcUtl) {
        ctx_.gSvcUtl->mTerminate();
        ctx_.gSvcUtl.reset();
    }
    if (about_) about_->close();
    about_.reset();
    if (LoadPmcTest && pmc_) {
        // The end of a series may come here from inside the window's own handler.
        pmc_->hide();
        pmc_->deleteLater();
        pmc_.clear();
    }
    if (ctx_.gResource) {
        ctx_.gResource->Terminate();
        ctx_.gResource.reset();
    }
}

void Form1::endRequested() {
    ctx_.mEndRequest = true;
    ctx_.mStopRequest = true;
    // A running test sees the stop request and ends; the window closes after it.
    if (pmcRunning()) pmc_->mStopRead = true;
    if (loading_ || testRunning()) return;
    afterRun();
}

bool Form1::testRunning() const { return ctx_.mTesting || busy_ || running_ > 0 || pmcRunning(); }

void Form1::afterRun() {
    // Every test has ended: the reason a close was refused no longer holds.
    if (!testRunning()) setStatusLine({});
    if (!ctx_.mEndRequest || loading_ || running_ > 0 || pmcRunning()) return;
    ctx_.mTesting = false;
    Form_Unload();
    QApplication::quit();
}

void Form1::closeEvent(QCloseEvent* event) {
    // Refused while any test or a PMC read series runs, and said so: the close is not kept
    // for later.
    if (testRunning()) {
        event->ignore();
        setStatusLine(qs(ctx_.text(kTextCloseRefused)));
        return;
    }
    Form_Unload();
    event->accept();
}

// ---- result list ------------------------------------------------------------------------------

void Form1::AddToList(const std::string& line) {
    if (lstResult->count() > 1000) lstResult->clear();
    lstResult->addItem(qs(line));
    lstResult->setCurrentRow(lstResult->count() - 1);
}

void Form1::ClearList() { lstResult->clear(); }

std::vector<std::string> Form1::listLines() const {
    std::vector<std::string> lines;
    for (int i = 0; i < lstResult->count(); ++i) lines.push_back(str(lstResult->item(i)->text()));
    return lines;
}

void Form1::lstResult_DblClick() {
    QClipboard* clip = QApplication::clipboard();
    if (!Form1_IsMaskBitSet(ctx_, kOptPasteOnDblClick)) {
        std::string text;
        for (const std::string& l : listLines()) text += l + "\r\n";
        clip->clear();
        clip->setText(qs(text));
        return;
    }
    lstResult->clear();
    std::vector<std::string> parts;
    Common_SplitString(str(clip->text()), parts, "\r");
    for (std::string& p : parts) {
        if (!p.empty() && p[0] == '\n') p.erase(0, 1);
        lstResult->addItem(qs(p));
    }
}

// ---- ProbeView ----------------------------------------------------------------------------------

void Form1::processEvents() { QApplication::processEvents(); }

void Form1::setWaitCursor(bool on) {
    if (on)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

void Form1::Form1_SetBusy(bool busy) {
    if (busy == busy_) return;
    busy_ = busy;
    setEnabled(!busy);
    setWaitCursor(busy);
    if (!busy) afterRun();
}

std::string Form1::addressText() const { return str(cmbIPAddr->currentText()); }
std::string Form1::pingCountText() const { return str(txtPingReqCount->text()); }
std::string Form1::tcpPortText() const { return str(txtTcpPortNo->text()); }
std::string Form1::timeoutText() const { return str(txtNoxlibTimeOut->text()); }
bool Form1::accessCodeChecked() const { return chkAccessCode->isChecked(); }
std::string Form1::accessCodeText() const { return str(txtAccessCode->text()); }
std::string Form1::ftpUserText() const { return str(txtFtpUsername->text()); }
std::string Form1::ftpPasswordText() const { return str(txtFtpPasswd->text()); }
void Form1::setPingCaption(const std::string& caption) { cmdPing->setText(qs(caption)); }
void Form1::setQ7ApiCaption(const std::string& caption) { cmdQ7Api->setText(qs(caption)); }
void Form1::addAddressToHistory() { Form1_AddToHistory(*history_); }

// ---- handlers ------------------------------------------------------------------------------------

template <class Body>
void Form1::runTest(Body body) {
    const bool outermost = running_ == 0;
    ++running_;
    struct Done {
        int& n;
        ~Done() { --n; }
    } done{running_};
    if (outermost) {
        // The wait pointer is out before a library call that may hold the thread for its
        // whole time-out.
        setWaitCursor(true);
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    body();
    if (outermost) {
        // A close or input that came while a call held the thread is still queued: it is
        // taken now, while the test still counts as running, so the close is refused and
        // the input dropped instead of acting later by itself.
        inputBlock_.setBlocked(true);
        QApplication::processEvents();
        inputBlock_.setBlocked(false);
        setWaitCursor(false);
    }
}

void Form1::Form1_RunAllTests() {
    runTest([this] { ethdiag::Form1_RunAllTests(ctx_, tests_); });
    afterRun();
}

void Form1::cmdPing_Click() {
    if (ctx_.mTesting) {
        ctx_.mStopRequest = true;
        return;
    }
    ctx_.mTesting = true;
    runTest([this] { tests_.Form1_PingTest(); });
    afterRun();
}

void Form1::cmdAllTest_Click() {
    Form1_SetMaskBits(ctx_, kOptCncInfoTest);
    Form1_RunAllTests();
}

void Form1::cmdAllFtpTest_Click() {
    runTest([this] {
        if (tests_.Form1_PingTest() && !ctx_.mEndRequest) tests_.Form1_FtpConnectTest();
    });
    afterRun();
}

void Form1::cmdGetInfo_Click() {
    runTest([this] { tests_.Form1_GetCncInfoTest(); });
    afterRun();
}

void Form1::cmdFtpConnect_Click() {
    runTest([this] { tests_.Form1_FtpConnectTest(); });
    afterRun();
}

void Form1::Form1_cmdQ7Api_Click() {
    if (ctx_.mQ7ApiTesting) {
        ctx_.mStopRequest = true;
        return;
    }
    ctx_.mQ7ApiTesting = true;
    runTest([this] { ethdiag::Form1_ServerApiTest(ctx_, *this); });
    afterRun();
}

void Form1::chkAccessCode_Click() { txtAccessCode->setEnabled(chkAccessCode->isChecked()); }

void Form1::mnuHelpSub_Click() {
    if (!about_) about_ = std::make_unique<FrmAbout>(ctx_, this);
    about_->show();
    about_->raise();
    about_->activateWindow();
}

void Form1::mnuPMC_Click() {
    // Closing the window unloads it: the next opening loads it anew.
    if (pmc_ && !pmc_->isVisible()) {
        delete pmc_.data();
        pmc_.clear();
    }
    if (!pmc_) {
        pmc_ = new FrmPmcTest(ctx_, *this, hooks_.pmc, this);
        pmc_->seriesEnded = [this] { afterRun(); };
    }
    LoadPmcTest = true;
    pmc_->show();
    pmc_->raise();
    pmc_->activateWindow();
}

bool Form1::Form1_ShowQ7UdpPortNo() {
    std::vector<ServiceEntry> entries{ServiceEntry{kQ7ServiceName, 0, kQ7ServiceProtocol}};
    AddService_LookupServices(ctx_, entries);
    if (entries[0].NameExist && entries[0].PortNoExist) lblQ7UdpPortNo->setText(QString::number(entries[0].PortNo));
    return false;
}

void Form1::Form1_OpenServicesFile() {
    // Handed over as a file URL: no program is searched for, no command text is built.
    DesktopOpener desktop;
    UrlOpener& opener = hooks_.opener ? *hooks_.opener : desktop;
    if (!opener.open(QUrl::fromLocalFile(qs(ctx_.servicesFile))))
        ctx_.prompt.show("Error in Shell(" + ctx_.servicesFile + ")", "", kPromptOk);
}

bool Form1::txtPingReqCount_Validate() {
    if (Probe_ParseNumber(str(txtPingReqCount->text()), 0, 2147483647)) return true;
    ctx_.prompt.show("0 to " + std::to_string(2147483647) + " is required", "", kPromptOk);
    return false;
}

// ---- events --------------------------------------------------------------------------------------

bool Form1::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize && watched == centralWidget()) fitList();
    if (event->type() == QEvent::Resize && watched == statusBar()) fitStatusLine();
    if (watched == centralWidget() || watched == statusBar())
        return QMainWindow::eventFilter(watched, event);
    if (watched == lstResult->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        lstResult_DblClick();
        return true;
    }
    if ((watched == txtTcpPortNo || watched == lblQ7UdpPortNo) && event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const auto held = mouse->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
        if (mouse->button() == Qt::LeftButton && held == (Qt::ControlModifier | Qt::AltModifier))
            Form1_OpenServicesFile();
    }
    auto* box = qobject_cast<QLineEdit*>(watched);
    if (!box) return QMainWindow::eventFilter(watched, event);
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (box == cmbIPAddr->lineEdit()) {
            if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
                !(key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier))) {
                if (cmdPing->isEnabled()) cmdPing_Click();
                return true;
            }
            return isFiltered(key) && dropTyped(box, key, kHostLimit, isHostChar);
        }
        if (box == txtAccessCode)
            return isFiltered(key) && dropTyped(box, key, kAccessCodeLimit, isDigitChar);
    } else if (event->type() == QEvent::FocusIn && box != cmbIPAddr->lineEdit() && box != txtAccessCode) {
        // After the click that gave the focus, which would place the cursor.
        QTimer::singleShot(0, box, [box] { box->selectAll(); });
    } else if (event->type() == QEvent::FocusOut && box == txtPingReqCount && !unloaded_) {
        if (!txtPingReqCount_Validate()) QTimer::singleShot(0, box, [box] { box->setFocus(); });
    }
    return QMainWindow::eventFilter(watched, event);
}

void Form1::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    if (isMinimized() || mInitWidth == 0) return;
    if (width() < mInitWidth) {
        resize(mInitWidth, height());
        return;
    }
    if (height() < mInitHeight) {
        resize(width(), mInitHeight);
        return;
    }
}

void Form1::setStatusLine(const QString& text) {
    lblStatusLine->setText(text);
    fitStatusLine();
}

// The status line is as high as its text's lines at the window's width: one line when empty.
void Form1::fitStatusLine() {
    const int width = lblStatusLine->width() > 0 ? lblStatusLine->width() : statusBar()->width();
    const int lines = lblStatusLine->text().isEmpty() ? 0 : lblStatusLine->heightForWidth(width);
    const int extra = std::max(0, lines - lblStatusLine->fontMetrics().height());
    if (statusBar()->minimumHeight() != statusLineHeight_ + extra)
        statusBar()->setMinimumHeight(statusLineHeight_ + extra);
}

void Form1::fitTexts() {
    // Texts longer than their design room widen their controls and the window. The list keeps
    // its distances from the window's edges: moved down, its design height is as much less.
    const QSize grown = foundation::ui::fitTexts(centralWidget());
    if (grown.isNull()) return;
    mInitWidth += grown.width();
    mInitHeight += grown.height();
    mListInitHeight -= grown.height();
    const QSize to = size() + grown;
    setMinimumSize(mInitWidth, mInitHeight);
    resize(to);
}

// The list takes what the window's client area gains or loses: a wider or taller window, and
// a status line of more than one line.
void Form1::fitList() {
    if (mInitWidth == 0) return;
    const QWidget* client = centralWidget();
    lstResult->resize(client->width() - (pixelsX(this, kFormWidth) - mListInitWidth),
                      client->height() - (pixelsY(this, kFormHeight) - mListInitHeight));
}

}  // namespace qel::ethdiag::ui
