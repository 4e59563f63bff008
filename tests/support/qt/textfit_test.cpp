// The fit check finds each fault of a form's layout in a small form of rows, and none in the
// same form laid out cleanly.
#include "qttestsupport/textfit.h"
#include "qttestsupport/uiapp.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Two label rows with text boxes and a drop-down in line, and a button, as a form places them.
struct RowsForm {
    // Parent of all the widgets below and so their owner: the plain pointers are valid as long as
    // this member lives.
    QWidget form;
    QLabel* name;
    QLineEdit* nameBox;
    QLabel* address;
    QLineEdit* addressBox;
    QLabel* kind;
    QComboBox* kindBox;
    QPushButton* ok;

    RowsForm() {
        form.setObjectName("form");
        name = label("lblName", "&Name:");
        address = label("lblAddress", "Address:");
        kind = label("lblKind", "Kind:");
        nameBox = box<QLineEdit>("txtName");
        addressBox = box<QLineEdit>("txtAddress");
        kindBox = box<QComboBox>("cmbKind");
        kindBox->addItem("Program");
        // Only this label gets a buddy. The other two have to be matched to their boxes by
        // position, so the cases can spoil a row of either sort.
        name->setBuddy(nameBox);
        ok = new QPushButton("OK", &form);
        ok->setObjectName("cmdOK");
        // The boxes share one left edge, 8 px after the width the address label asks for; the gap
        // case below expects at least 6.
        const int boxLeft = 10 + address->sizeHint().width() + 8;
        int top = 10;
        for (auto [l, b] :
             {std::pair<QLabel*, QWidget*>{name, nameBox}, {address, addressBox}, {kind, kindBox}}) {
            const int h = b->sizeHint().height();
            b->setGeometry(boxLeft, top, 160, h);
            // The label is as high as its box. QLabel centres its text vertically by default, so
            // label and box text stand on one middle line.
            l->setGeometry(10, top, l->sizeHint().width(), h);
            top += h + 6;
        }
        // top has moved past the last row by now, so the button stands below the drop-down with
        // the same 6 px gap as between rows.
        ok->setGeometry(boxLeft, top, ok->sizeHint().width(), ok->sizeHint().height());
        // 170 is the boxes' width of 160 and a right margin of 10.
        form.resize(boxLeft + 170, top + ok->height() + 10);
    }

    QLabel* label(const char* objectName, const char* text) {
        auto* l = new QLabel(text, &form);
        l->setObjectName(objectName);
        return l;
    }
    template <typename B>
    B* box(const char* objectName) {
        auto* b = new B(&form);
        b->setObjectName(objectName);
        return b;
    }
};

