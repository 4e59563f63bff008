#include "window/ui/frmqelmain.h"

#include "window/ftpconnection.h"
#include "window/nccommands.h"

#include "foundation/confio.h"
#include "foundation/errtext.h"
#include "foundation/maincontext.h"
#include "foundation/ncprog.h"
#include "foundation/process.h"
#include "foundation/promptservice.h"
#include "foundation/stopsignals.h"
#include "foundation/ui/formposition.h"
#include "foundation/ui/ncprogui.h"
#include "foundation/ui/qtinstanceguard.h"
#include "foundation/ui/qttranslations.h"
#include "foundation/ui/qtwindowops.h"
#include "platform/userfolders.h"
#include "window/settings.h"

#include <QAbstractEventDispatcher>
#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QKeyEvent>
#include <QScopedValueRollback>
#include <QTimer>
#include <QTreeWidget>

#if QT_CONFIG(xcb)
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#endif

namespace qel::window::ui {

using foundation::MainContext;

FrmQelMain::FrmQelMain(MainContext& ctx, TransferStart& transfer, ShellHooks hooks)
    : ctx_(ctx), transfer_(transfer), hooks_(std::move(hooks)), screenOps_(this), screenLock_(screenOps_),
      docshelf_(ctx.prompt) {
    setObjectName("frmQelMain");
    setWindowIcon(foundation::ui::programIcon());
    // Calls to a CNC or a server that block show the wait pointer, and inside a CNC command
    // the busy cue of the command class.
    commandView_ = newCommandView();
    ftp_ = newFtpConnection();
    commands_ = std::make_unique<NcCommands>(*commandView_, transfer_, ctx_.busy ? ctx_.busy : &busyCue_,
                                             ftp_->gate());
    ctx_.busy = commands_.get();
    // A box asks the user: the status line says nothing of a wait.
    ctx_.prompt.addWatcher(commands_.get());
    // The thread waits for events: a box or dialog asks the user, or a wait is over.
    connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this, [this] {
        if (commands_) commands_->windowIdle();
    });
    createControls();
    createMenus();
    createServices();
    Setup_PcSide();
    bindListInput(lvwFile);
    bindListInput(lvwNcFile);
    resize(800, 600);
}


std::string FrmQelMain::text(int32_t n) const { return foundation::Resource2_GetResString(ctx_, n); }

void FrmQelMain::logMain(const std::string& line) {
    if (ctx_.gLogMain && ctx_.gLogMainOpened) ctx_.gLogMain->WriteLog(0, line);
}

