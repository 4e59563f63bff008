#pragma once
// The user's steps that the window's command tables give: a row chosen, a key, a drop of the
// window's own drag, a click on a branch's arrow, a double click on a row, and what the window
// shows while a command's dialog waits for the user.
#include "window/ui/frmqelmain.h"
#include "window/messages.h"
#include "busywatch.h"

#include "foundation/maincontext.h"
#include "windowsession.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QDialog>
#include <QMimeData>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace qel::window::ui::tablesteps {

// One way the user gives a command: a menu, a context menu, a key, a click, a drop.
struct Entry {
    const char* how;
    std::function<void(FrmQelMain&)> give;
};

// Only the row showing `text` chosen, and focused.
inline void selectRow(FileListView* list, const std::string& text) {
    int found = -1;
    for (int i = 0; i < list->itemCount(); ++i) {
        const bool it = list->text(i) == text;
        list->setSelected(i, it);
        if (it) found = i;
    }
    ASSERT_GE(found, 0) << text;
    list->setFocusedRow(found);
}

inline std::vector<std::string> names(const FileListView* list) {
    std::vector<std::string> out;
    for (int i = 0; i < list->itemCount(); ++i) out.push_back(list->text(i));
    std::sort(out.begin(), out.end());
    return out;
}

// A key given to a list as the user types it.
inline void listKey(FileListView* list, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    list->currentView()->setFocus();
    QTest::keyClick(list->currentView(), key, mods);
}

// Every entry of the refresh: F5 on the CNC tree, on either list, and the menus.
inline std::vector<Entry> refreshEntries() {
    return {
        {"F5 on the CNC tree",
         [](FrmQelMain& w) {
             w.tvwFtp->setFocus();
             QTest::keyClick(w.tvwFtp, Qt::Key_F5);
         }},
        {"F5 on the CNC list", [](FrmQelMain& w) { listKey(w.lvwNcFile, Qt::Key_F5); }},
        {"F5 on the PC list", [](FrmQelMain& w) { listKey(w.lvwFile, Qt::Key_F5); }},
        {"View menu", [](FrmQelMain& w) { w.mnuViewSub_Click(12); }},
        {"Communication menu's refresh of the CNC side", [](FrmQelMain& w) { w.mnuCommSub_Click(24); }}};
}

// A double click on the row showing `text`.
inline void doubleClickRow(FileListView* list, const std::string& text) {
    QAbstractItemView* view = list->currentView();
    int row = -1;
    for (int i = 0; i < list->itemCount(); ++i)
        if (list->text(i) == text) row = i;
    ASSERT_GE(row, 0) << text;
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier,
                       view->visualRect(list->model()->index(row, 0)).center());
}

// A drop of the window's own drag on a list, below its rows; the command it posts has run
// once a box came.
template <typename Prompt>
void dropBelowRows(FrmQelMain& w, FileListView* target, const char* text, Prompt& prompt) {
    QMimeData own;
    own.setData(FrmQelMain::kMimeDragText, text);
    own.setText(text);
    const bool fromPc = target == w.lvwNcFile;
    w.mDragMime = &own;
    (fromPc ? w.mPcDragging : w.mNcDragging) = true;
    if (fromPc) w.mPcDragSelKind = 1;
    QWidget* viewport = target->currentView()->viewport();
    dropOn(viewport, viewport->rect().bottomRight() - QPoint(5, 5), &own);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !prompt.requests().empty(); }, 10000));
    w.mDragMime = nullptr;
    w.mPcDragging = w.mNcDragging = false;
}

// A click on the node's expander arrow.
inline void clickArrow(FrmQelMain& w, QTreeWidgetItem* item) {
    ASSERT_NE(item, nullptr);
    w.tvwFtp->scrollToItem(item);
    const QRect r = w.tvwFtp->visualItemRect(item);
    const QPoint arrow(r.left() - w.tvwFtp->indentation() / 2, r.center().y());
    QTest::mouseClick(w.tvwFtp->viewport(), Qt::LeftButton, Qt::NoModifier, arrow);
}

// Notes, from the event loop of the first dialog a command opens, what the window shows while
// that dialog waits for the user's answer, then cancels it; a box or dialog after it is closed.
class DialogWaitWatch : public QObject {
public:
    DialogWaitWatch(FrmQelMain& w, const BusyWatch& busy) : w_(w), busy_(busy) {
        connect(&timer_, &QTimer::timeout, this, [this] { poll(); });
        timer_.start(10);
    }

    std::string dialog;        // its object name; empty: none came
    bool treeGreyed = false;   // the CNC tree took no input
    std::string status;        // the status line's message
    bool callWaiting = false;  // a call to the CNC or the server was under way

private:
    void poll() {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == last_) return;
        last_ = modal;
        if (dialog.empty()) {
            dialog = modal->objectName().toStdString();
            treeGreyed = !w_.tvwFtp->isEnabled();
            status = w_.sbarMain->panelText(1).toStdString();
            callWaiting = busy_.waiting();
        }
        if (auto* d = qobject_cast<QDialog*>(modal))
            d->reject();
        else
            modal->close();
    }

    FrmQelMain& w_;
    const BusyWatch& busy_;
    QTimer timer_;
    QPointer<QWidget> last_;
};

// Gives a command (give) and checks the window while the first dialog it opens waits for the
// user's answer: that dialog came, the CNC tree took input, the status line did not say the
// program is busy, and no call waited. cue: the window's busy cue, watched meanwhile.
inline void expectTheDialogToWaitWithoutTheCue(FrmQelMain& w, foundation::BusyCue*& cue,
                                               const std::function<void()>& give,
                                               const std::string& name) {
    BusyWatch busy(cue);
    cue = &busy;
    struct Back {
        ~Back() { cue = busy.inner(); }
        foundation::BusyCue*& cue;
        const BusyWatch& busy;
    } back{cue, busy};
    DialogWaitWatch dialog(w, busy);
    ASSERT_NO_FATAL_FAILURE(give());
    EXPECT_EQ(dialog.dialog, name);
    EXPECT_FALSE(dialog.treeGreyed);
    EXPECT_FALSE(StatusSaysBusy(dialog.status, [&w](int32_t n) {
        return foundation::Resource2_GetResString(w.context(), n);
    })) << dialog.status;
    EXPECT_FALSE(dialog.callWaiting);
    EXPECT_TRUE(w.tvwFtp->isEnabled());
}

}  // namespace qel::window::ui::tablesteps
