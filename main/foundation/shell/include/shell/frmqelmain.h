#pragma once
// The main window's frame as far as the start and the end need it: the load handler in the
// fixed order (start, locked screen, splash, PC listing, transfer library, position, CNC
// type names, CNC data catalogue, show, unlock), the unload handler, the screen lock and
// the answer to an "activate" from a later start.
#include "foundation/commain.h"
#include "foundation/docshelfmod.h"
#include "foundation/instanceguard.h"
#include "foundation/screenlock.h"
#include "foundation/ui/forms.h"
#include "foundation/ui/qtprompt.h"

#include <QMainWindow>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace qel::foundation {
struct MainContext;
class PromptService;
namespace ui {
class InstanceListener;
}
}  // namespace qel::foundation

namespace qel::foundation::shell {

// The transfer library's start with the language and the folder of its message files, and
// its end at the close (after the window saved its position, before the shut-down).
class TransferStart {
public:
    virtual ~TransferStart() = default;
    virtual bool start(MainContext& ctx, int32_t language, const std::string& messageFolder) = 0;
    virtual void end() = 0;
};

// A start that always succeeds, for builds that run without the transfer library.
class PendingTransferStart : public TransferStart {
public:
    bool start(MainContext&, int32_t, const std::string&) override { return true; }
    void end() override {}
};

// Points a program built for tests can watch.
struct ShellHooks {
    std::function<void(QWidget*)> shown;      // the window is up
    std::function<void(QWidget*)> activated;  // a later start asked for the window
    std::string instanceScope;                // see InstanceGuard; empty in the program
};

class FrmQelMain : public QMainWindow {
public:
    FrmQelMain(MainContext& ctx, TransferStart& transfer, ShellHooks hooks = {});
    ~FrmQelMain() override;

    // The load handler: -1 when the window is up and running; otherwise the exit code of
    // the process, after the start's or the load's own clean-up.
    int Form_Load(ComMainEnv& env);

    void Lock_Screen(bool mode) { screenLock_.Lock_Screen(mode); }
    const ScreenLock& screenLock() const { return screenLock_; }

    // Fills the CNC type table from the configuration; false after the error box.
    bool Initialize_CncTypeDispString();

    // The splash while the window loads (null before and after).
    ui::FrmStartup* splash() const { return splash_.get(); }

    // SIGTERM, SIGINT or SIGHUP: the program ends as when its window is closed. An open
    // dialog or box is dismissed first (as its Cancel or Esc would); during the load the
    // window closes as soon as it is up.
    void requestStop(int sig);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void closeSplash();
    void Form_Unload();
    void activateFromLaterStart();
    void closeWhenNoDialog();

    MainContext& ctx_;
    TransferStart& transfer_;
    ShellHooks hooks_;
    ui::QtScreenOps screenOps_;
    ScreenLock screenLock_;
    DocshelfModule docshelf_;
    std::unique_ptr<ui::FrmStartup> splash_;
    std::unique_ptr<ui::InstanceListener> listener_;
    InstanceGuard* guard_ = nullptr;
    bool loaded_ = false;
    bool unloaded_ = false;
    bool transferStarted_ = false;
    bool stopRequested_ = false;
};

// The program: the prompt service is installed first, then the window loads and the event
// loop runs until the window closes. A QApplication must exist.
int QelMain_Run(PromptService& prompt, TransferStart& transfer, ShellHooks hooks = {});

}  // namespace qel::foundation::shell
