#pragma once
// The viewer program: one document, the main frame and its view.
#include "foundation/promptservice.h"
#include "noxlog/logdialogs.h"
#include "noxlog/noxlogdoc.h"
#include "noxlog/texts.h"
#include "noxlog/ui/dialogs.h"
#include "noxlog/ui/mainframe.h"

#include <QStringList>

#include <memory>

namespace qel::noxlog::ui {

class CNoxlogApp {
public:
    // Without dialogs the viewer's own Qt dialogs are used.
    explicit CNoxlogApp(foundation::PromptService& prompt, LogDialogs* dialogs = nullptr, CNoxlogDoc::Sleep sleep = {});
    ~CNoxlogApp();

    // Start-up: a file name among the arguments goes into the recent-file list (and is not
    // read); the frame is made, its view asks for the log, reads it, and the window shows.
    // False when no log was chosen (the program then ends).
    bool InitInstance(const QStringList& arguments);
    // InitInstance, then the event loop until the window closes or an end signal arrives.
    int Run(const QStringList& arguments);

    CMainFrame* mainFrame() const { return frame_.get(); }
    CNoxlogDoc& document() { return doc_; }
    const LogTexts& texts() const { return texts_; }

private:
    foundation::PromptService& prompt_;
    LogTexts texts_;
    std::unique_ptr<QtLogDialogs> ownDialogs_;
    LogDialogs& dialogs_;
    CNoxlogDoc doc_;
    std::unique_ptr<CMainFrame> frame_;
};

}  // namespace qel::noxlog::ui
