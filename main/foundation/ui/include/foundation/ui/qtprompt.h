#pragma once
// The prompt service as a Qt message box, and the Qt forms of the screen lock and of the
// busy cue.
#include "foundation/busycue.h"
#include "foundation/promptservice.h"
#include "foundation/screenlock.h"
#include "foundation/ui/boxwatch.h"
#include "foundation/ui/inputblock.h"

#include <QMessageBox>
#include <QPointer>
#include <memory>
#include <string>
#include <vector>

class QWidget;

namespace qel::foundation::ui {

// Buttons by the low bits of flags (0 OK, 1 OK/Cancel, 2 Abort/Retry/Ignore,
// 3 Yes/No/Cancel, 4 Yes/No, 5 Retry/Cancel), the default button by 256 / 512 (second /
// third), the icon by 16 critical, 32 question, 48 warning, 64 information; a box without one
// has its text at its margin. The text is plain text; CR LF is a line break. An empty title is
// the program's title; the box is as wide as a window manager's title bar needs to show the
// title whole, within the screen. Shown on a screen too small for it (with a window manager's
// frame), it shows the first lines of its text and below them the whole text in a read-only part
// that scrolls, and takes no more than the screen; the keyboard stays with its default button.
// A box belongs to the modal dialog or the window that has the keyboard as it comes (when none
// has it, to the last one that had it since the service was made and is still shown); the
// window that had the keyboard is given it back and has it again before show() returns (waited
// for a few seconds at most), unless another program took the keyboard meanwhile. A box goes only
// with the user's answer or as the program ends it (its close, a reject, a quit): hidden any other
// way while the program goes on, it is shown again (a few times at most, then it counts as
// unanswered, as Cancel); a box its owner takes along with it counts as unanswered too.
// A box takes only input the user can have meant for it, and the keys that follow it do nothing
// beneath it (BoxWatch).
class QtPromptService : public PromptService {
public:
    QtPromptService();
    ~QtPromptService() override;
    QtPromptService(const QtPromptService&) = delete;
    QtPromptService& operator=(const QtPromptService&) = delete;

    // The box show() runs, for a caller that drives it itself; it fits its screen as it is shown.
    std::unique_ptr<QMessageBox> buildBox(const std::string& text, const std::string& title, int32_t flags,
                                          QWidget* parent) const;

protected:
    int32_t ask(const std::string& text, const std::string& title, int32_t flags) override;

private:
    void watchKeyboard();
    QWidget* lastWithKeyboard() const;

    QMetaObject::Connection watch_;
    std::vector<QPointer<QWidget>> hadKeyboard_;
};

// The prompt result (1-7) of a message box button; 0 for none.
int32_t promptResult(int standardButton);

// Keeps the user's input away from a window (which looks as before: nothing is greyed or
// painted again) and shows the wait pointer as one application override cursor.
class QtScreenOps : public ScreenOps {
public:
    explicit QtScreenOps(QWidget* window = nullptr) : block_(window) {}
    void setWindow(QWidget* window) { block_.setWindow(window); }
    void setWaitCursor(bool on) override;
    void setInputBlocked(bool blocked) override { block_.setBlocked(blocked); }
    bool inputBlocked() const { return block_.blocked(); }

private:
    InputBlock block_;
};

// The wait pointer over a call that blocks, the normal one over a live wait inside it: each
// one application override cursor, taken back by done().
class QtBusyCue : public BusyCue {
public:
    void blocking() override;
    void live() override;
    void done() override;
};

}  // namespace qel::foundation::ui
