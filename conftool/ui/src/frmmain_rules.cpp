// The input rules of the configuration window: key filters, leave rules, the tie of the FTP
// host to the CNC host and the start-up display options.
#include "conftool/ui/frmmain.h"
#include "conftool/ui/uitext.h"

#include "conftool/confcontext.h"
#include "conftool/entrychecks.h"
#include "conftool/inputrules.h"

#include "foundation/promptservice.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QRadioButton>
#include <QTimer>

namespace qel::conftool::ui {

using namespace foundation;

namespace {


// The own enabled state of a control, whatever its containers are.
bool ownEnabled(const QWidget* w) { return !w->testAttribute(Qt::WA_ForceDisabled); }

// The character a key event types: control keys (and anything with Ctrl) become their
// control characters; keys that type nothing give 0.
char32_t typedKey(const QKeyEvent* e) {
    // Tested ahead of Ctrl, so that Ctrl+Backspace also counts as a backspace; in the branch below
    // it would give 0.
    if (e->key() == Qt::Key_Backspace) return kKeyBackspace;
    if (e->modifiers() & Qt::ControlModifier) {
        const int k = e->key();
        // Ctrl+A gives 1 and Ctrl+V gives 22, so the key checks see shortcuts as control
        // characters and not as letters.
        if (k >= Qt::Key_A && k <= Qt::Key_Z) return static_cast<char32_t>(k - Qt::Key_A + 1);
        return 0;
    }
    const QString t = e->text();
    if (t.isEmpty()) return 0;
    const auto ucs = t.toUcs4();
    // toUcs4 joins surrogate pairs, so a character beyond the 16-bit range is judged as one.
    return ucs.isEmpty() ? 0 : ucs.front();
}

}  // namespace

void FrmMain::installRules() {
    for (QLineEdit* box : {txtMcnName, txtCncHostName, txtNoxlibPortNo, txtNoxlibTimeout, txtAccessCode,
                           txtFtpHostName, txtFtpUserName, txtFtpPassword, txtFtpPortNo, txtFtpLoginFolder,
                           txtDefaultFolder, txtProgIconExtension})
        box->installEventFilter(this);
}

// True lets the key through to the box. The text is the content before the key takes effect, and
// the last argument is the limit for that box. A box without a rule here accepts everything.
bool FrmMain::filterKey(QLineEdit* box, char32_t key, const std::string& text) {
    if (box == txtMcnName) return KeyPress_Length(key, text, 40);
    if (box == txtCncHostName || box == txtFtpHostName) return KeyPress_HostRange(key, text);
    if (box == txtNoxlibPortNo || box == txtFtpPortNo) return KeyPress_NumRange(key, text, 5);
    if (box == txtNoxlibTimeout) return KeyPress_NumRange(key, text, 3);
    if (box == txtAccessCode) return KeyPress_NumRange(key, text, 8);
    if (box == txtFtpUserName || box == txtFtpPassword) return KeyPress_Length(key, text, 31);
    if (box == txtFtpLoginFolder) return KeyPress_Length(key, text, 128);
    if (box == txtDefaultFolder) return KeyPress_Length(key, text, 248);
    if (box == txtProgIconExtension) return KeyPress_Length(key, text, 5) && KeyPress_TabSpace(key);
    return true;
}

// Gives null for a box without an entry, such as txtAccessCode; leaveRuleMessage then falls back
// on the object name.
QLabel* FrmMain::labelOf(const QLineEdit* box) const {
    const std::pair<const QLineEdit*, QLabel*> labels[] = {
        {txtMcnName, lblMcnName},           {txtCncHostName, lblCncHostName},
        {txtNoxlibPortNo, lblNoxlibPortNo}, {txtNoxlibTimeout, lblNoxlibTimeout},
        {txtFtpHostName, lblFtpIPaddr},     {txtFtpUserName, lblFtpUserName},
        {txtFtpPassword, lblFtpPassword},   {txtFtpPortNo, lblFtpPortNo}};
    for (const auto& [b, l] : labels)
        if (b == box) return l;
    return nullptr;
}

std::string FrmMain::leaveRuleMessage(const QLineEdit* box, int32_t min, int32_t max) const {
    // The box's label as running text: without its mnemonic and its closing colon.
    std::string name = CaptionText(labelOf(box) ? str(labelOf(box)->text()) : str(box->objectName()));
    for (const std::string colon : {":", "\xEF\xBC\x9A"})  // ":" and the full-width colon
        if (name.size() >= colon.size() &&
            name.compare(name.size() - colon.size(), colon.size(), colon) == 0)
            name.erase(name.size() - colon.size());
    // An inverted range is the sign from runLeaveRule that the box failed the test for emptiness,
    // so there are no bounds to show.
    if (min > max) return ReplaceMarker(ctx_.text(kTextLeaveEmpty), "%1", name);
    std::string text = ReplaceMarker(ctx_.text(kTextLeaveRange), "%1", name);
    text = ReplaceMarker(text, "%2", std::to_string(min));
    return ReplaceMarker(text, "%3", std::to_string(max));
}

// Returns true when the entry is refused, the opposite sense of leaveRuleOk. The refusal itself
// can't stop the focus from moving; a deferred call brings it back.
bool FrmMain::runLeaveRule(QLineEdit* box) {
    bool cancel = false;
    std::string text = str(box->text());
    int32_t min = 1, max = 0;  // min > max: the box must not be empty
    if (box == txtCncHostName) {
        // Leaving the CNC host carries its new text over to a tied FTP host, without a question.
        // This happens before the check, so an empty host is carried over too.
        ClampFtpHostName(false);
        cancel = Validate_Null(text);
    } else if (box == txtMcnName || box == txtFtpHostName || box == txtFtpUserName || box == txtFtpPassword) {
        cancel = Validate_Null(text);
    } else if (box == txtNoxlibPortNo || box == txtNoxlibTimeout || box == txtFtpPortNo) {
        // The accepted ranges are 1024 to 65535 for the Noxlib port, 0 to 600 for the timeout and
        // 1 to 65535 for the FTP port.
        min = box == txtNoxlibPortNo ? 1024 : box == txtNoxlibTimeout ? 0 : 1;
        max = box == txtNoxlibTimeout ? 600 : 65535;
        cancel = Validate_NumRange(text, min, max);
        // Written back only if the text differs after the check, because setText moves the cursor
        // and clears the undo history.
        if (str(box->text()) != text) box->setText(QString::fromUtf8(text.c_str()));
    }
    if (cancel) {
        // Once the change of focus under way has ended, the user sees why: the box's page
        // comes back with the focus in the box, and the rule's message. A box that a link
        // switched off meanwhile no longer matters.
        refusedBox_ = box;
        // Becomes null if the box is destroyed before the timer fires or while the message is
        // open.
        QPointer<QLineEdit> guard(box);
        const std::string message = leaveRuleMessage(box, min, max);
        // A zero timer fires from the event loop, after the current focus event has returned.
        // Until the call ends, refusedBox_ stays set, which keeps the focus changes made here and
        // by the message from starting another leave rule.
        QTimer::singleShot(0, this, [this, guard, message] {
            if (guard && guard->isEnabled() && !unloaded_) {
                for (int page = 0; page < 4; ++page)
                    if (frTab[page]->isAncestorOf(guard)) {
                        tabMain->setCurrentIndex(page);
                        frmMain_ShowTabPage(page);
                    }
                guard->setFocus(Qt::OtherFocusReason);
                ctx_.prompt.show(message, "", kPromptOk);
                // Tested again because the box may have gone or been switched off while the
                // message was shown.
                if (guard && guard->isEnabled()) guard->setFocus(Qt::OtherFocusReason);
            }
            // Cleared on every path, even if nothing was shown; otherwise leaveRuleOk would keep
            // answering false and no later leave would be checked.
            refusedBox_ = nullptr;
        });
    }
    return cancel;
}

// Checks the box that still has the focus, for actions that cause no FocusOut. A refusal whose
// message is still pending counts as a failure, without a second message. With no line edit of
// this window in focus there is nothing to check.
bool FrmMain::leaveRuleOk() {
    if (refusedBox_) return false;
    auto* box = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    if (!box || box->window() != this) return true;
    return !runLeaveRule(box);
}

bool FrmMain::eventFilter(QObject* watched, QEvent* event) {
    auto* box = qobject_cast<QLineEdit*>(watched);
    if (!box) return QMainWindow::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        // Keys that move the focus or the cursor type nothing.
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) break;
        const char32_t c = typedKey(key);
        if (c == 0) break;
        // Returning true ends the event here, so the box never receives the refused key.
        if (!filterKey(box, c, str(box->text()))) return true;
        break;
    }
    case QEvent::InputMethod: {
        // A committed text counts as typed, character by character.
        auto* im = static_cast<QInputMethodEvent*>(event);
        // Text still being composed passes unchecked; the rules apply once it is committed.
        if (im->commitString().isEmpty()) break;
        const QString before = box->text();
        QString accepted;
        // Each character is judged against the old text plus those already accepted, so a length
        // limit also holds within a single commit.
        for (char32_t c : im->commitString().toUcs4())
            if (filterKey(box, c, str(before + accepted))) accepted += QString::fromUcs4(&c, 1);
        if (accepted != im->commitString()) {
            // The reduced event passes through this filter again. The box is still unchanged, so
            // the same characters are accepted, the texts match and the event goes on to the box.
            // If nothing was accepted, the empty commit leaves at the first test.
            QInputMethodEvent replaced(im->preeditString(), im->attributes());
            replaced.setCommitString(accepted);
            QApplication::sendEvent(box, &replaced);
            return true;
        }
        break;
    }
    case QEvent::FocusOut: {
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        // A menu or another window taking the focus is no leave of the box.
        if (reason == Qt::PopupFocusReason || reason == Qt::ActiveWindowFocusReason) break;
        // No rule runs before loading has finished, after unloading or while a refusal is pending.
        // The result is not needed, as runLeaveRule has already scheduled the return to the box.
        if (loaded_ && !unloaded_ && !refusedBox_) runLeaveRule(box);
        break;
    }
    default:
        break;
    }
    return QMainWindow::eventFilter(watched, event);
}

