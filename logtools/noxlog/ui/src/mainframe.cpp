/*
 * Builds the main window around one log view: status bar, menus, shortcuts, icon and about box.
 * Menu actions are kept by command number and connected straight to the view's slots, apart from
 * Exit and About, which the window handles. In the other direction the view's signals set the
 * title, the monitor pane and the enabled state of the actions, so the view alone decides what can
 * be used. The actions must be added before they are connected, and the view must exist before
 * either signals or states are wired.
 */
#include "noxlog/ui/mainframe.h"

#include "noxlog/commands.h"
#include "noxlog/ui/noxlogview.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>

namespace qel::noxlog::ui {
namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

CMainFrame::CMainFrame(CNoxlogDoc& doc, LogDialogs& dialogs, foundation::PromptService& prompt,
                       const LogTexts& texts, QWidget* parent)
    : QMainWindow(parent), texts_(texts) {
    setWindowTitle(qs(texts.text(kTextTitle)));
    setWindowIcon(noxlogIcon());
    resize(900, 600);

    // The prompt pane shows "Ready" whenever no command prompt is shown.
    const QString ready = qs(texts.text(kTextReady));
    // Menu status tips replace the text and later clear it; the empty message is the cue to put
    // the Ready text back. That call raises messageChanged again, now with text, so it goes no
    // further.
    connect(statusBar(), &QStatusBar::messageChanged, this, [this, ready](const QString& message) {
        if (message.isEmpty()) statusBar()->showMessage(ready);
    });
    statusBar()->showMessage(ready);
    monitorPane_ = new QLabel(qs(texts.text(kTextMonitor)), this);
    monitorPane_->setEnabled(false);
    statusBar()->addPermanentWidget(monitorPane_);

    // The view's constructor already asks for a log, before its signals are connected below. Title
    // and monitor state therefore reach the frame only with the view's OnInitialUpdate().
    view_ = new CNoxlogView(doc, dialogs, prompt, texts, this);
    setCentralWidget(view_);

    QMenu* file = menuBar()->addMenu(qs(texts.text("Menu.File")));
    addCommand(file, kCmdOpen, {QKeySequence(Qt::CTRL | Qt::Key_O)});
    file->addSeparator();
    addCommand(file, kCmdPrint, {QKeySequence(Qt::CTRL | Qt::Key_P)});
    file->addSeparator();
    addCommand(file, kCmdExit, {});
    QMenu* edit = menuBar()->addMenu(qs(texts.text("Menu.Edit")));
    addCommand(edit, kCmdCopy, {QKeySequence(Qt::CTRL | Qt::Key_C), QKeySequence(Qt::CTRL | Qt::Key_Insert)});
    edit->addSeparator();
    addCommand(edit, kCmdFind, {QKeySequence(Qt::CTRL | Qt::Key_F)});
    addCommand(edit, kCmdJump, {QKeySequence(Qt::CTRL | Qt::Key_J)});
    QMenu* viewMenu = menuBar()->addMenu(qs(texts.text("Menu.View")));
    addCommand(viewMenu, kCmdNextPage, {});
    addCommand(viewMenu, kCmdPrevPage, {});
    viewMenu->addSeparator();
    addCommand(viewMenu, kCmdPageSetting, {});
    viewMenu->addSeparator();
    addCommand(viewMenu, kCmdClear, {});
    addCommand(viewMenu, kCmdUpdate, {QKeySequence(Qt::Key_F5), QKeySequence(Qt::SHIFT | Qt::Key_F5)});
    addCommand(viewMenu, kCmdMonitor, {})->setCheckable(true);
    QMenu* help = menuBar()->addMenu(qs(texts.text("Menu.Help")));
    addCommand(help, kCmdAbout, {});

    connect(action(kCmdOpen), &QAction::triggered, view_, &CNoxlogView::OnFileOpen);
    connect(action(kCmdPrint), &QAction::triggered, view_, &CNoxlogView::OnFilePrint);
    connect(action(kCmdExit), &QAction::triggered, this, &QWidget::close);
    connect(action(kCmdCopy), &QAction::triggered, view_, &CNoxlogView::CopySelection);
    connect(action(kCmdFind), &QAction::triggered, view_, &CNoxlogView::OnEditFind);
    connect(action(kCmdJump), &QAction::triggered, view_, &CNoxlogView::OnJump);
    connect(action(kCmdNextPage), &QAction::triggered, view_, &CNoxlogView::OnNextPage);
    connect(action(kCmdPrevPage), &QAction::triggered, view_, &CNoxlogView::OnPrevPage);
    connect(action(kCmdPageSetting), &QAction::triggered, view_, &CNoxlogView::OnPageSetting);
    connect(action(kCmdClear), &QAction::triggered, view_, &CNoxlogView::OnClear);
    connect(action(kCmdUpdate), &QAction::triggered, view_, &CNoxlogView::OnUpdateLog);
    connect(action(kCmdMonitor), &QAction::triggered, view_, &CNoxlogView::OnMonitor);
    connect(action(kCmdAbout), &QAction::triggered, this, &CMainFrame::OnAppAbout);

    connect(view_, &CNoxlogView::stateChanged, this, &CMainFrame::updateActions);
    connect(view_, &CNoxlogView::titleChanged, this, &QWidget::setWindowTitle);
    connect(view_, &CNoxlogView::monitorChanged, this, [this](bool on) {
        monitorPane_->setEnabled(on);
        // A QAction toggles its own check mark when triggered; the view's state decides it.
        action(kCmdMonitor)->setChecked(on);
        updateActions();
    });
    // No records are loaded yet, so Print, Copy, Find and Jump start out disabled.
    updateActions();
}

// The command number selects both the menu text ("Menu." plus the number) and the status tip. The
// entry in actions_ is what action() and updateActions() work from; adding the same number again
// would replace it there.
QAction* CMainFrame::addCommand(QMenu* menu, int command, const QList<QKeySequence>& keys) {
    auto* a = new QAction(qs(texts_.text("Menu." + std::to_string(command))), this);
    a->setStatusTip(qs(texts_.prompt(command)));
    a->setShortcuts(keys);
    // The keys work while the menu is closed, as the window's key table did.
    a->setShortcutContext(Qt::WindowShortcut);
    menu->addAction(a);
    actions_[command] = a;
    return a;
}

// Gives null for a command that was never added. The constructor uses the result unchecked, so
// each command it connects needs its addCommand() first.
QAction* CMainFrame::action(int command) const {
    auto it = actions_.find(command);
    return it != actions_.end() ? it->second : nullptr;
}

// About and Exit are left out because they don't depend on the log and stay usable while
// monitoring. Disabling an action also turns off its shortcut.
void CMainFrame::updateActions() {
    for (auto& [command, a] : actions_) {
        if (command == kCmdAbout || command == kCmdExit) continue;
        a->setEnabled(view_->commandEnabled(command));
    }
}

void CMainFrame::OnAppAbout() {
    std::unique_ptr<QDialog> box = buildAboutBox(texts_, this);
    box->exec();
}

QIcon noxlogIcon() {
    QIcon icon;
    for (int size : {16, 32, 48, 64}) {
        QPixmap pm(size, size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF sheet(size * 0.16, size * 0.06, size * 0.68, size * 0.88);
        p.setPen(QPen(QColor(0x30, 0x3a, 0x46), std::max(1.0, size / 32.0)));
        p.setBrush(QColor(0xfb, 0xfb, 0xf4));
        p.drawRect(sheet);
        // Numbered lines, the newest marked.
        for (int i = 0; i < 5; ++i) {
            // Dividing by 6.5 leaves a margin under the fifth line: at size 32 the lines run from
            // about y 6.3 to 23.6, and the sheet ends at 30.08.
            const double y = sheet.top() + sheet.height() * (i + 1) / 6.5;
            p.setPen(QPen(i == 0 ? QColor(0xd0, 0x40, 0x20) : QColor(0x50, 0x70, 0x90), std::max(1.0, size / 20.0)));
            p.drawLine(QPointF(sheet.left() + size * 0.08, y), QPointF(sheet.left() + size * 0.18, y));
            // The right ends vary with i % 3, giving gaps of 8, 16, 24, 8 and 16 percent of the
            // size.
            p.drawLine(QPointF(sheet.left() + size * 0.24, y), QPointF(sheet.right() - size * 0.08 * (1 + i % 3), y));
        }
        // Painting has to end before the pixmap is handed to the icon.
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

// The returned pointer owns the box although it also has a parent. Destroying the box takes it off
// the parent's child list, so the caller must let it go before the parent is destroyed.
std::unique_ptr<QDialog> buildAboutBox(const LogTexts& texts, QWidget* parent) {
    auto box = std::make_unique<QDialog>(parent);
    box->setWindowTitle(qs(texts.text("About.Caption")));
    box->setObjectName("aboutBox");
    auto* icon = new QLabel(box.get());
    icon->setPixmap(noxlogIcon().pixmap(32, 32));
    auto* text = new QLabel(qs(texts.text("About.Text")), box.get());
    text->setObjectName("aboutText");
    // Shows the text literally; Qt would otherwise guess whether it is rich text.
    text->setTextFormat(Qt::PlainText);
    auto* ok = new QPushButton(qs(texts.text("Button.OK")), box.get());
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, box.get(), &QDialog::accept);
    auto* row = new QHBoxLayout;
    row->addWidget(icon, 0, Qt::AlignTop);
    row->addSpacing(8);
    row->addWidget(text, 1);
    row->addSpacing(8);
    row->addWidget(ok, 0, Qt::AlignTop);
    box->setLayout(row);
    return box;
}

}  // namespace qel::noxlog::ui