int FrmQelMain::Form_Load(foundation::ComMainEnv& env) {
    // A close asked from here until the window is up is kept (see closeIsKept).
    const QScopedValueRollback<bool> loading(loading_, true);
    env.screen = &screenLock_;
    guard_ = env.guard;
    if (!foundation::comMain_Preprocessing(ctx_, env)) return 1;
    if (const std::string why = foundation::ui::useQtTranslations(foundation::languageInUse(ctx_)); !why.empty())
        logMain(why);

    Lock_Screen(true);
    splash_ = std::make_unique<foundation::ui::FrmStartup>(ctx_, windowIcon());
    QApplication::processEvents();
    splash_->show();
    foundation::ui::QtWindowOps self(this), splashOps(splash_.get());
    foundation::Process_BringToFront(self);
    foundation::Process_SetTopMost(splashOps);
    QApplication::processEvents();

    // Folders: the installation's, and always a private temporary folder. Without one no
    // temporary file has a name, and the program cannot work.
    const userfolders::Found temps =
        userfolders::temporaryFolder(userfolders::rootsBelow(hooks_.machineRoot));
    if (temps.path.empty()) {
        ctx_.gPendingErrMsg = "No private folder for temporary files: " + temps.why;
        foundation::modNcProg_ShowErrorMessage(ctx_, "frmQelMain", "Form_Load", "", nullptr);
        failureExit();
        return 1;
    }
    if (!temps.why.empty()) logMain("Temporary files in " + temps.path + ": " + temps.why);
    Build_StartPaths(session_, ctx_.gConfInstall->AppFolder, temps.path);
    mUploadTempFolder = session_.gTempPath;
    session_.gDataFolderName.clear();
    setWindowTitle(QString::fromStdString(text(0)));

    // Without the PC listing or the transfer library the program cannot work: it ends
    // here, without the shut-down sequence.
    if (!foundation::Docshelf_Initialize(docshelf_, ctx_.gLanguage, temps.path) ||
        !transfer_.start(ctx_, session_, ctx_.gLanguage,
                         ctx_.gConfInstall->UserCommonDataFolder + "/Language")) {
        failureExit();
        return 1;
    }
    transferStarted_ = true;
    // From here every CNC call of the window belongs to a command (see ncCommand).
    commands_->attach();

    Reset_EntryCounts();
    Build_MainWindow();
    Load_Setting_Second();
    Build_Trees();
    if (!Initialize_CncTypeDispString()) {
        // The window closes normally: its settings are saved and the logs closed.
        closeSplash();
        Lock_Screen(false);
        Form_QueryUnload();
        Form_Unload();
        hide();
        return 1;
    }
    ctx_.gCncDataCol = std::make_unique<foundation::clsCncDataCol>(ctx_.prompt, foundation::Resource2_TextFn(ctx_));
    ctx_.gCncDataCol->pInitialize(0, ctx_.gLogMain.get());
    ctx_.gCncDataCol->Set_CncDataCol(0, "");

    show();
    foundation::ui::QtWindowOps front(this);
    foundation::Process_BringToFront(front);
    // The start machine's connection may show a box: a close under it is kept too.
    watchCloseUnderBoxes();
    if (tvwSource->topLevelItemCount() > 0) tvwSource->topLevelItem(0)->setExpanded(true);
    // The start machine of the command line; "/USAGE" has shown its box and sets nothing.
    Parse_CommandLine(true);
    Open_StartMachine();

    mDragEffects = 1;
    QApplication::processEvents();
    Apply_SepBarPosition();
    QApplication::processEvents();
    Apply_FileSepBarPosition();
    tvwFtp->setVisible(true);

    closeSplash();
    Lock_Screen(false);
    loaded_ = true;

    // From now on a later start brings this window forward.
    if (guard_ && guard_->held()) {
        listener_ = std::make_unique<foundation::ui::InstanceListener>(*guard_, this);
        connect(listener_.get(), &foundation::ui::InstanceListener::activateRequested, this,
                [this] { activateFromLaterStart(); });
        if (int rc = listener_->start(); rc != 0) logMain("Cannot listen for later starts: errno " + std::to_string(rc));
    }
    qApp->installEventFilter(this);
    if (hooks_.shown) hooks_.shown(this);
    // A stop asked for while the window loaded ends it now.
    if (stopRequested_) QTimer::singleShot(0, this, [this] { closeWhenNoDialog(); });
    return -1;
}

void FrmQelMain::failureExit() {
    closeSplash();
    Lock_Screen(false);
}

void FrmQelMain::Reset_EntryCounts() {
    session_.gDbFileCount = 0;
    session_.gDirEntryCount = 0;
}

