/*
 * Lets the user change the program's options on three tabs and writes them to the session when OK
 * is pressed. Form_Load sets the captions, lays out the controls and fills them from the session;
 * until OK the changes live in the controls alone, so Cancel leaves the session as it was. OK
 * first runs Check_Options, which shows a message and keeps the dialog open on bad input, and then
 * Save_Options, which stores the whole set at once. Loading and clicking share Select_OptionButton
 * and Set_CheckOption, so dependent controls are greyed by the same rules in both cases.
 */
#include "fileops/ui/frmoption.h"

#include "fileops/ui/frmpath.h"

#include "comm/ui/plaintext.h"

#include "foundation/maincontext.h"
#include "foundation/ncservices.h"
#include "foundation/promptservice.h"
#include "foundation/ui/dialogframe.h"
#include "foundation/ui/ncprogui.h"
#include "foundation/ui/qtlayout.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QValidator>

namespace qel::fileops::ui {
namespace {

using comm::ui::qs;
using foundation::LayoutItem;
using foundation::ui::QtLayoutItem;
using foundation::ui::str;

// Numbers of texts fetched through FrmOption::text(), not positions or sizes.
constexpr int32_t kTextOption = 24;
constexpr int32_t kTextSelectEditor = 25;
constexpr int32_t kTextSelectViewer = 26;
constexpr int32_t kTextOK = 113;
constexpr int32_t kTextCancel = 114;
constexpr int32_t kTextBrowse = 121;
constexpr int32_t kTextProgramFilter = 181;

// Captions by control: (array, index) -> text number.
struct Caption {
    char kind;  // 'f' frame, 's' inner frame, 'c' check box, 'o' option button, 'l' label
    int index;
    int32_t text;
};
// Set_Captions walks this table, so a row must name a control that the constructor made: {'c', 22,
// 203} puts text 203 on chkOption 22. Option buttons 9 to 11 have no row because they copy the
// texts of 6 to 8.
constexpr Caption kCaptions[] = {
    {'f', 0, 182}, {'f', 1, 183}, {'f', 2, 184}, {'f', 3, 185}, {'f', 4, 200}, {'s', 2, 194}, {'s', 3, 205},
    {'s', 4, 206}, {'s', 5, 210}, {'c', 0, 186}, {'c', 1, 187}, {'c', 2, 193}, {'c', 3, 201}, {'c', 4, 202},
    {'c', 5, 204}, {'c', 22, 203}, {'o', 0, 191}, {'o', 1, 192}, {'o', 2, 189}, {'o', 3, 190}, {'o', 4, 195},
    {'o', 5, 196}, {'o', 6, 207}, {'o', 7, 208}, {'o', 8, 209}, {'o', 12, 211}, {'o', 13, 212}, {'l', 1, 300},
    {'l', 2, 299},
};
// In the order of the tabs, one number for each of the three pages.
constexpr int32_t kTabCaptions[] = {197, 198, 199};

// The option-button groups: buttons that share a container.
constexpr int kGroups[][3] = {{0, 1, -1}, {2, 3, -1}, {4, 5, -1}, {6, 7, 8}, {9, 10, 11}, {12, 13, -1}};

// The files-per-page box: typed characters pass its filter or beep.
class NumberBox : public QLineEdit {
public:
    explicit NumberBox(QWidget* parent) : QLineEdit(parent) {}

protected:
    // Turns the key into one character code and lets FilterNumberKey judge it: Ctrl with a letter
    // gives the letter's place in the alphabet (Ctrl+A is 1), Backspace 8, Enter 13, and other
    // keys the first character they type. An accepted code goes on to QLineEdit, which does the
    // editing; a refused one beeps and is consumed.
    void keyPressEvent(QKeyEvent* event) override {
        int code = -1;
        // The keypad flag is dropped so that it cannot spoil the comparison with Ctrl alone.
        const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
        if (mods == Qt::ControlModifier && event->key() >= Qt::Key_A && event->key() <= Qt::Key_Z)
            code = event->key() - Qt::Key_A + 1;  // the copy, paste and cut keys arrive as 3, 22, 24
        else if (event->key() == Qt::Key_Backspace)
            code = 8;
        else if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
            code = 13;
        else if (!event->text().isEmpty() && event->text().at(0) != QChar(0x7f))
            code = event->text().at(0).unicode();
        if (code < 0) {
            // Moving keys and Delete type no character.
            QLineEdit::keyPressEvent(event);
            return;
        }
        // The length is the one before the key takes effect. A paste is seen here as its key code
        // and not as its characters, so the finished text is judged by Check_Options.
        if (!FilterNumberKey(code, static_cast<std::size_t>(text().size()))) {
            QApplication::beep();
            event->accept();
            return;
        }
        if (code == 13) {
            event->accept();  // no button is pressed by Enter
            return;
        }
        QLineEdit::keyPressEvent(event);
    }
};

// A command box keeps what the configuration store can hold.
class CommandValidator : public QValidator {
public:
    using QValidator::QValidator;
    // Invalid makes QLineEdit refuse the whole edit and keep the last fitting text. setText does
    // not go by the validator, which is why cmdOption_Click asks CommandFits itself.
    State validate(QString& input, int&) const override {
        return CommandFits(str(input)) ? Acceptable : Invalid;
    }
};

}  // namespace

// The controls by form name for the layout; a frame's place is on its page as the tab
// control sees it, below the tabs.
class FrmOption::LayoutView : public OptionLayoutView {
public:
    explicit LayoutView(FrmOption& f) : f_(f) {}

