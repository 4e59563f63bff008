#include "shell/frmqelmain.h"

#include "foundation/confio.h"
#include "foundation/maincontext.h"
#include "foundation/ncprog.h"
#include "foundation/process.h"
#include "foundation/promptservice.h"
#include "foundation/stopsignals.h"
#include "foundation/ui/formposition.h"
#include "foundation/ui/qtinstanceguard.h"
#include "foundation/ui/qtstopsignals.h"
#include "foundation/ui/qtwindowops.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QTimer>
#include <QWidget>

namespace qel::foundation::shell {

FrmQelMain::FrmQelMain(MainContext& ctx, TransferStart& transfer, ShellHooks hooks)
    : ctx_(ctx), transfer_(transfer), hooks_(std::move(hooks)), screenOps_(this), screenLock_(screenOps_),
      docshelf_(ctx.prompt) {
    setObjectName("frmQelMain");
    setWindowIcon(ui::programIcon());
    setCentralWidget(new QWidget(this));
    resize(800, 600);
}

FrmQelMain::~FrmQelMain() = default;

int FrmQelMain::Form_Load(ComMainEnv& env) {
    env.screen = &screenLock_;
    guard_ = env.guard;
    if (!comMain_Preprocessing(ctx_, env)) return 1;
    setWindowTitle(QString::fromStdString(Resource2_GetResString(ctx_, 0)));

    Lock_Screen(true);
    splash_ = std::make_unique<ui::FrmStartup>(ctx_, windowIcon());
    QApplication::processEvents();
    splash_->show();
    ui::QtWindowOps self(this), splashOps(splash_.get());
    Process_BringToFront(self);
    Process_SetTopMost(splashOps);
    QApplication::processEvents();

    // Without the PC listing or the transfer library the program cannot work: it ends
    // here, without the shut-down sequence.
    if (!Docshelf_Initialize(docshelf_, ctx_.gLanguage) ||
        !transfer_.start(ctx_, ctx_.gLanguage, ctx_.gConfInstall->UserCommonDataFolder + "/Language")) {
        closeSplash();
        Lock_Screen(false);
        return 1;
    }
    transferStarted_ = true;

    ui::ScrUty_LoadingFormPosition(ctx_, this);
    if (!Initialize_CncTypeDispString()) {
        closeSplash();
        Lock_Screen(false);
        Form_Unload();
        return 1;
    }
    ctx_.gCncDataCol = std::make_unique<clsCncDataCol>(ctx_.prompt, Resource2_TextFn(ctx_));
    ctx_.gCncDataCol->pInitialize(0, ctx_.gLogMain.get());

    show();
    closeSplash();
    Lock_Screen(false);
    loaded_ = true;

    // From now on a later start brings this window forward.
    if (guard_ && guard_->held()) {
        listener_ = std::make_unique<ui::InstanceListener>(*guard_, this);
        connect(listener_.get(), &ui::InstanceListener::activateRequested, this,
                [this] { activateFromLaterStart(); });
        if (int rc = listener_->start(); rc != 0 && ctx_.gLogMain && ctx_.gLogMainOpened)
            ctx_.gLogMain->WriteLog(0, "Cannot listen for later starts: errno " + std::to_string(rc));
    }
    if (hooks_.shown) hooks_.shown(this);
    // A stop asked for while the window loaded ends it now.
    if (stopRequested_) QTimer::singleShot(0, this, [this] { closeWhenNoDialog(); });
    return -1;
}

bool FrmQelMain::Initialize_CncTypeDispString() {
    int32_t count = 0;
    // A failed count read has shown its own box; there are no rows then.
    ctx_.gConfIO->mGetComCncTypeCounts(count);
    for (int32_t i = 0; i < count; ++i) {
        clsConfIO_CncType row;
        if (int32_t rc = ctx_.gConfIO->mGetComCncTypeInfo(i, row); rc != 0) {
            ctx_.gPendingErrMsg = "gConfIO.mGetComCncTypeInfo(" + std::to_string(i) + ") Error=" + std::to_string(rc) +
                                  "\r\n" + ctx_.gConfIO->pConfErrMsg();
            modNcProg_ShowErrorMessage(ctx_, "frmQelMain", "Initialize_CncTypeDispString", "", nullptr);
            return false;
        }
        ctx_.gCncTypeCol->pSetRegDispTable(row.RegistName, row.DispName, row.CncType);
    }
    return true;
}

void FrmQelMain::closeSplash() {
    if (!splash_) return;
    splash_->close();
    splash_.reset();
}

void FrmQelMain::Form_Unload() {
    if (unloaded_) return;
    unloaded_ = true;
    listener_.reset();
    // The library ends (its jobs cancelled and waited for) while the logs are still open.
    if (transferStarted_) {
        transferStarted_ = false;
        transfer_.end();
    }
    comMain_Postprocessing(ctx_);
}

void FrmQelMain::closeEvent(QCloseEvent* event) {
    if (loaded_ && !unloaded_) ui::ScrUty_SavingFormPosition(ctx_, this);
    Form_Unload();
    event->accept();
}

void FrmQelMain::requestStop(int sig) {
    if (!stopRequested_ && ctx_.gLogMain && ctx_.gLogMainOpened)
        ctx_.gLogMain->WriteLog(0, "Ending on " + StopSignals::name(sig));
    stopRequested_ = true;
    closeWhenNoDialog();
}

// The window closes only when no dialog runs over it, as a user could close it; until then
// each open dialog (a box of the start included) is dismissed in turn.
void FrmQelMain::closeWhenNoDialog() {
    if (QWidget* modal = QApplication::activeModalWidget()) {
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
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

int QelMain_Run(PromptService& prompt, TransferStart& transfer, ShellHooks hooks) {
    MainContext ctx(prompt);
    // The boxes before the language texts are read carry the program's name.
    prompt.setProgramTitle("QelMain");
    InstanceGuard guard(hooks.instanceScope);
    ComMainEnv env;
    env.guard = &guard;
    FrmQelMain window(ctx, transfer, std::move(hooks));
    // From the first moment on, a stop signal takes the orderly way out.
    ui::StopSignalNotifier stopSignals;
    QObject::connect(&stopSignals, &ui::StopSignalNotifier::stopRequested, &window,
                     [&window](int sig) { window.requestStop(sig); });
    const int rc = window.Form_Load(env);
    if (rc >= 0) return rc;
    return QApplication::exec() == 0 ? 0 : 1;
}

}  // namespace qel::foundation::shell
