#include "noxlog/ui/noxlogapp.h"

#include "noxlog/recentfiles.h"
#include "foundation/stopsignals.h"
#include "foundation/ui/qtstopsignals.h"
#include "foundation/ui/qttranslations.h"
#include "foundation/ui/textboxkeys.h"
#include "foundation/ui/wholeonscreen.h"
#include "noxlog/ui/noxlogview.h"

#include "foundation/promptservice.h"
#include "platform/profile.h"
#include "platform/settings.h"

#include <QApplication>

namespace qel::noxlog::ui {

CNoxlogApp::CNoxlogApp(foundation::PromptService& prompt, LogDialogs* dialogs, CNoxlogDoc::Sleep sleep)
    : prompt_(prompt),
      ownDialogs_(dialogs ? nullptr : std::make_unique<QtLogDialogs>(prompt, texts_)),
      dialogs_(dialogs ? *dialogs : *ownDialogs_),
      doc_(std::move(sleep)) {
    prompt_.setProgramTitle(texts_.text(kTextTitle));
}

CNoxlogApp::~CNoxlogApp() = default;

bool CNoxlogApp::InitInstance(const QStringList& arguments) {
    // The first argument that is not an option names a document: it is only remembered
    // (paths start with '/' here, so only '-' marks an option).
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (a.isEmpty() || a.startsWith('-')) continue;
        // The store is the user's: a failure is shown with the system's text.
        if (int err = addRecentFile(a.toStdString()))
            prompt_.show(texts_.text(kTextSettingsError) + "\n" +
                             profile::statusText({err, settings::storePath(settings::Scope::User)}),
                         "", foundation::kPromptOk | foundation::kPromptWarning);
        break;
    }
    frame_ = std::make_unique<CMainFrame>(doc_, dialogs_, prompt_, texts_);
    if (ownDialogs_) ownDialogs_->setView(frame_->view());
    if (frame_->view()->m_nLogIndex < 0 || foundation::StopSignals::requested()) return false;
    frame_->view()->OnInitialUpdate();
    frame_->show();
    frame_->view()->setFocus();
    return true;
}

int CNoxlogApp::Run(const QStringList& arguments) {
    // Before the first window: the boxes, the Open dialog, the frame and its dialogs.
    foundation::ui::WholeOnScreen onScreen;
    foundation::ui::TextBoxKeys textBoxKeys;
    // Without a log of its own: where Qt's texts cannot be had they simply stay English.
    foundation::ui::useQtTranslations(texts_.language());
    foundation::ui::StopSignalNotifier stopSignals;
    QObject::connect(&stopSignals, &foundation::ui::StopSignalNotifier::stopRequested, [this] {
        if (frame_) frame_->close();
        // Ends every running loop, open dialogs' loops included; a loop started afterwards
        // returns at once.
        QCoreApplication::exit(0);
    });
    if (!InitInstance(arguments) || foundation::StopSignals::requested()) return 0;
    return QApplication::exec();
}

}  // namespace qel::noxlog::ui
