/*
 * Shows the finished transfer's result lines in a flat list and their counts in a small grid.
 * FrmResultViewCore supplies the captions, rows, counts and positions; this class makes the
 * widgets, wraps them as layout items for the core and copies the texts in. The constructor does
 * all of it in a fixed order: widgets, captions and layout, columns, rows, counts, place. Later
 * resizes and moves go back to the core with the same items. The view closes by accept() alone,
 * reached from the OK button or from reject().
 */
#include "comm/ui/frmresultview.h"

#include "comm/ui/plaintext.h"

#include "foundation/maincontext.h"
#include "foundation/ncprog.h"
#include "foundation/ui/ncprogui.h"
#include "foundation/ui/textfit.h"

#include <QFrame>
#include <QGuiApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

#include <algorithm>
#include <cmath>

namespace qel::comm::ui {

using foundation::ui::plainLabel;
using foundation::ui::QtLayoutItem;

FrmResultView::FrmResultView(foundation::MainContext& ctx, foundation::SessionState& state,
                             MainWindowServices& main, QWidget* owner)
    : CoreDialog(owner), ctx_(ctx), state_(state), main_(main), core_(ctx, state, main) {
    setObjectName("frmResultView");
    // While the view is open the pointer is the normal arrow, whatever the transfer set.
    QGuiApplication::setOverrideCursor(Qt::ArrowCursor);
    // Override cursors form a stack, so this one push needs exactly one pop. The destructor makes
    // it, and the pointer the transfer had set beneath comes back.
    cursorPushed_ = true;

    cmdOK = new QPushButton(this);
    cmdOK->setObjectName("cmdOK");
    cmdOK->setDefault(true);
    connect(cmdOK, &QPushButton::clicked, this, [this] {
        // Set before accept(), so that the value is already right for whatever runs as the dialog
        // ends.
        pushButton_ = 1;
        accept();
    });
    lblFirst = plainLabel(this, "lblFirst");
    lblSecond = new foundation::ui::PathLabel(this, "lblSecond");
    lvwSource = new QTreeWidget(this);
    lvwSource->setObjectName("lvwSource");
    lvwSource->setRootIsDecorated(false);
    // The tree takes one row's height for all and need not measure each line of a long result.
    // This holds only while the rows are equally high.
    lvwSource->setUniformRowHeights(true);
    fraAmount = new QFrame(this);
    fraAmount->setObjectName("fraAmount");
    // The index has two meanings: in lblRes it counts the grid's rows, in the other four arrays
    // its columns. So lblRes[2] heads a row and stays visible, while lblObject[2] heads the column
    // that Setup_Screen hides.
    for (int i = 0; i < 3; ++i) {
        const QString n = QString::number(i);
        lblRes[i] = plainLabel(fraAmount, "lblRes_" + n);
        lblResOK[i] = plainLabel(fraAmount, "lblResOK_" + n);
        lblResNG[i] = plainLabel(fraAmount, "lblResNG_" + n);
        lblResPass[i] = plainLabel(fraAmount, "lblResPass_" + n);
        lblObject[i] = plainLabel(fraAmount, "lblObject_" + n);
    }

    Setup_Screen();
    // Must come before the rows are added, because it clears the list.
    Set_ListColumns();
    std::vector<ResultRow> rows;
    // One pass of the core yields both the rows and counts_, so Show_Counts has to wait until
    // after it.
    core_.Add_ResultList_ListView4(rows, counts_);
    for (const ResultRow& r : rows) {
        // Given the tree as parent, the item appends itself as the last row and belongs to the
        // tree.
        auto* item = new QTreeWidgetItem(lvwSource);
        item->setText(0, qs(r.name));
        // A key without an icon gives null, and the row then shows its text alone.
        if (const QIcon* icon = main_.smallIcon(r.iconKey)) item->setIcon(0, *icon);
        item->setText(1, qs(r.type));
        item->setText(2, qs(r.process));
        item->setText(3, qs(r.result));
        item->setText(4, qs(r.message));
    }
    Show_Counts();
    lvwSource->clearSelection();
    // Clearing the selection leaves the current item in place, so that is taken away too and the
    // view opens with no row marked.
    lvwSource->setCurrentItem(nullptr);
    placeOverOwner();
}

FrmResultView::~FrmResultView() {
    if (cursorPushed_) QGuiApplication::restoreOverrideCursor();
}

void FrmResultView::Setup_Screen() {
    const ResultViewCaptions c = core_.Set_Captions();
    setWindowTitle(qs(c.title));
    lblFirst->setText(qs(c.first));
    // The caption part is empty: the whole text is the folder, given both as the shown text and as
    // the full path.
    lblSecond->setCaptionAndPath({}, qs(c.second), qs(c.second));
    cmdOK->setText(qs(c.ok));
    for (int i = 0; i < 3; ++i) {
        lblRes[i]->setText(qs(c.rows[static_cast<std::size_t>(i)]));
        lblObject[i]->setText(qs(c.objects[static_cast<std::size_t>(i)]));
    }
    Set_CountColors();

    // Makes the layout item of a widget, keeps it in owned_ and gives back a plain pointer for
    // items_. When the vector grows only the unique_ptrs move, not the items, so pointers handed
    // out earlier stay good for as long as the view lives.
    const auto own = [this](QWidget* w) {
        owned_.push_back(std::make_unique<QtLayoutItem>(w));
        return owned_.back().get();
    };
    items_.form = own(this);
    items_.lblFirst = own(lblFirst);
    items_.lblSecond = own(lblSecond);
    items_.lvwSource = own(lvwSource);
    items_.fraAmount = own(fraAmount);
    items_.cmdOK = own(cmdOK);
    for (int i = 0; i < 3; ++i) {
        items_.lblRes[i] = own(lblRes[i]);
        items_.lblResOK[i] = own(lblResOK[i]);
        items_.lblResNG[i] = own(lblResNG[i]);
        items_.lblResPass[i] = own(lblResPass[i]);
        items_.lblObject[i] = own(lblObject[i]);
    }
    // Needs all of items_ filled. The fitting of texts below starts from the positions set here.
    core_.Arrange_Controls(items_);
    // The grid's rows are as high as its digits; a label whose text is taller (a Japanese one)
    // grows about its middle into the gap between the rows, and the frame holds it.
    fraAmount->resize(fraAmount->size() + foundation::ui::fitTexts(fraAmount));
    // The list-file column is never filled.
    for (QLabel* l : {lblResOK[2], lblResNG[2], lblResPass[2], lblObject[2]}) l->setVisible(false);
    foundation::ui::autoSizeLabel(lblFirst);
    foundation::ui::autoSizeLabel(lblSecond);
    // Taken before the label is first shortened. Without this full width, a dialog made wider
    // later could not give the folder its room back.
    folderWidth_ = lblSecond->width();
    fitFolderLabel();
    lvwSource->setVisible(true);
    fraAmount->setFrameShape(QFrame::NoFrame);
    // The arranged size is the smallest; the user can only enlarge the view.
    setMinimumSize(size());
    markLaidOut();
}

void FrmResultView::Set_CountColors() {
    for (int i = 0; i < 3; ++i)
        for (QLabel* cell : {lblResOK[i], lblResNG[i], lblResPass[i]}) {
            cell->setFrameStyle(QFrame::Box | QFrame::Plain);
            cell->setLineWidth(1);
            cell->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            // Without this a label paints no background and the grey set below would not show.
            cell->setAutoFillBackground(true);
            QPalette p = cell->palette();
            p.setColor(QPalette::Window, QColor(224, 224, 224));
            cell->setPalette(p);
        }
}

void FrmResultView::Set_ListColumns() {
    lvwSource->clear();
    const ResultViewCaptions c = core_.Set_Captions();
    lvwSource->setColumnCount(static_cast<int>(c.columns.size()));
    QStringList headers;
    for (const std::string& h : c.columns) headers << qs(h);
    lvwSource->setHeaderLabels(headers);
    // Column widths are given as multiples of the width of a W, so they follow the dialog's font:
    // a factor of 10 with a W 120 wide makes 1200, which pixelsX turns into pixels.
    const double w = QtLayoutItem(this).measure("W").width;
    for (std::size_t i = 0; i < kResultColumnWidths.size(); ++i)
        lvwSource->setColumnWidth(static_cast<int>(i),
                                  foundation::ui::pixelsX(this, kResultColumnWidths[i] * w));
}

// Fills the third column as well, though its cells are hidden.
void FrmResultView::Show_Counts() {
    for (int i = 0; i < 3; ++i) {
        const std::size_t k = static_cast<std::size_t>(i);
        lblResOK[i]->setText(QString::number(counts_.ok[k]));
        lblResNG[i]->setText(QString::number(counts_.ng[k]));
        lblResPass[i]->setText(QString::number(counts_.pass[k]));
    }
}

void FrmResultView::placeOverOwner() {
    QWidget* owner = main_.ownerWindow();
    if (!owner) return;
    foundation::ui::modNcProg_PlaceFormNearOwner(this, owner);
    const TwipsRect m = main_.geometryTwips();
    const double tx = foundation::ui::twipsPerPixelX(this), ty = foundation::ui::twipsPerPixelY(this);
    const QRect frame = frameGeometry();
    // Centres in twips and converts to pixels at the end. With the main window at 1000 and 9000
    // wide, a frame of 400 pixels at 15 twips is 6000 wide, so left is 1000 + 3000 / 2 = 2500, or
    // pixel 167. A dialog larger than the main window juts out equally on both sides.
    const double left = m.left + (m.width - frame.width() * tx) / 2;
    const double top = m.top + (m.height - frame.height() * ty) / 2;
    move(static_cast<int>(std::lround(left / tx)), static_cast<int>(std::lround(top / ty)));
}

// Esc and the window's close do nothing: OK closes the view. A reject comes only from the
// program's orderly close (a stop signal): it closes the view as OK does.
void FrmResultView::reject() {
    pushButton_ = 1;
    accept();
}

void FrmResultView::keyPressEvent(QKeyEvent* event) {
    // Left to QDialog, Esc would call reject(), which closes this view. Other keys go on, so Enter
    // still presses the default button.
    if (event->matches(QKeySequence::Cancel)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// An ignored close event leaves the window open.
void FrmResultView::closeEvent(QCloseEvent* event) { event->ignore(); }

void FrmResultView::resized() {
    core_.Form_Resize(items_, isVisible());
    // Comes after the core's layout, because the fit reads the label's position and the dialog's
    // new width.
    fitFolderLabel();
}

// The folder reaches no further than the dialog's width less its margin on either side: a
// longer one is shortened there rather than cut at the dialog's edge.
void FrmResultView::fitFolderLabel() {
    // With the label at x 12 and a folder 620 wide, a dialog of 500 allows 500 - 24 = 476, and one
    // of 700 shows all 620. The lower bound of 1 keeps the width positive in a very narrow dialog.
    lblSecond->resize(std::max(1, std::min(folderWidth_, width() - 2 * lblSecond->x())),
                      lblSecond->height());
}

void FrmResultView::moved() { core_.Form_Moved(items_); }

}  // namespace qel::comm::ui
