// The message panel, the numbered error boxes, the progress bar and the debug frame.
#include "window/ui/frmqelmain.h"

#include "window/nccommands.h"

#include "window/commmemoryreader.h"
#include "foundation/errtext.h"
#include "foundation/maincontext.h"
#include "foundation/process.h"
#include "foundation/promptservice.h"
#include "platform/syserr.h"

#include <QFrame>
#include <QProgressBar>

#include <cstring>

namespace qel::window::ui {

// Turns message and error numbers into text the user sees, and mirrors the progress state on the
// bar. Show_StatusMessage collects the counts and session values a message may quote and leaves
// the wording to StatusMessageText. The progress methods change progress_ first and then copy it
// to the widget.
void FrmQelMain::Show_StatusMessage(int32_t code) {
    StatusInputs in;
    in.ncItemCount = lvwNcFile->itemCount();
    // Unconnected, there is nothing to read.
    in.ncListUnread = commands_->listUnread() && (session_.gNcConnected || ftpConnected());
    in.pcPageFileCount = session_.gPcPageFileCount;
    in.pcFileCount = session_.gPcFileCount;
    in.sourceNo = session_.gSourceNo;
    in.oNumberDispType = session_.gONumberDispType;
    in.cncMemUnit = session_.gDirBSizeUnit;
    // Stays null without a transfer library, and must live until the text is built, which gets
    // only the raw pointer.
    std::unique_ptr<CommMemoryReader> reader;
    if (comm::QelCommLib* comm = transfer_.comm()) reader = std::make_unique<CommMemoryReader>(*comm);
    const std::string line =
        StatusMessageText(code, in, session_, [this](int32_t n) { return text(n); }, reader.get());
    sbarMain->setPanelText(1, QString::fromStdString(line));
    sbarMain->repaintNow();
}

// Returns the user's answer, which Check_DirectoryExists compares with Retry. An errNo of 0 is
// passed when no run-time error lies behind the box.
int32_t FrmQelMain::Show_ErrorMessage(int32_t code, int32_t errNo, const std::string& item) {
    const ErrorBox box = ErrorMessageBox(
        code, errNo, item, [this](int32_t n) { return text(n); },
        [this](int32_t n) { return foundation::rtErrorDescription(n, ctx_.gLanguage); });
    return ctx_.prompt.show(box.text, box.title, box.flags);
}

void FrmQelMain::applyProgressBar() {
    const ProgressBarValues& v = progress_.bar;
    // The range goes first because QProgressBar ignores a value outside its current range: with 0
    // to 10 still set, a 50 would be dropped.
    pbarMain->setRange(v.min, v.max);
    pbarMain->setValue(v.value);
    pbarMain->setVisible(v.visible);
}

void FrmQelMain::Progress_Start(int32_t start, int32_t end) {
    progress_.Progress_Start(start, end);
    applyProgressBar();
}

void FrmQelMain::Progress_Set(int32_t value) {
    // Only the value is copied; range and visibility change at start and end.
    if (progress_.Progress_Set(value)) pbarMain->setValue(progress_.bar.value);
}

void FrmQelMain::Progress_End() {
    progress_.Progress_End();
    applyProgressBar();
}

void FrmQelMain::sbarMain_PanelClick(int) {
    if (Has_StartFlag(2)) frDmyComm->setVisible(!frDmyComm->isVisible());
}

// The debug tool is ours and lives in the installation's folder; it is never looked up in
// the search path. A missing tool costs one log line.
void FrmQelMain::cmdCdaGetAll_Click(int) {
    // No separator is added, so gAppPath has to end with one.
    const std::string tool = session_.gAppPath + "Sennet";
    int error = 0;
    if (foundation::Process_StartProcess({tool}, session_.gAppPath, &error) == 0)
        logMain("Cannot start the debug tool " + tool + ": " + systemErrorText(error));
}

}  // namespace qel::window::ui
