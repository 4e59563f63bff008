/*
 * Builds the viewer's dialogs from child controls placed by hand, and runs them for the view. The
 * base constructor chooses and measures the font first, because the derived constructors place
 * their controls by those metrics. Apart from Find, a dialog is made, given its in-values and run
 * with exec(); its first show copies the members into the controls, and OK copies the controls
 * back before accept(). The QtLogDialogs methods pass results on only after an accepted exec(), so
 * a cancel leaves the caller's variables as they were. Find instead stays open and reports each
 * search through a callback.
 */
#include "noxlog/ui/dialogs.h"

#include "noxlog/dialogvalues.h"
#include "noxlog/logfiles.h"

#include "foundation/ui/textfit.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QSpinBox>

namespace qel::noxlog::ui {
namespace {

constexpr int32_t kPromptInformation = 64;

QString qs(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

NoxDialog::NoxDialog(foundation::PromptService& prompt, const LogTexts& texts, const std::string& caption, int width,
                     int height, QWidget* parent)
    : QDialog(parent), prompt_(prompt), texts_(texts) {
    // The dialogs' fonts: 8 points in English, 9 in Japanese.
    QFont font = QApplication::font();
    font.setPointSize(texts.language() == 1041 ? 9 : 8);
    setFont(font);
    const QFontMetrics fm(font);
    // Both metrics are kept at 1 or more, so units() never shrinks every rectangle to nothing.
    // They must be set before setFixedSize below, which already converts through units().
    charWidth_ = std::max(1, fm.averageCharWidth());
    charHeight_ = std::max(1, fm.height());
    setWindowTitle(qs(texts.text(caption)));
    setFixedSize(units(0, 0, width, height).size());
}

// Adding half the divisor rounds to the nearest pixel: at a character width of 7, 50 units across
// give (350 + 2) / 4 = 88, for an exact 87.5. Position and size are rounded separately, so a right
// or bottom edge can differ by a pixel from the same edge converted in one step.
QRect NoxDialog::units(int x, int y, int w, int h) const {
    const auto across = [this](int u) { return (u * charWidth_ + 2) / 4; };
    const auto down = [this](int u) { return (u * charHeight_ + 4) / 8; };
    return QRect(across(x), down(y), across(w), down(h));
}

void NoxDialog::showEvent(QShowEvent* event) {
    if (!initialised_) {
        initialised_ = true;
        // This cannot run in the constructor: the derived override is not in place there, and
        // callers fill the members only after construction. Showing the same dialog again does not
        // refill its controls.
        OnInitDialog();
        // Texts longer than their dialog units widen their controls and the dialog.
        foundation::ui::fitFormTexts(this);
    }
    QDialog::showEvent(event);
}

QLabel* NoxDialog::addLabel(const std::string& textName, int x, int y, int w, int h) {
    auto* label = new QLabel(qs(texts_.text(textName)), this);
    // A label guesses the format by default, so a text that looks like markup would otherwise be
    // rendered as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setGeometry(units(x, y, w, h));
    return label;
}

QPushButton* NoxDialog::addButton(const std::string& textName, int x, int y, int w, int h, bool isDefault) {
    auto* button = new QPushButton(qs(texts_.text(textName)), this);
    button->setGeometry(units(x, y, w, h));
    // Enter always means the default button, wherever the focus is.
    button->setAutoDefault(false);
    button->setDefault(isDefault);
    return button;
}

// Only Cancel is connected here; each dialog connects ok_ itself after this call, as ok_ is null
// before it. The step of 17 units is the button height of 14 plus a gap of 3.
QPushButton* NoxDialog::addDefaultAndCancel(const std::string& defaultText, int x, int y) {
    ok_ = addButton(defaultText, x, y, 50, 14, true);
    QPushButton* cancel = addButton("Button.Cancel", x, y + 17, 50, 14, false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    return cancel;
}

QLineEdit* NoxDialog::addEdit(int x, int y, int w, int h) {
    auto* edit = new QLineEdit(this);
    edit->setGeometry(units(x, y, w, h));
    return edit;
}

void NoxDialog::message(int number, const std::vector<int>& values) {
    prompt_.show(texts_.format(number, values), "", foundation::kPromptOk | kPromptInformation);
}

// ---- Open ----

COpenLogDlg::COpenLogDlg(foundation::PromptService& prompt, const LogTexts& texts, QWidget* parent)
    : NoxDialog(prompt, texts, "Open.Caption", 147, 117, parent) {
    setObjectName("openLogDialog");
    addLabel("Open.Label", 7, 7, 44, 8);
    list_ = new QListWidget(this);
    list_->setGeometry(units(7, 16, 76, 94));
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    cancel_ = addDefaultAndCancel("Button.OK", 90, 16);
    connect(ok_, &QPushButton::clicked, this, &COpenLogDlg::OnOK);
}

void COpenLogDlg::OnInitDialog() {
    // Rows are added in index order, so a row number is the log index; OnOK relies on this, and
    // sorting the list would break it.
    for (int i = 0; i < kLogFileCount; ++i) list_->addItem(QString::fromLatin1(logFileName(i)));
    // An index outside the list, -1 included, preselects the first log.
    list_->setCurrentRow(m_nIndex >= 0 && m_nIndex < kLogFileCount ? m_nIndex : 0);
    // At start-up a log must be chosen.
    cancel_->setEnabled(m_nIndex != -1);
    list_->setFocus();
}

void COpenLogDlg::OnOK() {
    const QList<QListWidgetItem*> chosen = list_->selectedItems();
    // The selection can be empty although a row was preselected, since Ctrl+click deselects a row
    // even in single selection.
    if (chosen.isEmpty()) {
        message(kTextSelectLog);
        return;
    }
    m_nIndex = list_->row(chosen.front());
    accept();
}

// Disabling the Cancel button does not stop Esc or the close box, so the start-up rule has to be
// kept here too. OK is not affected, as accept() does not pass through reject().
void COpenLogDlg::reject() {
    // Cancel, Esc and the close box all end here.
    if (m_nIndex == -1) return;
    QDialog::reject();
}

// ---- Find ----

CFindDlg::CFindDlg(foundation::PromptService& prompt, const LogTexts& texts, QWidget* view,
                   std::function<void()> findNext)
    : NoxDialog(prompt, texts, "Find.Caption", 187, 45, view), m_pView(view), onFindNext_(std::move(findNext)) {
    setObjectName("findDialog");
    addLabel("Find.Label", 7, 7, 47, 8);
    box_ = addEdit(7, 21, 114, 14);
    addDefaultAndCancel("Find.Next", 130, 7);
    // textChanged does not fire for the initially empty box, so the button must start out disabled
    // by hand.
    ok_->setEnabled(false);
    connect(box_, &QLineEdit::textChanged, this, [this](const QString& text) { ok_->setEnabled(!text.isEmpty()); });
    connect(ok_, &QPushButton::clicked, this, &CFindDlg::OnFindNext);
}

// Find Next does not accept the dialog, so Cancel, Esc or the close box ends exec(). Its nested
// event loop delivers the queued searches meanwhile.
void CFindDlg::runModal() { exec(); }

void CFindDlg::OnFindNext() {
    if (box_->text().isEmpty()) return;
    takeKey(box_->text().toStdString());
    // The view searches from the event loop, as a posted message would be handled; a call
    // still queued when the dialog goes is dropped with it.
    QMetaObject::invokeMethod(this, [this] { onFindNext_(); }, Qt::QueuedConnection);
}

void CFindDlg::selectKeyWord() {
    activateWindow();
    box_->setFocus();
    box_->selectAll();
}

// ---- Jump ----

CJumpDlg::CJumpDlg(foundation::PromptService& prompt, const LogTexts& texts, QWidget* parent)
    : NoxDialog(prompt, texts, "Jump.Caption", 130, 45, parent) {
    setObjectName("jumpDialog");
    addLabel("Jump.Label", 7, 7, 62, 8);
    box_ = addEdit(7, 21, 49, 14);
    addDefaultAndCancel("Button.OK", 73, 7);
    connect(ok_, &QPushButton::clicked, this, &CJumpDlg::OnOK);
}

void CJumpDlg::OnInitDialog() {
    m_nResult = m_nPageStart + 1;
    box_->setText(QString::number(m_nResult));
    box_->selectAll();
    box_->setFocus();
}

// m_nResult first holds the typed number and becomes the position only once that is accepted.
// After a refusal it keeps the typed number, which jump() does not pass on unless a later OK
// succeeds.
void CJumpDlg::OnOK() {
    const std::string typed = box_->text().toStdString();
    m_nResult = readDecimal(typed);
    const std::optional<int> position = jumpPosition(typed, m_nPageStart, m_nPerPage);
    if (!position) {
        // With a page start of 200 and 200 records a page, the box names 201 to 400. The dialog
        // knows only the page size, so this is the range of a full page even if fewer records are
        // on it.
        message(kTextJumpRange, {m_nPageStart + 1, m_nPageStart + m_nPerPage});
        return;
    }
    m_nResult = *position;
    accept();
}

// ---- Print range ----

CPrintRangeDlg::CPrintRangeDlg(foundation::PromptService& prompt, const LogTexts& texts, QWidget* parent)
    : NoxDialog(prompt, texts, "Print.Caption", 135, 45, parent) {
    setObjectName("printRangeDialog");
    all_ = new QRadioButton(qs(texts.text("Print.All")), this);
    all_->setGeometry(units(7, 7, 24, 10));
    page_ = new QRadioButton(qs(texts.text("Print.Page")), this);
    page_->setGeometry(units(7, 21, 47, 10));
    addDefaultAndCancel("Button.OK", 78, 7);
    connect(ok_, &QPushButton::clicked, this, [this] {
        // Radio buttons with the same parent exclude each other, so reading one of the two is
        // enough.
        m_bAll = all_->isChecked();
        accept();
    });
}

void CPrintRangeDlg::OnInitDialog() {
    // "All" at every opening, whatever was chosen last.
    all_->setChecked(true);
    m_bAll = true;
}

// ---- Page setting ----

CPageSetDlg::CPageSetDlg(foundation::PromptService& prompt, const LogTexts& texts, QWidget* parent)
    : NoxDialog(prompt, texts, "Page.Caption", 165, 65, parent) {
    setObjectName("pageSetDialog");
    addLabel("Page.PerPage", 7, 7, 84, 8);
    box_ = addEdit(7, 21, 70, 14);
    addLabel("Page.Timer", 7, 45, 28, 8);
    // The number and its up-down control in one: stepped by the arrows, never typed into.
    spin_ = new QSpinBox(this);
    spin_->setGeometry(units(44, 42, 33, 16));
    spin_->setRange(1, 60);
    spin_->setAlignment(Qt::AlignCenter);
    // The spin box's accessor for its editor is protected, so the editor is looked up as a child.
    if (auto* text = spin_->findChild<QLineEdit*>()) text->setReadOnly(true);
    addLabel("Page.Seconds", 81, 45, 20, 8);
    addDefaultAndCancel("Button.OK", 108, 7);
    connect(ok_, &QPushButton::clicked, this, &CPageSetDlg::OnOK);
}

void CPageSetDlg::OnInitDialog() {
    box_->setText(QString::number(m_nPerPage));
    // The spin box clamps to its range: an interval of 0 shows as 1 and one of 90 as 60, and OK
    // then stores the clamped value.
    spin_->setValue(m_nInterval);
    box_->selectAll();
    box_->setFocus();
}

void CPageSetDlg::OnOK() {
    const std::optional<int> perPage = recordsPerPage(box_->text().toStdString());
    if (!perPage) {
        message(kTextPageRange);
        return;
    }
    // Both members are written only after the page size has passed, so a refused entry changes
    // neither.
    m_nPerPage = *perPage;
    m_nInterval = spin_->value();
    accept();
}

// ---- The view's form ----

bool QtLogDialogs::openLog(int& index) {
    // There is no parent, as the first call comes while the view is being constructed, before the
    // main window shows.
    COpenLogDlg dlg(prompt_, texts_, nullptr);
    dlg.m_nIndex = index;
    if (dlg.exec() != QDialog::Accepted) return false;
    index = dlg.m_nIndex;
    return true;
}

std::unique_ptr<FindDialog> QtLogDialogs::createFind(std::function<void()> findNext) {
    // The caller owns the dialog, yet the view is also its Qt parent and deletes the children it
    // still has. The returned pointer must therefore be released before the view is destroyed.
    return std::make_unique<CFindDlg>(prompt_, texts_, view_, std::move(findNext));
}

bool QtLogDialogs::jump(int pageStart, int perPage, int& result) {
    CJumpDlg dlg(prompt_, texts_, view_);
    dlg.m_nPageStart = pageStart;
    dlg.m_nPerPage = perPage;
    if (dlg.exec() != QDialog::Accepted) return false;
    result = dlg.m_nResult;
    return true;
}

bool QtLogDialogs::pageSetting(int& interval, int& perPage) {
    CPageSetDlg dlg(prompt_, texts_, view_);
    dlg.m_nInterval = interval;
    dlg.m_nPerPage = perPage;
    if (dlg.exec() != QDialog::Accepted) return false;
    interval = dlg.m_nInterval;
    perPage = dlg.m_nPerPage;
    return true;
}

bool QtLogDialogs::printRange(bool& all) {
    CPrintRangeDlg dlg(prompt_, texts_, nullptr);
    if (dlg.exec() != QDialog::Accepted) return false;
    all = dlg.m_bAll;
    return true;
}

}  // namespace qel::noxlog::ui