    // Items are made on first use and kept behind their own pointers, so a reference given to the
    // layout stays good while more are added. The test includes the opening bracket:
    // "fraOptionSub(2)" does not match it and gets a plain item, placed relative to its frame.
    LayoutItem& item(const std::string& name) override {
        auto it = items_.find(name);
        if (it != items_.end()) return *it->second;
        std::unique_ptr<LayoutItem> made;
        if (name.rfind("fraOption(", 0) == 0)
            made = std::make_unique<PageItem>(widget(name), f_.sstOption);
        else
            made = std::make_unique<QtLayoutItem>(widget(name));
        return *items_.emplace(name, std::move(made)).first->second;
    }
    void setVisible(const std::string& name, bool visible) override { widget(name)->setVisible(visible); }
    void raise(const std::string& name) override { widget(name)->raise(); }

private:
    // Moves a frame's vertical position between the page, which begins below the tabs, and the tab
    // control. With a header of 300 twips, setTop(420) puts the frame at 120 on its page, and
    // top() adds the 300 again.
    class PageItem : public QtLayoutItem {
    public:
        PageItem(QWidget* w, QTabWidget* tab) : QtLayoutItem(w), tab_(tab) {}
        double top() const override { return QtLayoutItem::top() + header(); }
        void setTop(double twips) override { QtLayoutItem::setTop(twips - header()); }

    private:
        // Takes the bar's size hint, since the layout runs before the dialog is shown and the real
        // height is not settled then. The pixels are converted to twips, the unit of the layout.
        double header() const {
            return tab_->tabBar()->sizeHint().height() * foundation::ui::twipsPerPixelY(tab_);
        }
        QTabWidget* tab_;
    };