bool FrmQelMain::Initialize_CncTypeDispString() {
    int32_t count = 0;
    const int32_t rcCount = ctx_.gConfIO->mGetComCncTypeCounts(count);
    if (rcCount != 0) {
        ctx_.gPendingErrMsg = "gConfIO.mGetComCncTypeCounts Error=" + std::to_string(rcCount) + "\r\n" +
                              ctx_.gConfIO->pConfErrMsg();
        foundation::modNcProg_ShowErrorMessage(ctx_, "frmQelMain", "Initialize_CncTypeDispString", "", nullptr);
        return false;
    }
    for (int32_t i = 0; i < count; ++i) {
        foundation::clsConfIO_CncType row;
        if (int32_t rc = ctx_.gConfIO->mGetComCncTypeInfo(i, row); rc != 0) {
            ctx_.gPendingErrMsg = "gConfIO.mGetComCncTypeInfo(" + std::to_string(i) + ") Error=" + std::to_string(rc) +
                                  "\r\n" + ctx_.gConfIO->pConfErrMsg();
            foundation::modNcProg_ShowErrorMessage(ctx_, "frmQelMain", "Initialize_CncTypeDispString", "", nullptr);
            return false;
        }
        ctx_.gCncTypeCol->pSetRegDispTable(row.RegistName, row.DispName, row.CncType);
    }
    return true;
}

void FrmQelMain::Pump_Events() {
    const bool blocked = screenOps_.inputBlocked();
    screenOps_.setInputBlocked(true);
    for (int i = 0; i < 10; ++i) QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    screenOps_.setInputBlocked(blocked);
}

void FrmQelMain::Lock_Screen(bool mode) { commands_->lockScreen(mode); }

void FrmQelMain::cancelLabelEdits() {
    for (FileListView* list : {lvwFile, lvwNcFile})
        if (list) list->cancelLabelEdit();
}

void FrmQelMain::closeSplash() {
    if (!splash_) return;
    splash_->close();
    splash_.reset();
}

void FrmQelMain::Form_QueryUnload() {
    Save_Setting();
    logMain("Window settings saved");
    if (transferStarted_) {
        transferStarted_ = false;
        commands_->detach();
        transfer_.end();
        logMain("Transfer library ended");
    }
}

void FrmQelMain::Form_Unload() {
    if (unloaded_) return;
    unloaded_ = true;
    listener_.reset();
    if (qApp) qApp->removeEventFilter(this);
    if (qApp && closeWatch_) qApp->removeNativeEventFilter(closeWatch_.get());
    closeWatch_.reset();
    if (treesBuilt_) {
        Terminate_Trees();
        logMain("Folder trees released");
    }
    foundation::comMain_Postprocessing(ctx_);
}

bool FrmQelMain::closeIsKept() const { return loading_ || (commands_ && commands_->running()); }

void FrmQelMain::closeEvent(QCloseEvent* event) {
    // Nothing ends while the start or a command is under way (this may run inside one of its
    // waits): a close kept then is carried out once it is over.
    if (closeIsKept()) {
        if (!stopRequested_) closeAfterCommand();
        event->ignore();
        return;
    }
    // A close asked while the window is locked is the user's (the window manager's, Alt+F4):
    // dropped, as a disabled window's would be. A stop signal still ends the program.
    if (inputBlocked() && !stopRequested_) {
        event->ignore();
        return;
    }
    if (loaded_ && !unloaded_) {
        Form_QueryUnload();
        Form_Unload();
    }
    event->accept();
}

void FrmQelMain::requestStop(int sig) {
    if (!stopRequested_) logMain("Ending on " + foundation::StopSignals::name(sig));
    stopRequested_ = true;
    // Whatever the dialogs being dismissed return to asks the CNC and the server nothing more.
    if (comm::QelCommLib* comm = transfer_.comm()) comm->stopCalls();
    if (ftp_) ftp_->gate().stop();
    waitCommandThenClose();
}

#if QT_CONFIG(xcb)
namespace {

xcb_atom_t internAtom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

// The window manager's close of one window: WM_DELETE_WINDOW of WM_PROTOCOLS.
class CloseWatch : public QAbstractNativeEventFilter {
public:
    CloseWatch(xcb_connection_t* c, xcb_window_t window, std::function<bool()> take)
        : window_(window),
          protocols_(internAtom(c, "WM_PROTOCOLS")),
          deleteWindow_(internAtom(c, "WM_DELETE_WINDOW")),
          take_(std::move(take)) {}

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t") return false;
        auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE) return false;
        auto* client = static_cast<const xcb_client_message_event_t*>(message);
        if (client->window != window_ || client->format != 32 || client->type != protocols_ ||
            client->data.data32[0] != deleteWindow_ || deleteWindow_ == XCB_ATOM_NONE)
            return false;
        return take_();
    }

