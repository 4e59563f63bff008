#pragma once
// The viewer's main window: the view, the menu with its keys, and the status bar with the
// prompt pane and the " MONITOR " pane.
#include "foundation/promptservice.h"
#include "noxlog/logdialogs.h"
#include "noxlog/noxlogdoc.h"
#include "noxlog/texts.h"

#include <QDialog>
#include <QIcon>
#include <QMainWindow>

#include <map>
#include <memory>

class QAction;
class QLabel;

namespace qel::noxlog::ui {

class CNoxlogView;

class CMainFrame : public QMainWindow {
    Q_OBJECT
public:
    // Makes the view, which asks for the log file before the window shows.
    CMainFrame(CNoxlogDoc& doc, LogDialogs& dialogs, foundation::PromptService& prompt, const LogTexts& texts,
               QWidget* parent = nullptr);

    CNoxlogView* view() const { return view_; }
    QAction* action(int command) const;
    QLabel* monitorPane() const { return monitorPane_; }
    // The enable rules of every command, run after each change of the view's state.
    void updateActions();
    void OnAppAbout();

private:
    QAction* addCommand(QMenu* menu, int command, const QList<QKeySequence>& keys);

    const LogTexts& texts_;
    CNoxlogView* view_ = nullptr;
    QLabel* monitorPane_ = nullptr;
    std::map<int, QAction*> actions_;
};

// The program's icon: a log sheet.
QIcon noxlogIcon();
// "About Log Viewer": the icon, the version text and OK.
std::unique_ptr<QDialog> buildAboutBox(const LogTexts& texts, QWidget* parent);

}  // namespace qel::noxlog::ui
