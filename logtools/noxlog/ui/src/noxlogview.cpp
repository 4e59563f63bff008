/*
 * Shows one page of a log as numbered lines, with a line caret, selection, search, printing and a
 * timed monitor mode. Data goes from the file into the document, then through LoadPage() into
 * pageLines_, which painting, search and copying read. The vertical scroll bar holds the scroll
 * position: code moves the bar, and its valueChanged signal updates m_nTopLine and the caret. The
 * caret is kept as a row on screen, from which UpdateCaret() derives its position on the page. A
 * log must have been chosen before OnInitialUpdate() runs, which loads the first page and starts
 * the timer.
 */
#include "noxlog/ui/noxlogview.h"

#include "noxlog/commands.h"
#include "noxlog/logfiles.h"

#include <QClipboard>
#include <QFocusEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QPrinter>
#include <QScrollBar>

#include <algorithm>

namespace qel::noxlog::ui {
namespace {

constexpr int32_t kPromptInformation = 64;
constexpr int kPrefixChars = 7;  // " %04d  "

bool isArrow(int key) { return key == Qt::Key_Left || key == Qt::Key_Up || key == Qt::Key_Right || key == Qt::Key_Down; }

// Numbers up to 9999 give kPrefixChars characters: 12 becomes one space, 0012 and two spaces.
QString prefixOf(int number) { return QString::asprintf(" %04d  ", number); }

}  // namespace

CNoxlogView::CNoxlogView(CNoxlogDoc& doc, LogDialogs& dialogs, foundation::PromptService& prompt,
                         const LogTexts& texts, QWidget* parent)
    : QAbstractScrollArea(parent), doc_(doc), dialogs_(dialogs), prompt_(prompt), texts_(texts) {
    font_ = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font_.setPointSize(9);
    font_.setFixedPitch(true);
    setFocusPolicy(Qt::StrongFocus);
    timer_.setInterval(kTimerMs);
    connect(&timer_, &QTimer::timeout, this, &CNoxlogView::OnTimer);
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, &CNoxlogView::onVScrollAction);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &CNoxlogView::onTopLineChanged);
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        // The offset is the negated bar value, so it can be used directly as the x where a line
        // starts.
        m_nScrollX = -value;
        viewport()->update();
    });
    ResetState();
    ComputeSizes();
    updateScrollBars();
    // Comes last because it may open a dialog. If the user cancels, m_nLogIndex stays as it was,
    // and the owner must check it before going on.
    OnFileOpen();
}

CNoxlogView::~CNoxlogView() { timer_.stop(); }

// Sets the state for a newly opened log. m_nLogIndex is left alone, and with a record count of 0
// the old pageLines_ are not used until LoadPage() fills them again.
void CNoxlogView::ResetState() {
    m_nTopLine = 0;
    m_bMonitor = false;
    m_nCaretLine = 0;
    m_nCaretIndex = 0;
    m_nRecordCount = 0;
    m_nScrollX = 0;
    m_nTick = 0;
    m_nInterval = 2;
    m_nPerPage = 200;
    m_nPageStart = 0;
    m_abSelected.fill(0);
    m_bPrintAll = true;
    m_nSelAnchor = 0;
    m_nSelLength = 0;
    m_nSelDir = 0;
    g_pFindDlg = nullptr;
    ResetFind();
}

void CNoxlogView::ResetFind() {
    m_strFindKey.clear();
    m_nFindRecord = 0;
    m_nFindPos = 0;
    m_nMatchColumn = 0;
}

QString CNoxlogView::fileName() const { return QString::fromLatin1(logFileName(m_nLogIndex)); }

// The position counts from 0 on the page, the number shown from 1 over the whole log: with
// m_nPageStart at 200, position 0 is shown as 0201.
QString CNoxlogView::lineText(int position) const {
    return prefixOf(m_nPageStart + position + 1) + pageLines_[position];
}

int CNoxlogView::textWidth(const QString& s) const { return QFontMetrics(font_, viewport()).horizontalAdvance(s); }

void CNoxlogView::showResult(int result) {
    prompt_.show(texts_.text(resultTextId(result)), "", foundation::kPromptOk | foundation::kPromptWarning);
}

