#pragma once
// The viewer's only view: one page of records of one log file, newest first, numbered, with
// a line caret, a keyboard selection, copy, find, jump, clear, update and monitoring.
//
// Scroll positions are whole lines: the vertical bar's value is the top line.
#include "foundation/promptservice.h"
#include "noxlog/logdialogs.h"
#include "noxlog/noxlogdoc.h"
#include "noxlog/print/logprinter.h"
#include "noxlog/texts.h"

#include <QAbstractScrollArea>
#include <QFont>
#include <QSize>
#include <QString>
#include <QTimer>
#include <QVector>

#include <array>
#include <functional>
#include <memory>
#include <set>

namespace qel::noxlog::ui {

class CNoxlogView : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int kMaxPerPage = 1000;
    static constexpr int kTimerMs = 1000;

    // Runs the Open command at once: the log is chosen before the main window shows.
    CNoxlogView(CNoxlogDoc& doc, LogDialogs& dialogs, foundation::PromptService& prompt, const LogTexts& texts,
                QWidget* parent = nullptr);
    ~CNoxlogView() override;

    // State (names as in the viewer's design).
    QSize m_sizeChar;   // average character width, line height
    QSize m_sizeTotal;  // scrollable width and height of the text
    int m_nTopLine = 0;
    bool m_bMonitor = false;
    int m_nCaretLine = 0;
    int m_nCaretIndex = 0;
    int m_nRecordCount = 0;
    int m_nScrollX = 0;
    int m_nTick = 0;
    int m_nInterval = 2;
    int m_nPerPage = 200;
    int m_nPageStart = 0;
    std::array<int, kMaxPerPage> m_abSelected{};
    int m_nFindRecord = 0;
    int m_nFindPos = 0;       // characters
    int m_nMatchColumn = 0;   // characters
    QString m_strFindKey;
    bool m_bPrintAll = true;
    int m_nLogIndex = -1;
    int m_nSelAnchor = 0;
    int m_nSelLength = 0;
    int m_nSelDir = 0;
    // The open Find dialog, or null (one per view: the viewer has one view).
    FindDialog* g_pFindDlg = nullptr;

    void ResetState();
    void ResetFind();
    bool LoadLogFile();
    void LoadPage(bool reset);
    void ComputeSizes();
    int GetVisibleLines() const;
    void GoToLine(int line, int x);
    void MoveCaret(int key);
    void ShowLineCaret();
    void HideCaret();
    void UpdateCaret();
    void ClearSelection(bool repaint);
    void CopySelection();
    void OnInitialUpdate();

    // Commands.
    void OnFileOpen();
    void OnNextPage();
    void OnPrevPage();
    void OnPageSetting();
    void OnJump();
    void OnClear();
    void OnUpdateLog();
    void OnMonitor();
    void OnEditFind();
    // Each Find Next of the Find dialog.
    void OnFindNext();
    // Print: the range dialog, then all records or this page on the default printer.
    void OnFilePrint();
    // Where print jobs go (the system's default printer unless replaced).
    void setPrinterFactory(print::PrinterFactory* printers) { printers_ = printers; }

    bool commandEnabled(int command) const;
    // One tick of the monitoring timer (the timer calls it every second).
    void OnTimer();

    // The numbered line of a page position, as shown and printed.
    QString lineText(int position) const;
    const QString& recordText(int position) const { return pageLines_[position]; }
    QString fileName() const;
    bool caretShown() const { return caretShown_; }
    const QFont& viewFont() const { return font_; }
    QTimer& timer() { return timer_; }

signals:
    // The enable rules may have changed.
    void stateChanged();
    void monitorChanged(bool on);
    void titleChanged(const QString& title);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void UpdateTitle();
    void selectionStep(int d);
    void showResult(int result);
    bool readLog(bool monitored);
    void updateScrollBars();
    void scrollTo(int x, int topLine);
    void repaintLine(int position);
    void onVScrollAction(int action);
    void onTopLineChanged(int value);
    int textWidth(const QString& s) const;
    bool arrowOrButtonHeld() const;

    CNoxlogDoc& doc_;
    LogDialogs& dialogs_;
    foundation::PromptService& prompt_;
    const LogTexts& texts_;
    QFont font_;
    QVector<QString> pageLines_;  // record texts of the page
    QTimer timer_;
    print::DefaultPrinterFactory defaultPrinters_;
    print::PrinterFactory* printers_ = &defaultPrinters_;
    bool caretShown_ = false;
    bool readFailureShown_ = false;  // one box per failing stretch of monitored reads
    std::set<int> heldKeys_;
};

}  // namespace qel::noxlog::ui