// Asks only while the combo box itself is enabled; if it is switched off, the tie is applied
// without a question.
void FrmMain::cmbEthernetType_Click() { ClampFtpHostName(ownEnabled(cmbEthernetType)); }

// Ties the FTP host to the CNC host if data server and program memory are both checked and the
// board type is selected. With the data server off nothing changes; with program memory off or
// another type selected, the FTP host can be edited freely.
void FrmMain::ClampFtpHostName(bool ask) {
    if (!chkUseDataServer->isChecked()) return;
    if (!chkUseProgMem->isChecked()) {
        txtFtpHostName->setEnabled(true);
        return;
    }
    if (cmbEthernetType->currentIndex() < 0) return;
    const int32_t code = ctx_.gEthernetType->pGetRegStr(str(cmbEthernetType->currentText()));
    if (code != EthernetType::pBoard()) {
        txtFtpHostName->setEnabled(true);
        return;
    }
    // Starts as OK, so that calls with ask false go straight to the tie.
    int32_t answer = kResultOk;
    if (ask)
        answer = ctx_.prompt.show(ReplaceMarker(ctx_.text(310), "%1", ctx_.text(128)), "", kPromptOkCancel);
    if (answer == kResultOk) {
        txtFtpHostName->setText(txtCncHostName->text());
        txtFtpHostName->setEnabled(false);
        mPrevEthernetTypeIndex = cmbEthernetType->currentIndex();
    } else {
        // Cancel returns to the remembered index, which this method updates only when a tie is
        // applied.
        cmbEthernetType->setCurrentIndex(mPrevEthernetTypeIndex);
    }
}

// The index is 0 or 1, and 1 - index is the partner. With both enabled the click stands; with one
// enabled that one is forced on. A click on 0 while only 1 is enabled clears 0 and selects 1.
void FrmMain::optStartupDispDevice_Click(int index) {
    QRadioButton* self = optStartupDispDevice[index];
    QRadioButton* other = optStartupDispDevice[1 - index];
    // The own state is read because isEnabled is also false when merely a container is disabled,
    // which would make both options look unavailable.
    const bool selfOn = ownEnabled(self);
    const bool otherOn = ownEnabled(other);
    if (selfOn && otherOn) return;
    if (selfOn) {
        other->setChecked(false);
        setOption(self, true);
    } else if (otherOn) {
        self->setChecked(false);
        setOption(other, true);
    } else {
        self->setChecked(false);
        other->setChecked(false);
    }
}

}  // namespace qel::conftool::ui