// Returns true only if the read succeeded and the document reports a change. With monitored set, a
// failure is shown once and then kept quiet until some read succeeds; a read the user asked for
// shows each failure.
bool CNoxlogView::readLog(bool monitored) {
    bool changed = false;
    const int rc = doc_.ReadLogFile(&changed, logFileName(m_nLogIndex));
    if (rc != 0) {
        // The timer goes on while the box is open: one box for a stretch of failing reads.
        if (monitored) {
            if (readFailureShown_) return false;
            readFailureShown_ = true;
        }
        showResult(rc);
        return false;
    }
    readFailureShown_ = false;
    return changed;
}

bool CNoxlogView::LoadLogFile() { return readLog(false); }

// Fetches the page that begins at m_nPageStart from the document, without reading the file.
// Without reset the scroll position stays, unless the new range cuts it short; with reset, view
// and caret go back to the first line.
void CNoxlogView::LoadPage(bool reset) {
    // Both bounds are inclusive: the default settings ask for records 0 to 199.
    m_nRecordCount = doc_.GetRecordPage(m_nPageStart, m_nPageStart + m_nPerPage - 1);
    pageLines_.clear();
    pageLines_.reserve(m_nRecordCount);
    for (int i = 0; i < m_nRecordCount; ++i) pageLines_.push_back(QString::fromStdString(doc_.m_listPage[i]));
    // Must precede updateScrollBars(), which takes the horizontal range from m_sizeTotal.
    ComputeSizes();
    updateScrollBars();
    viewport()->update();
    if (reset) {
        m_nCaretLine = 0;
        m_nCaretIndex = 0;
        scrollTo(0, 0);
        UpdateCaret();
    }
    emit stateChanged();
}

// The width is a fixed allowance of 256 letters plus the number prefix, not the longest line. If
// both widths are 7 pixels, that is 1792 + 49 = 1841.
void CNoxlogView::ComputeSizes() {
    const QFontMetrics fm(font_, viewport());
    m_sizeChar = QSize(fm.averageCharWidth(), fm.lineSpacing());
    if (m_nRecordCount > 0) {
        m_sizeTotal = QSize(fm.horizontalAdvance(QString(256, QLatin1Char('A'))) + kPrefixChars * m_sizeChar.width(),
                            static_cast<int>(doc_.m_listPage.size()) * m_sizeChar.height());
    } else {
        m_sizeTotal = QSize(1, 1);
    }
}

void CNoxlogView::updateScrollBars() {
    const int lines = m_nRecordCount > 0 ? static_cast<int>(doc_.m_listPage.size()) : 0;
    const int visible = GetVisibleLines();
    QScrollBar* v = verticalScrollBar();
    // The last top line still fills the window: 200 lines with 30 visible give a range of 0 to
    // 170. Narrowing the range can move the value and so call onTopLineChanged().
    v->setRange(0, std::max(0, lines - visible));
    v->setPageStep(std::max(1, visible));
    v->setSingleStep(1);
    QScrollBar* h = horizontalScrollBar();
    h->setRange(0, std::max(0, m_sizeTotal.width() - viewport()->width()));
    h->setPageStep(std::max(1, 10 * m_sizeChar.width()));
    h->setSingleStep(std::max(1, m_sizeChar.width()));
}

int CNoxlogView::GetVisibleLines() const {
    return m_sizeChar.height() > 0 ? viewport()->height() / m_sizeChar.height() : 0;
}

// The bars clamp both values, so callers may pass -1 or a line past the end. A value that doesn't
// change raises no signal, which is why GoToLine() updates the caret itself.
void CNoxlogView::scrollTo(int x, int topLine) {
    horizontalScrollBar()->setValue(x);
    verticalScrollBar()->setValue(topLine);
}

void CNoxlogView::onTopLineChanged(int value) {
    m_nTopLine = value;
    UpdateCaret();
    viewport()->update();
}

