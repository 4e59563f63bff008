/*
 * Saves widget pictures and lets window tests get past a modal result view: a timer, which the
 * dialog's own event loop keeps firing, finds the view, copies its contents into seen and has OK
 * clicked.
 */
#include "uifixture.h"

#include <QDir>
#include <QPixmap>
#include <QPushButton>

namespace qel::comm::test {

void saveScreenshot(QWidget* widget, const std::string& name) {
    const QString folder = QStringLiteral(QEL_TEST_OUTPUT_DIR);
    QDir().mkpath(folder);
    widget->grab().save(folder + "/" + QString::fromStdString(name) + ".png");
}

ResultViewReader::ResultViewReader() {
    timer_.setInterval(10);
    connect(&timer_, &QTimer::timeout, this, &ResultViewReader::poll);
    timer_.start();
}

void ResultViewReader::poll() {
    auto* view = dynamic_cast<ui::FrmResultView*>(QApplication::activeModalWidget());
    // The click is only queued, so last_ prevents recording the same view twice; as a QPointer it
    // becomes null once that view is destroyed, so a later one is read.
    if (!view || !view->isVisible() || view == last_) return;
    last_ = view;
    Seen s;
    s.title = view->windowTitle().toStdString();
    for (int i = 0; i < view->lvwSource->topLevelItemCount(); ++i) {
        std::vector<std::string> row;
        for (int c = 0; c < view->lvwSource->columnCount(); ++c)
            row.push_back(view->lvwSource->topLevelItem(i)->text(c).toStdString());
        s.rows.push_back(row);
    }
    for (const auto* cells : {&view->lblResOK, &view->lblResNG, &view->lblResPass})
        for (QLabel* l : *cells) s.counts.push_back(l->text().toStdString());
    seen.push_back(s);
    QMetaObject::invokeMethod(view->cmdOK, &QPushButton::click, Qt::QueuedConnection);
}

}  // namespace qel::comm::test