    // Splits a form name at its bracket: "txtOption(2)" gives the array "txtOption" and the index
    // 2, as stoi stops at the closing bracket. An array name that matches none of the tests ends
    // up at cmdOption. An unlisted name without a bracket makes stoi throw, and an index without a
    // control makes at() throw.
    QWidget* widget(const std::string& name) const {
        if (name == "form") return &f_;
        if (name == "sstOption") return f_.sstOption;
        if (name == "cmdOK") return f_.cmdOK;
        if (name == "cmdCAN") return f_.cmdCAN;
        const std::size_t open = name.find('(');
        const std::string array = name.substr(0, open);
        const int i = std::stoi(name.substr(open + 1));
        if (array == "fraOption") return f_.fraOption.at(i);
        if (array == "fraOptionSub") return f_.fraOptionSub.at(i);
        if (array == "chkOption") return f_.chkOption.at(i);
        if (array == "optOption") return f_.optOption.at(i);
        if (array == "lblOption") return f_.lblOption.at(i);
        if (array == "txtOption") return f_.txtOption.at(i);
        return f_.cmdOption.at(i);
    }

    FrmOption& f_;
    std::map<std::string, std::unique_ptr<LayoutItem>> items_;
};

// Makes the controls without captions, places or values, so Form_Load has to run before the dialog
// is shown. An empty chooser stands for PathDlg_Show; that default holds ctx by reference, so the
// context must outlive the dialog.
FrmOption::FrmOption(foundation::MainContext& ctx, foundation::SessionState& session, QWidget* owner,
                     std::function<void()> transferTypeShown, Chooser chooser)
    : QDialog(owner),
      ctx_(ctx),
      session_(session),
      transferTypeShown_(std::move(transferTypeShown)),
      chooser_(chooser ? std::move(chooser) : Chooser([&ctx](PathDlgValues& v, QWidget* o) {
          PathDlg_Show(ctx, v, o);
      })),
      layoutView_(std::make_unique<LayoutView>(*this)) {
    setObjectName(QStringLiteral("frmOption"));
    // No close box and no system menu: the dialog ends through OK or Cancel.
    foundation::ui::setDialogFrame(this, foundation::ui::DialogButtons::none);

    sstOption = new QTabWidget(this);
    sstOption->setObjectName("sstOption");
    QWidget* pages[3];
    // The tab widget takes ownership of the pages. Their titles stay empty until Set_Captions.
    for (QWidget*& p : pages) {
        p = new QWidget;
        sstOption->addTab(p, QString());
    }
    auto frame = [](QWidget* parent, const QString& name) {
        auto* g = new QGroupBox(parent);
        g->setObjectName(name);
        return g;
    };
    // The nesting matters beyond looks: disabling or moving a frame takes the controls inside it
    // along.
    fraOption[0] = frame(pages[0], "fraOption(0)");
    fraOption[4] = frame(pages[0], "fraOption(4)");
    fraOption[1] = frame(pages[1], "fraOption(1)");
    fraOption[2] = frame(pages[1], "fraOption(2)");
    fraOption[3] = frame(pages[2], "fraOption(3)");
    fraOptionSub[0] = frame(fraOption[1], "fraOptionSub(0)");
    fraOptionSub[1] = frame(fraOption[2], "fraOptionSub(1)");
    fraOptionSub[2] = frame(fraOption[3], "fraOptionSub(2)");
    fraOptionSub[3] = frame(fraOption[0], "fraOptionSub(3)");
    fraOptionSub[4] = frame(fraOption[0], "fraOptionSub(4)");
    fraOptionSub[5] = frame(fraOption[3], "fraOptionSub(5)");

    // Qt derives the default tab order from the order of creation, so rearranging this list
    // changes the way the Tab key walks through the boxes.
    const std::pair<int, QWidget*> checks[] = {{0, fraOption[0]}, {1, fraOption[0]}, {3, fraOption[4]},
                                               {22, fraOption[3]}, {5, fraOption[3]}, {2, fraOption[3]},
                                               {4, fraOption[3]}};
    for (auto [i, parent] : checks) {
        auto* c = new QCheckBox(parent);
        c->setObjectName(QStringLiteral("chkOption(%1)").arg(i));
        chkOption[i] = c;
        // Qt has already toggled the box when clicked arrives, so the new state is passed on as 1
        // for ticked, 2 for partly ticked and 0 for clear. Setting the state from code does not
        // emit clicked, so Set_CheckOption does not call itself this way.
        connect(c, &QCheckBox::clicked, this, [this, i, c] {
            const Qt::CheckState s = c->checkState();
            Set_CheckOption(i, s == Qt::Checked ? 1 : s == Qt::PartiallyChecked ? 2 : 0);
        });
    }
    QWidget* optionParents[14] = {fraOption[1],    fraOption[1],    fraOption[2],    fraOption[2],   fraOptionSub[2],
                                  fraOptionSub[2], fraOptionSub[3], fraOptionSub[3], fraOptionSub[3], fraOptionSub[4],
                                  fraOptionSub[4], fraOptionSub[4], fraOptionSub[5], fraOptionSub[5]};
    for (int i = 0; i < 14; ++i) {
        auto* o = new QRadioButton(optionParents[i]);
        o->setObjectName(QStringLiteral("optOption(%1)").arg(i));
        // Exclusion is left to the button groups made below, not to Qt's rule for buttons with the
        // same parent.
        o->setAutoExclusive(false);
        optOption[i] = o;
        connect(o, &QRadioButton::clicked, this, [this, i] { Select_OptionButton(i); });
    }
    // A -1 pads the rows that have two buttons and is skipped. groups_ leads from a button's index
    // to its group: 6, 7 and 8 share one.
    for (const auto& g : kGroups) {
        auto* group = new QButtonGroup(this);
        group->setExclusive(true);
        for (int i : g)
            if (i >= 0) {
                group->addButton(optOption[i], i);
                groups_[i] = group;
            }
    }
    QWidget* rowParents[3] = {fraOption[0], fraOptionSub[0], fraOptionSub[1]};
    for (int i = 0; i < 3; ++i) {
        lblOption[i] = new QLabel(rowParents[i]);
        lblOption[i]->setObjectName(QStringLiteral("lblOption(%1)").arg(i));
        lblOption[i]->setTextFormat(Qt::PlainText);
        // Box 0 holds the files per page, box 1 the viewer's command and box 2 the editor's. The
        // browse buttons count one lower: cmdOption 0 fills box 1.
        txtOption[i] = i == 0 ? new NumberBox(rowParents[i]) : new QLineEdit(rowParents[i]);
        txtOption[i]->setObjectName(QStringLiteral("txtOption(%1)").arg(i));
        if (i > 0) txtOption[i]->setValidator(new CommandValidator(txtOption[i]));
    }
    for (int i = 0; i < 2; ++i) {
        cmdOption[i] = new QPushButton(fraOptionSub[i]);
        cmdOption[i]->setObjectName(QStringLiteral("cmdOption(%1)").arg(i));
        connect(cmdOption[i], &QPushButton::clicked, this, [this, i] { cmdOption_Click(i); });
    }
    cmdOK = new QPushButton(this);
    cmdOK->setObjectName("cmdOK");
    cmdCAN = new QPushButton(this);
    cmdCAN->setObjectName("cmdCAN");
    connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
    connect(cmdCAN, &QPushButton::clicked, this, [this] { cmdCAN_Click(); });
    // Neither Enter nor Esc presses a button.
    for (QPushButton* b : findChildren<QPushButton*>()) {
        // The loop stands last because findChildren finds only buttons that already exist; it also
        // reaches the two browse buttons inside their frames.
        b->setAutoDefault(false);
        b->setDefault(false);
    }
}

FrmOption::~FrmOption() = default;

std::string FrmOption::text(int32_t n) const { return foundation::Resource2_GetResString(ctx_, n); }

// The captions are set before the layout runs, and the place near the owner is taken last, when
// Arrange_Controls has fixed the size.
void FrmOption::Form_Load() {
    Set_Captions();
    Arrange_Controls();
    Load_Options();
    sstOption->setCurrentIndex(0);
    foundation::ui::modNcProg_PlaceFormNearOwner(this, parentWidget());
}

void FrmOption::Set_Captions() {
    setWindowTitle(qs(text(kTextOption)));
    for (int i = 0; i < 3; ++i) sstOption->setTabText(i, qs(text(kTabCaptions[i])));
    for (const Caption& c : kCaptions) {
        const QString t = qs(text(c.text));
        switch (c.kind) {
        case 'f': fraOption.at(c.index)->setTitle(t); break;
        case 's': fraOptionSub.at(c.index)->setTitle(t); break;
        case 'c': chkOption.at(c.index)->setText(t); break;
        case 'o': optOption.at(c.index)->setText(t); break;
        default: lblOption.at(c.index)->setText(t); break;
        }
    }
    for (int i = 0; i < 3; ++i) txtOption.at(i)->clear();
    fraOptionSub.at(0)->setTitle(QString());
    fraOptionSub.at(1)->setTitle(QString());
    // The buttons for the lower list offer the same three choices as those for the upper list. The
    // table above must have been applied first, since 9 copies its text from 6, 10 from 7 and 11
    // from 8.
    for (int i = 9; i <= 11; ++i) optOption.at(i)->setText(optOption.at(i - 3)->text());
    lblOption.at(0)->setText(qs(PageSizeCaption([this](int32_t n) { return text(n); })));
    cmdOption.at(0)->setText(qs(text(kTextBrowse)));
    cmdOption.at(1)->setText(qs(text(kTextBrowse)));
    cmdOK->setText(qs(text(kTextOK)));
    cmdCAN->setText(qs(text(kTextCancel)));
}

// mInArrange keeps a nested call from starting a second layout. The size the layout gave the form
// is then frozen.
void FrmOption::Arrange_Controls() {
    if (mInArrange) return;
    mInArrange = true;
    ArrangeOptionControls(*layoutView_);
    setFixedSize(size());
    mInArrange = false;
}

// Gives null for an index that belongs to no group.
QButtonGroup* FrmOption::groupOf(int index) const {
    const auto it = groups_.find(index);
    return it == groups_.end() ? nullptr : it->second;
}

void FrmOption::Load_Options() {
    const OptionValues v = OptionValuesOf(session_);
    chkOption.at(3)->setCheckState(v.gListSetupMachinesOnly ? Qt::Checked : Qt::Unchecked);
    chkOption.at(0)->setCheckState(v.gRefreshBeforeSort ? Qt::Checked : Qt::Unchecked);
    chkOption.at(1)->setCheckState(v.gNoMsgPageMove ? Qt::Checked : Qt::Unchecked);
    txtOption.at(0)->setText(QString::number(v.gMaxFileOnePage));
    txtOption.at(0)->selectAll();
    // Stored values count from the group's first button: 2 in the upper group, which starts at 6,
    // selects button 8.
    auto selectIn = [this](int first, int32_t value) {
        if (value >= 0 && value <= 2) {
            Select_OptionButton(first + value);
        } else {
            // A stored value without a button: none of the group is selected.
            QButtonGroup* g = groupOf(first);
            // Qt does not let the checked button of an exclusive group be unchecked, so exclusion
            // is lifted for the loop and restored after it.
            g->setExclusive(false);
            for (QAbstractButton* b : g->buttons()) b->setChecked(false);
            g->setExclusive(true);
        }
    };
    selectIn(6, v.gUpperFileListDblClick);
    selectIn(9, v.gLowerFileListDblClick);
    Select_OptionButton(v.gSpecifyEditor ? 3 : 2);
    // The command is shown even when its row is greyed, and Save_Options stores it either way, so
    // choosing the other button does not lose it.
    Set_CommandText(2, v.gEditorCommand);
    Select_OptionButton(v.gSpecifyViewer ? 1 : 0);
    Set_CommandText(1, v.gViewerCommand);
    Set_CheckOption(2, v.gMultiPathEnable ? 1 : 0);
    Select_OptionButton(v.gSamePathFolder ? 5 : 4);
    chkOption.at(4)->setCheckState(v.gClickStartsComm ? Qt::Checked : Qt::Unchecked);
    chkOption.at(22)->setCheckState(v.gNcDispSpeed ? Qt::Checked : Qt::Unchecked);
    chkOption.at(5)->setCheckState(v.gFtpDispSpeed ? Qt::Checked : Qt::Unchecked);
    Select_OptionButton(v.gFtpTransferType ? 13 : 12);
}

// Checks a button and sets the row that depends on it: 1 enables the viewer's label, box and
// browse button and 0 greys them; 3 and 2 do the same for the editor. The remaining buttons are
// just checked, and an index without a button changes nothing. A call that arrives during another
// one is dropped.
void FrmOption::Select_OptionButton(int index) {
    if (mInSelect) return;
    mInSelect = true;
    auto row = [](std::initializer_list<QWidget*> ws, bool on) {
        for (QWidget* w : ws) w->setEnabled(on);
    };
    if (index == 0 || index == 1) row({lblOption.at(1), txtOption.at(1), cmdOption.at(0)}, index == 1);
    if (index == 2 || index == 3) row({lblOption.at(2), txtOption.at(2), cmdOption.at(1)}, index == 3);
    const auto it = optOption.find(index);
    if (it != optOption.end()) it->second->setChecked(true);
    mInSelect = false;
}

// Takes 0 for clear, 1 for ticked and 2 for grey; other values leave the box itself unchanged.
void FrmOption::Set_CheckOption(int index, int value) {
    if (mInCheck) return;
    mInCheck = true;
    const auto it = chkOption.find(index);
    if (it != chkOption.end() && value >= 0 && value <= 2) {
        // Setting the partly ticked state makes Qt turn the box into one with three states, which
        // has to be undone as soon as it gets another value.
        it->second->setCheckState(value == 1 ? Qt::Checked : value == 2 ? Qt::PartiallyChecked : Qt::Unchecked);
        // Grey is only ever set here; a click toggles between the other two.
        if (value != 2) it->second->setTristate(false);
    }
    // Box 2 governs option buttons 4 and 5 with their frame. They are enabled for 1 alone, so a
    // grey box disables them just as a clear one does.
    if (index == 2) {
        for (QWidget* w : {static_cast<QWidget*>(fraOptionSub.at(2)), static_cast<QWidget*>(optOption.at(4)),
                           static_cast<QWidget*>(optOption.at(5))})
            w->setEnabled(value == 1);
    }
    mInCheck = false;
}

// Takes 1 for the viewer and 2 for the editor. Any other number is ignored, which keeps the
// files-per-page box out of reach. The text is left selected, so typing replaces it.
void FrmOption::Set_CommandText(int index, const std::string& value) {
    if (index != 1 && index != 2) return;
    QLineEdit* box = txtOption.at(index);
    box->setText(qs(value));
    box->selectAll();
}

// Button 0 looks for a viewer and button 1 for an editor. The chooser reads its title, mode and
// filter from v and leaves its answer there too; when cancelled, the box keeps its command.
void FrmOption::cmdOption_Click(int index) {
    if (index != 0 && index != 1) return;
    PathDlgValues v;
    v.gPathDlgTitle = text(index == 0 ? kTextSelectViewer : kTextSelectEditor);
    v.gPathDlgMode = kPathDlgFile;
    v.gPathDlgFilter = text(kTextProgramFilter);
    chooser_(v, this);
    if (v.gPathDlgCancelled) return;
    // The path is put into its command form before the test, so that CommandFits judges the very
    // text that would go into the box.
    const std::string command = QuoteProgramPath(v.gPathDlgResult);
    // A path the store could not keep leaves the box as it was.
    if (!CommandFits(command)) {
        QApplication::beep();
        return;
    }
    Set_CommandText(index + 1, command);
}

// Collects the inputs that CheckOptions judges: the page text, and both commands together with
// whether they are to be used. It returns 0 when they are in order; otherwise the number selects
// the message.
bool FrmOption::Check_Options() {
    OptionInput in;
    in.pageText = txtOption.at(0)->text().toStdString();
    in.specifyViewer = optOption.at(1)->isChecked();
    in.viewerCommand = str(txtOption.at(1)->text());
    in.specifyEditor = optOption.at(3)->isChecked();
    in.editorCommand = str(txtOption.at(2)->text());
    const int32_t error = CheckOptions(in);
    if (error == 0) return true;
    Show_OptionError(error);
    return false;
}

void FrmOption::Show_OptionError(int32_t error) {
    ctx_.prompt.show(OptionErrorText(error, [this](int32_t n) { return text(n); }), windowTitle().toStdString(),
                     foundation::kPromptWarning);
}

void FrmOption::Save_Options() {
    // A partly ticked box counts as not ticked.
    auto ticked = [this](int i) { return chkOption.at(i)->checkState() == Qt::Checked; };
    auto chosen = [this](int i) { return optOption.at(i)->isChecked(); };
    // Starting from the present session values lets a field that is not set below keep its value
    // when the whole set is stored.
    OptionValues v = OptionValuesOf(session_);
    v.gListSetupMachinesOnly = ticked(3);
    v.gRefreshBeforeSort = ticked(0);
    v.gNoMsgPageMove = ticked(1);
    // cmdOK_Click comes here only after Check_Options has accepted this same text.
    v.gMaxFileOnePage = ReadPageCount(txtOption.at(0)->text().toStdString());
    // Reverses the counting of Load_Options: 7 gives 1, 8 gives 2. Everything else gives 0, also
    // when no button of the group is chosen.
    v.gUpperFileListDblClick = chosen(7) ? 1 : chosen(8) ? 2 : 0;
    v.gLowerFileListDblClick = chosen(10) ? 1 : chosen(11) ? 2 : 0;
    v.gSpecifyViewer = chosen(1);
    v.gViewerCommand = str(txtOption.at(1)->text());
    v.gSpecifyEditor = chosen(3);
    v.gEditorCommand = str(txtOption.at(2)->text());
    v.gMultiPathEnable = ticked(2);
    v.gSamePathFolder = chosen(5);
    v.gClickStartsComm = ticked(4);
    v.gNcDispSpeed = ticked(22);
    v.gFtpDispSpeed = ticked(5);
    v.gFtpTransferType = !chosen(12) && chosen(13);
    StoreOptionValues(v, session_);
    // Called after the store, so the callback finds the new transfer type in the session. It may
    // be empty.
    if (transferTypeShown_) transferTypeShown_();
}

void FrmOption::cmdOK_Click() {
    if (!Check_Options()) return;
    Save_Options();
    accept();
}

void FrmOption::cmdCAN_Click() { QDialog::reject(); }

// Only Cancel (and an ending program) closes the dialog this way; Esc does not.
void FrmOption::reject() { QDialog::reject(); }

// QDialog would answer Esc with reject() and Enter with a click on a default button, so these keys
// are consumed before it sees them.
void FrmOption::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void FrmOption::closeEvent(QCloseEvent* event) {
    // No close box: a close from the window system is refused.
    if (event->spontaneous()) {
        event->ignore();
        return;
    }
    // A close asked for by the program itself is not spontaneous and takes QDialog's usual way.
    QDialog::closeEvent(event);
}

// Returns when the dialog has ended. OK has stored the options by then, so the result of exec() is
// not needed.
void Option_Show(foundation::MainContext& ctx, foundation::SessionState& session, QWidget* owner,
                 std::function<void()> transferTypeShown) {
    FrmOption dlg(ctx, session, owner, std::move(transferTypeShown));
    dlg.Form_Load();
    dlg.exec();
}

}  // namespace qel::fileops::ui