void CNoxlogView::GoToLine(int line, int x) {
    const int visible = GetVisibleLines();
    const int first = m_nRecordCount > visible ? m_nRecordCount - visible : 0;
    line = std::clamp(line, 0, std::max(0, m_nRecordCount - 1));
    int top = line;
    if (line >= first) {
        top = first;
        m_nCaretLine = line - first;
    } else {
        m_nCaretLine = 0;
    }
    m_nCaretIndex = line;
    // The caret row has to be set by now, as scrolling runs UpdateCaret() through the bar's
    // signal.
    scrollTo(x, top);
    UpdateCaret();
}

// Moves the caret one row and scrolls by one line only when it would leave the window. With 30
// rows visible, Down on row 29 keeps row 29 and raises the top line. m_nCaretIndex still holds the
// old position here, which is how the first and last records are recognised.
void CNoxlogView::MoveCaret(int key) {
    if (m_nRecordCount == 0) return;
    m_nCaretLine += key == Qt::Key_Down ? 1 : -1;
    const int visible = std::max(1, GetVisibleLines());
    if (m_nCaretLine < 0) {
        m_nCaretLine = 0;
        if (m_nCaretIndex != 0) scrollTo(horizontalScrollBar()->value(), m_nTopLine - 1);
    } else if (m_nCaretLine >= m_nRecordCount) {
        m_nCaretLine = m_nRecordCount - 1;
    } else if (m_nCaretLine >= visible) {
        m_nCaretLine = visible - 1;
        if (m_nCaretIndex != m_nRecordCount - 1) scrollTo(horizontalScrollBar()->value(), m_nTopLine + 1);
    }
    UpdateCaret();
}

// Does nothing without focus; focusInEvent() calls it again when the focus arrives.
void CNoxlogView::ShowLineCaret() {
    if (!hasFocus()) return;
    caretShown_ = true;
    viewport()->update();
}

void CNoxlogView::HideCaret() {
    caretShown_ = false;
    viewport()->update();
}

// Keeps the rule that the caret's position is the top line plus its row, e.g. 170 + 20 = 190. The
// position is updated in monitor mode too, but the caret is not shown there.
void CNoxlogView::UpdateCaret() {
    m_nCaretIndex = m_nTopLine + m_nCaretLine;
    if (m_bMonitor) return;
    ShowLineCaret();
    // The key word is drawn over the caret's line at the next paint.
    viewport()->update();
}

// With repaint false the window is redrawn only if something was selected, which spares plain
// arrow keys a needless request.
void CNoxlogView::ClearSelection(bool repaint) {
    const bool any = std::any_of(m_abSelected.begin(), m_abSelected.end(), [](int f) { return f != 0; });
    m_abSelected.fill(0);
    if (repaint || any) viewport()->update();
    m_nSelAnchor = 0;
    m_nSelLength = 0;
    m_nSelDir = 0;
}

void CNoxlogView::repaintLine(int position) {
    const int lh = m_sizeChar.height();
    viewport()->update(QRect(0, (position - m_nTopLine) * lh, viewport()->width(), lh));
}

// Extends or shrinks the selection by one line, d being 1 for down and -1 for up. From position 5,
// two steps down mark 5 and 6 (length 2); a step up clears 6, another clears 5. At length 0 the
// next step takes a new anchor at the caret.
void CNoxlogView::selectionStep(int d) {
    const auto onPage = [this](int p) { return p >= 0 && p < m_nRecordCount && p < kMaxPerPage; };
    int p = m_nCaretIndex;
    if (m_nSelLength == 0) {
        m_nSelAnchor = m_nCaretIndex;
        m_nSelDir = d;
        if (onPage(p)) m_abSelected[p] = 1;
        m_nSelLength = 1;
    } else if (d == m_nSelDir) {
        p = m_nSelAnchor + m_nSelDir * m_nSelLength;
        // At the page's edge the length must not grow, or later steps back would clear positions
        // that were never marked.
        if (onPage(p)) {
            m_abSelected[p] = 1;
            ++m_nSelLength;
        }
    } else {
        m_nSelLength = std::max(0, m_nSelLength - 1);
        p = m_nSelAnchor + m_nSelDir * m_nSelLength;
        if (onPage(p)) m_abSelected[p] = 0;
    }
    repaintLine(std::clamp(p, 0, std::max(0, m_nRecordCount - 1)));
}