class LayoutCheckTest : public ::testing::Test, private qel::test::WithApp {
protected:
    void SetUp() override {
        // The cases measure in pixels of text, so without the fixed fonts the test is skipped,
        // with the reason given, rather than failed.
        if (const QString why = qel::test::useFixedFonts(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
    }
};

TEST_F(LayoutCheckTest, FindsEachFaultOfARowAndNoneInACleanForm) {
    struct Case {
        const char* what;
        // Changes one fresh, clean form so that it shows the fault.
        std::function<void(RowsForm&)> spoil;
        const char* fault;  // a part of the line expected, or none
    };
    // QRect::bottom() is the last row inside the rectangle, y + height - 1. In the first overlap
    // case a box at y 40 and 25 high ends at row 64; the drop-down moved to 64 shares that one row
    // over the full 160 px, hence "160x1".
    const Case cases[] = {
        {"clean", [](RowsForm&) {}, nullptr},
        {"boxes overlap by a pixel",
         [](RowsForm& f) { f.kindBox->move(f.kindBox->x(), f.addressBox->geometry().bottom()); },
         "txtAddress: overlaps form/cmbKind by 160x1 px"},
        {"a label touches its box (no buddy: the box right of it)",
         [](RowsForm& f) {
             // The label is cut to its text's width and the box put one pixel after that. With x
             // 10 and a text 50 px wide, end is 60 and the box starts at 61, leaving only pixel 60
             // free.
             const int end = f.address->x() + f.address->fontMetrics().horizontalAdvance("Address:");
             f.address->resize(end - f.address->x(), f.address->height());
             f.addressBox->move(end + 1, f.addressBox->y());
         },
         "form/lblAddress: \"Address:\" is 1 px from form/txtAddress, needs 6"},
        {"a label touches its buddy",
         [](RowsForm& f) { f.name->move(f.nameBox->x() - f.name->width() - 2, f.name->y()); },
         "form/lblName: \"&Name:\" is 2 px from form/txtName"},
        {"a text box as high as its text",
         [](RowsForm& f) {
             f.nameBox->resize(f.nameBox->width(), f.nameBox->fontMetrics().height());
             // The label shrinks with its box, so their middles stay together and the height is
             // what is wrong in this row.
             f.name->resize(f.name->width(), f.nameBox->height());
         },
         "form/txtName: "},
        {"a drop-down as high as its text",
         [](RowsForm& f) {
             f.kindBox->resize(f.kindBox->width(), f.kindBox->fontMetrics().height());
             f.kind->resize(f.kind->width(), f.kindBox->height());
         },
         "form/cmbKind: "},
        {"a label at its box's top, not its middle",
         [](RowsForm& f) { f.kind->resize(f.kind->width(), f.kind->sizeHint().height()); },
         "form/lblKind: \"Kind:\" stands "},
        {"a box 5 px out of line with the rows above",
         [](RowsForm& f) { f.addressBox->move(f.addressBox->x() + 5, f.addressBox->y()); },
         "form/txtAddress: is 5 px out of line with form/txtName"},
        {"a button's caption fills it",
         [](RowsForm& f) {
             // The narrowest button whose bevel still holds the caption.
             const int text = f.ok->fontMetrics().size(Qt::TextShowMnemonic, "OK").width();
             // Widens from the bare text width until the style's contents rectangle just holds the
             // text, which leaves no margin over. The bevel's width depends on the style, so it is
             // searched for, not written down; 200 only ends the search.
             for (int w = text; w < 200; ++w) {
                 f.ok->resize(w, f.ok->height());
                 QStyleOptionButton opt;
                 // Takes the button's present rectangle, so it has to come after the resize in
                 // each round.
                 opt.initFrom(f.ok);
                 opt.text = f.ok->text();
                 if (f.ok->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, f.ok).width() >=
                     text)
                     break;
             }
         },
         "form/cmdOK: \"OK\" keeps 0 px of margin"},
        {"a label in a bar that reaches past the band it lies in",
         [](RowsForm& f) {
             auto* band = new QFrame(&f.form);
             band->setObjectName("band");
             band->setGeometry(0, f.form.height() - 30, 100, 30);
             auto* bar = new QFrame(band);
             bar->setObjectName("bar");
             // The bar starts 40 px into a band 100 px wide, so the band shows only the bar's
             // first 60 px.
             bar->setGeometry(40, 0, 100, 30);
             auto* l = new QLabel("//CNC_MEM/USER/PATH1/", bar);
             l->setObjectName("lblPath");
             l->setGeometry(0, 0, l->sizeHint().width(), 30);
             // The bar is made as wide as its label, so it is not the bar that cuts the text but
             // the band around it.
             bar->resize(l->width(), 30);
         },
         "form/band/bar/lblPath: \"//CNC_MEM/USER/PATH1/\" is cut at the edge of form/band"},
    };
    for (const Case& c : cases) {
        // A new form for each case, so one case's damage does not reach the next.
        RowsForm f;
        c.spoil(f);
        const QStringList faults = qel::test::shownTextFitFaults(&f.form);
        const std::string all = faults.join('\n').toStdString();
        if (!c.fault) {
            EXPECT_TRUE(faults.isEmpty()) << c.what << ":\n" << all;
            continue;
        }
        // Only the expected part has to be there. Spoiling one thing may bring other faults with
        // it, such as a moved box that is also out of line, and those are allowed.
        EXPECT_NE(all.find(c.fault), std::string::npos) << c.what << ", found:\n" << all;
    }
}

// A control on the top edge of a frame without a title stands as its title; a label above its
// box names nothing beside it; a frame's own children are checked in it.
TEST_F(LayoutCheckTest, LeavesDesignedPlacesAlone) {
    QWidget form;
    auto* frame = new QFrame(&form);
    frame->setGeometry(10, 20, 200, 80);
    auto* title = new QLabel("Options", &form);
    // Rows 12 to 27, across the frame's top edge at 20.
    title->setGeometry(20, 12, title->sizeHint().width(), 16);
    auto* above = new QLabel("File name:", &form);
    auto* box = new QLineEdit(&form);
    above->setGeometry(10, 110, above->sizeHint().width(), above->sizeHint().height());
    // Only 2 px below the label and at the same left edge: closer than a label may stand beside
    // its box, yet no fault for one above it.
    box->setGeometry(10, 110 + above->height() + 2, 150, box->sizeHint().height());
    form.resize(220, box->geometry().bottom() + 10);
    const QStringList faults = qel::test::shownTextFitFaults(&form);
    // Checked before the overlapping boxes are added, as the form must be without faults up to
    // here.
    EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();

    auto* inside = new QLineEdit(frame);
    auto* other = new QLineEdit(frame);
    inside->setGeometry(10, 10, 100, inside->sizeHint().height());
    // Inside the frame the boxes cover x 10 to 109 and 50 to 149, so they share 60 px of width.
    other->setGeometry(50, 12, 100, other->sizeHint().height());
    // Qt does not show a child added to a parent that is already visible, so both are shown
    // explicitly.
    inside->show();
    other->show();
    const QString found = qel::test::shownTextFitFaults(&form).join('\n');
    EXPECT_TRUE(found.contains("overlaps")) << found.toStdString();
}

}  // namespace