private:
    xcb_window_t window_;
    xcb_atom_t protocols_;
    xcb_atom_t deleteWindow_;
    std::function<bool()> take_;
};

}  // namespace
#endif

void FrmQelMain::watchCloseUnderBoxes() {
#if QT_CONFIG(xcb)
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c || closeWatch_) return;
    const auto window = static_cast<xcb_window_t>(internalWinId());
    if (!window) return;
    // A box over the window keeps the window system's close from it; when a close is kept (the
    // start, a command on the data server) it is taken here, as the window takes it at other
    // times.
    closeWatch_ = std::make_unique<CloseWatch>(c, window, [this] {
        if (!QApplication::activeModalWidget() || stopRequested_ || !closeIsKept()) return false;
        closeAfterCommand();
        return true;
    });
    qApp->installNativeEventFilter(closeWatch_.get());
#endif
}

void FrmQelMain::closeAfterCommand() {
    if (!stopRequested_) logMain("Closing after the running command");
    stopRequested_ = true;
    ftp_->gate().stop();
    if (comm::QelCommLib* comm = transfer_.comm()) comm->stopCalls();
    waitCommandThenClose();
}

namespace {

// The topmost dialog running over the window goes, as its Cancel would; false: none runs.
bool dismissTopDialog() {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal) return false;
    if (auto* dialog = qobject_cast<QDialog*>(modal))
        dialog->reject();
    else
        modal->close();
    return true;
}

}  // namespace

void FrmQelMain::waitCommandThenClose() {
    // The command's box, if it is up, goes; its end then runs to its last step.
    if (commands_ && commands_->running()) {
        dismissTopDialog();
        QTimer::singleShot(20, this, [this] { waitCommandThenClose(); });
        return;
    }
    closeWhenNoDialog();
}

// The window closes only when no dialog runs over it, as a user could close it; until then
// each open dialog (a box of the start included) is dismissed in turn.
void FrmQelMain::closeWhenNoDialog() {
    if (dismissTopDialog()) {
        QTimer::singleShot(20, this, [this] { closeWhenNoDialog(); });
        return;
    }
    // While the window loads, the load itself closes it once it is up.
    if (loaded_) close();
}

void FrmQelMain::activateFromLaterStart() {
    showNormal();
    raise();
    activateWindow();
    if (hooks_.activated) hooks_.activated(this);
}

// The window previews every key of its controls: any key sets the dialogs back to their
// own place, Ctrl+0 to Ctrl+4 move the focus; the key still reaches its control.
bool FrmQelMain::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
        return QMainWindow::eventFilter(watched, event);
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != this) return QMainWindow::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    const bool focusKey = key->modifiers() == Qt::ControlModifier && key->key() >= Qt::Key_0 && key->key() <= Qt::Key_4;
    if (event->type() == QEvent::ShortcutOverride) {
        // Delivered as a key press, never taken by a shortcut.
        if (focusKey) event->accept();
        return false;
    }
    session_.gDialogOffsetX = 0;
    session_.gDialogOffsetY = 0;
    if (focusKey && !key->isAutoRepeat()) handleKey(key);
    return false;
}

bool FrmQelMain::handleKey(QKeyEvent* event) {
    QWidget* targets[] = {cmbSource, tvwSource, lvwFile->currentView(), tvwFtp, lvwNcFile->currentView()};
    QWidget* target = targets[event->key() - Qt::Key_0];
    // A hidden or disabled control keeps the focus where it was.
    if (target->isVisibleTo(this) && target->isEnabled()) target->setFocus(Qt::ShortcutFocusReason);
    return true;
}

}  // namespace qel::window::ui