// Copies the records without their numbers, each ended by CR LF. With nothing selected the
// clipboard is emptied, not left as it was.
void CNoxlogView::CopySelection() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    QString text;
    int selected = 0;
    for (int p = 0; p < m_nRecordCount && p < kMaxPerPage; ++p) {
        if (!m_abSelected[p]) continue;
        text += pageLines_[p] + QStringLiteral("\r\n");
        ++selected;
    }
    if (selected == 0) {
        clipboard->clear();
        return;
    }
    clipboard->setText(text);
}

void CNoxlogView::UpdateTitle() { emit titleChanged(QString::fromStdString(texts_.text(kTextTitle)) + " - " + fileName()); }

// Needs a chosen log and connected listeners, since title and monitor state are announced here.
// The timer runs from now on even without monitoring; OnTimer() ignores those ticks.
void CNoxlogView::OnInitialUpdate() {
    LoadLogFile();
    LoadPage(false);
    timer_.start();
    UpdateTitle();
    emit monitorChanged(m_bMonitor);
    emit stateChanged();
}

// Cancelling or picking the current log changes nothing, not even by reading it again. Another log
// starts from fresh state, so page size and interval return to their defaults.
void CNoxlogView::OnFileOpen() {
    int index = m_nLogIndex;
    if (!dialogs_.openLog(index)) return;
    if (m_nLogIndex == -1) {
        // The choice at start-up: the initial update reads it.
        m_nLogIndex = index;
        return;
    }
    if (index == m_nLogIndex) return;
    ResetState();
    m_nLogIndex = index;
    LoadLogFile();
    LoadPage(false);
    timer_.start();
    ShowLineCaret();
    UpdateTitle();
    emit stateChanged();
}

void CNoxlogView::OnNextPage() {
    // Selection marks are positions on the page, so they must go before other records take those
    // places.
    ClearSelection(true);
    if (m_nPageStart + m_nPerPage >= nox::ringfile::kSlots) return;
    m_nPageStart += m_nPerPage;
    LoadPage(true);
}

void CNoxlogView::OnPrevPage() {
    ClearSelection(true);
    if (m_nPageStart <= 0) return;
    m_nPageStart = std::max(0, m_nPageStart - m_nPerPage);
    LoadPage(true);
}

// A new interval counts from the next tick. A new page size goes back to the first page, which
// keeps page starts at multiples of the size.
void CNoxlogView::OnPageSetting() {
    ClearSelection(true);
    int interval = m_nInterval;
    int perPage = m_nPerPage;
    if (!dialogs_.pageSetting(interval, perPage)) return;
    m_nInterval = interval;
    if (perPage != m_nPerPage) {
        m_nPageStart = 0;
        m_nPerPage = perPage;
        LoadPage(true);
    }
}

void CNoxlogView::OnJump() {
    ClearSelection(true);
    if (m_nRecordCount == 0) return;
    int result = 0;
    // The dialog's result is already a position on the page, counted from 1.
    if (dialogs_.jump(m_nPageStart, m_nPerPage, result)) GoToLine(result - 1, 0);
}

void CNoxlogView::OnClear() {
    ClearSelection(true);
    const int32_t answer = prompt_.show(texts_.text(kTextConfirmClear), "",
                                        foundation::kPromptOkCancel | foundation::kPromptWarning |
                                            foundation::kPromptDefault2);
    if (answer != foundation::kResultOk) return;
    const int rc = doc_.ClearLogFile(logFileName(m_nLogIndex));
    // A failed clear is reported, yet the log is read again all the same, so the page shows what
    // the read delivers.
    if (rc != 0) showResult(rc);
    m_nPageStart = 0;
    LoadLogFile();
    LoadPage(true);
    m_nCaretLine = 0;
    // LoadPage(true) has just shown the caret, so hiding it must come after.
    HideCaret();
}

// Stays on the same page and reloads it whether or not the file changed.
void CNoxlogView::OnUpdateLog() {
    ClearSelection(true);
    LoadLogFile();
    LoadPage(false);
}

// Switching on returns to the first page. m_bMonitor is set before LoadPage() so that the caret is
// not shown again on the way.
void CNoxlogView::OnMonitor() {
    ClearSelection(true);
    m_bMonitor = !m_bMonitor;
    m_nCaretLine = 0;
    if (m_bMonitor) {
        m_nPageStart = 0;
        LoadPage(true);
    }
    viewport()->update();
    emit monitorChanged(m_bMonitor);
    // The next tick reads the file.
    m_nTick = m_nInterval;
    if (m_bMonitor)
        HideCaret();
    else
        ShowLineCaret();
    emit stateChanged();
}

// runModal() returns when the dialog is done; until then the dialog calls OnFindNext() through the
// callback. g_pFindDlg is valid only for that time and is cleared before the dialog is destroyed.
void CNoxlogView::OnEditFind() {
    if (g_pFindDlg) return;
    ClearSelection(true);
    ResetFind();
    std::unique_ptr<FindDialog> dialog = dialogs_.createFind([this] { OnFindNext(); });
    g_pFindDlg = dialog.get();
    dialog->runModal();
    g_pFindDlg = nullptr;
    dialog.reset();
    ResetFind();
    viewport()->update();
}

void CNoxlogView::OnFindNext() {
    // A Find Next queued just before the dialog closed finds no dialog any more.
    if (!g_pFindDlg) return;
    // The reset also empties the key, so it has to come before the key is taken from the dialog.
    if (g_pFindDlg->m_bNewSearch) ResetFind();
    m_strFindKey = QString::fromStdString(g_pFindDlg->m_strKey);
    if (m_strFindKey.isEmpty()) return;

    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    int found = -1;
    int column = 0;
    // Searches the loaded page only, in the record text without its number. Just the first record
    // starts at m_nFindPos; the following ones start at column 0.
    for (int p = m_nFindRecord; p < m_nRecordCount; ++p) {
        const int from = p == m_nFindRecord ? m_nFindPos : 0;
        const int m = pageLines_[p].indexOf(m_strFindKey, from, Qt::CaseSensitive);
        if (m >= 0) {
            found = p;
            column = m;
            break;
        }
    }
    QGuiApplication::restoreOverrideCursor();

    if (found < 0) {
        HideCaret();
        ResetFind();
        viewport()->update();
        prompt_.show(texts_.text(kTextSearchDone), "", foundation::kPromptOk | kPromptInformation);
        // The dialog may have gone while the message was open, hence the second check.
        if (g_pFindDlg) g_pFindDlg->selectKeyWord();
        return;
    }
    m_nFindRecord = found;
    m_nMatchColumn = column;
    const int w = textWidth(prefixOf(m_nPageStart + found + 1) + pageLines_[found].left(column));
    const int cw = m_sizeChar.width();
    int x = 0;
    // Scrolls sideways only if the text before the match is wider than the window, leaving one
    // character of context. With a window of 800, cells of 7 and 1000 pixels before the match, x
    // is 993.
    if (w > viewport()->width()) x = w < cw ? w : w - cw;
    repaintLine(m_nCaretIndex);
    GoToLine(found, x);
    // The next search goes on behind this match: a 3-letter key found at column 4 continues at
    // column 7, so matches never overlap.
    m_nFindPos = m_nMatchColumn + static_cast<int>(m_strFindKey.size());
}

void CNoxlogView::OnFilePrint() {
    ClearSelection(true);
    bool all = m_bPrintAll;
    // Cancel prints nothing and keeps the last choice.
    if (!dialogs_.printRange(all)) return;
    m_bPrintAll = all;
    // Straight to the default printer, without the system's print dialog.
    std::unique_ptr<QPrinter> printer = printers_->defaultPrinter();
    if (!printer) {
        prompt_.show(texts_.text(kTextNoPrinter), "", foundation::kPromptOk | foundation::kPromptWarning);
        return;
    }
    std::vector<std::string> records;
    int first = 1;
    if (m_bPrintAll) {
        const int count = doc_.GetAllRecords();
        records.assign(doc_.m_listAll.begin(), doc_.m_listAll.begin() + count);
    } else {
        records.assign(doc_.m_listPage.begin(), doc_.m_listPage.begin() + m_nRecordCount);
        // Printed numbers match those on screen: a page starting at 200 begins with 201.
        first = m_nPageStart + 1;
    }
    const print::PrintResult result = print::LogPrinter::print(*printer, records, first);
    if (result.tooSmall)
        prompt_.show(texts_.text(kTextAreaTooSmall), "", foundation::kPromptOk | foundation::kPromptWarning);
    // The records were copied above, so the document's full list can be dropped.
    if (m_bPrintAll) doc_.m_listAll.clear();
}

// Monitoring leaves only page setting and the monitor switch among the listed commands. Copy
// depends on records, not on a selection.
bool CNoxlogView::commandEnabled(int command) const {
    const bool records = m_nRecordCount > 0;
    switch (command) {
    case kCmdPrint:
    case kCmdCopy:
    case kCmdFind:
    case kCmdJump: return records && !m_bMonitor;
    case kCmdOpen:
    case kCmdNextPage:
    case kCmdPrevPage:
    case kCmdClear:
    case kCmdUpdate: return !m_bMonitor;
    case kCmdPageSetting:
    case kCmdMonitor: return true;
    default: return true;
    }
}

bool CNoxlogView::arrowOrButtonHeld() const {
    return !heldKeys_.empty() || (QGuiApplication::mouseButtons() & Qt::LeftButton);
}

// Counts ticks up to m_nInterval and then reads. While a key or button is held the count is kept,
// so the read is tried again at the next tick. Only a changed log reloads the page; the count
// restarts even after a failed read.
void CNoxlogView::OnTimer() {
    if (!isVisible() || !m_bMonitor) return;
    ++m_nTick;
    if (m_nTick < m_nInterval) return;
    // A user scrolling or dragging keeps the page still: the read waits for the next tick.
    if (arrowOrButtonHeld()) return;
    if (readLog(true)) LoadPage(false);
    m_nTick = 0;
}

// Qt calls this before the bar's value changes, so m_nTopLine is still the old one. The arrow
// steps shift the caret's row against the scrolling to keep its record: top 10 and row 5 become
// top 11 and row 4, both position 15.
void CNoxlogView::onVScrollAction(int action) {
    QScrollBar* v = verticalScrollBar();
    const int visible = GetVisibleLines();
    switch (action) {
    case QAbstractSlider::SliderSingleStepAdd:
        if (m_nRecordCount == 0 || m_nCaretIndex >= m_nRecordCount - 1) {
            v->setSliderPosition(v->value());  // ignored on the last record
            return;
        }
        // With the last line already in view the bar won't move, so the row must stay too.
        if (m_nTopLine + visible < m_nRecordCount) --m_nCaretLine;
        break;
    case QAbstractSlider::SliderSingleStepSub:
        if (m_nTopLine > 0) ++m_nCaretLine;
        break;
    case QAbstractSlider::SliderMove: {
        const int top = m_nTopLine;  // as it was before the move
        // Dragging pulls a caret that is out of view to the nearest visible row: with top 50 and
        // the caret at 10, it goes to row 0.
        if (top >= m_nCaretIndex)
            m_nCaretLine = 0;
        else if (top + visible - 1 < m_nCaretIndex)
            m_nCaretLine = visible - 1;
        else
            m_nCaretLine = m_nCaretIndex - top;
        UpdateCaret();
        break;
    }
    default: break;
    }
}

void CNoxlogView::paintEvent(QPaintEvent* event) {
    QPainter p(viewport());
    p.setFont(font_);
    const QPalette& pal = palette();
    const QFontMetrics fm(font_, viewport());
    const int lh = m_sizeChar.height();
    if (m_nRecordCount > 0 && lh > 0) {
        // Only the lines inside the exposed rectangle.
        const QRect clip = event->rect();
        const int first = std::max(0, clip.top() / lh);
        // One spare row covers lines cut by the rectangle's edges: with 15-pixel lines, top 50 and
        // height 30 give rows 3 to 6, of which 3 to 5 are touched.
        const int last = first + clip.height() / lh + 1;
        for (int row = first; row <= last; ++row) {
            const int pos = m_nTopLine + row;
            if (pos >= m_nRecordCount) break;
            const QString line = lineText(pos);
            const int y = row * lh;
            if (pos < kMaxPerPage && m_abSelected[pos]) {
                p.fillRect(QRect(m_nScrollX, y, fm.horizontalAdvance(line), lh), pal.color(QPalette::Text));
                p.setPen(pal.color(QPalette::Base));
            } else {
                p.setPen(pal.color(QPalette::Text));
            }
            p.drawText(m_nScrollX, y + fm.ascent(), line);
        }
    }
    if (m_bMonitor || lh <= 0) return;
    if (caretShown_ && hasFocus())
        p.fillRect(QRect(0, (m_nCaretLine + 1) * lh - 1, m_sizeTotal.width(), 1), pal.color(QPalette::Text));
    // GoToLine() has put the caret on the record found, so the key is redrawn at the caret's row,
    // behind the number and the text before the match.
    if (!m_strFindKey.isEmpty() && m_nCaretIndex >= 0 && m_nCaretIndex < m_nRecordCount) {
        const QString head = prefixOf(m_nPageStart + m_nCaretIndex + 1) + pageLines_[m_nCaretIndex].left(m_nMatchColumn);
        const QRect box(m_nScrollX + fm.horizontalAdvance(head), m_nCaretLine * lh, fm.horizontalAdvance(m_strFindKey),
                        lh);
        p.fillRect(box, pal.color(QPalette::Button));
        p.setPen(pal.color(QPalette::Text));
        p.drawText(box.left(), box.top() + fm.ascent(), m_strFindKey);
    }
}

void CNoxlogView::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    // Repeats are skipped here and on release, so a key counts as held until it is really let go;
    // OnTimer() waits for that.
    if (isArrow(key) && !event->isAutoRepeat()) heldKeys_.insert(key);
    const int visible = GetVisibleLines();
    const int cw = m_sizeChar.width();
    QScrollBar* h = horizontalScrollBar();
    switch (key) {
    case Qt::Key_Escape:
        if (!m_bMonitor) ClearSelection(true);
        break;
    case Qt::Key_Up:
    case Qt::Key_Down: {
        const int d = key == Qt::Key_Up ? -1 : 1;
        if (m_bMonitor) {
            if (d < 0 && m_nTopLine > 0)
                scrollTo(h->value(), m_nTopLine - 1);
            else if (d > 0 && m_nTopLine < m_nRecordCount - visible)
                scrollTo(h->value(), m_nTopLine + 1);
        } else if ((event->modifiers() & Qt::ShiftModifier) && m_nRecordCount > 0) {
            // Must come before MoveCaret(), as the selection starts from the caret's old position.
            selectionStep(d);
            MoveCaret(key);
        } else {
            ClearSelection(false);
            MoveCaret(key);
        }
        break;
    }
    case Qt::Key_PageUp: GoToLine(m_nTopLine - visible, 0); break;
    case Qt::Key_PageDown: GoToLine(m_nTopLine + visible, 0); break;
    case Qt::Key_Home: scrollTo(0, m_nTopLine); break;
    // For a window wider than the text the value is negative, and the bar makes it 0.
    case Qt::Key_End: scrollTo(m_sizeTotal.width() - viewport()->width(), m_nTopLine); break;
    case Qt::Key_Left: scrollTo(h->value() - 2 * cw, m_nTopLine); break;
    case Qt::Key_Right: scrollTo(h->value() + 2 * cw, m_nTopLine); break;
    // Goes to QWidget directly, so the scroll area's own key handling is passed over.
    default: QWidget::keyPressEvent(event); return;
    }
    event->accept();
}

void CNoxlogView::keyReleaseEvent(QKeyEvent* event) {
    if (!event->isAutoRepeat()) heldKeys_.erase(event->key());
    QWidget::keyReleaseEvent(event);
}

// The number of visible rows may have changed, so the caret goes to the top row, which is in view
// at any height.
void CNoxlogView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
    m_nCaretLine = 0;
    UpdateCaret();
    viewport()->update();
}

void CNoxlogView::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    if (!m_bMonitor) ShowLineCaret();
}

void CNoxlogView::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    // Keys released elsewhere never reach the view.
    heldKeys_.clear();
    HideCaret();
}

}  // namespace qel::noxlog::ui
