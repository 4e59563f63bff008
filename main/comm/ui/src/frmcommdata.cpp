/*
 * Puts one file's name, data type and path before the user and passes each answer (OK, All, Skip
 * or Cancel) to FrmCommDataCore. The core reads and fills the widgets through View by
 * CommDataControl key and closes the dialog through it as well. Any change of the name or of
 * either list makes the core check again whether OK may be pressed. Since these signals are
 * connected before Form_Load, the check also runs while the core is still filling the dialog.
 */
#include "comm/ui/frmcommdata.h"

#include "comm/ui/dialogparts.h"
#include "comm/ui/plaintext.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStatusBar>

namespace qel::comm::ui {

using foundation::ui::plainLabel;
using foundation::ui::str;

namespace {

// The parent given here owns the widget and deletes it, so the dialog's plain pointers need no
// delete.
template <typename W>
W* make(QWidget* parent, const char* name) {
    auto* w = new W(parent);
    w->setObjectName(name);
    return w;
}

}  // namespace

// FrmCommDataView over the dialog's widgets.
class FrmCommData::View : public FrmCommDataView {
public:
    explicit View(FrmCommData& f) : f_(f) {}

    void setCaption(CommDataControl c, const std::string& text) override {
        foundation::ui::setWidgetCaption(&f_, f_.widget(c), text);
    }
    std::string caption(CommDataControl c) const override {
        return foundation::ui::widgetCaption(&f_, f_.widget(c));
    }
    void setToolTip(CommDataControl c, const std::string& text) override {
        f_.widget(c)->setToolTip(plainToolTip(text));
    }
    void setFolderCaption(CommDataControl c, const std::string& caption,
                          const std::string& folder) override {
        // The folder serves both as the shown text and as the full path. Where the widget does not
        // take a path caption, the base class's version sets it.
        if (!foundation::ui::setPathCaption(f_.widget(c), qs(caption), qs(folder), qs(folder)))
            FrmCommDataView::setFolderCaption(c, caption, folder);
    }
    void setVisible(CommDataControl c, bool visible) override { f_.widget(c)->setVisible(visible); }
    bool isVisible(CommDataControl c) const override {
        return foundation::ui::widgetVisible(&f_, f_.widget(c));
    }
    void setEnabled(CommDataControl c, bool enabled) override { f_.widget(c)->setEnabled(enabled); }
    bool isEnabled(CommDataControl c) const override { return f_.widget(c)->isEnabled(); }
    void setFocus(CommDataControl c) override { f_.widget(c)->setFocus(Qt::OtherFocusReason); }
    std::string fileName() const override { return str(f_.txtFileName->text()); }
    // A text that differs from the present one fires textChanged, so Check_OKEnable runs before
    // this call returns.
    void setFileName(const std::string& text) override { f_.txtFileName->setText(qs(text)); }
    // Clearing a list that had a selection changes its index to -1, which runs Check_OKEnable with
    // nothing selected.
    void clearEntries(CommDataControl c) override { combo(c)->clear(); }
    void addEntry(CommDataControl c, const std::string& text, int32_t data) override {
        // The first entry added to an empty list becomes the current one at once, so
        // Check_OKEnable can run before the remaining entries are in.
        combo(c)->addItem(qs(text), data);
    }
    int entryCount(CommDataControl c) const override { return combo(c)->count(); }
    // With entries holding 5 and 7, index 1 gives 7 and index -1 gives -1, so the result of
    // selectedEntry can be passed on untested. An index past the end gives 0, because toInt of an
    // empty QVariant is 0; a caller has to stay below entryCount.
    int32_t entryData(CommDataControl c, int index) const override {
        return index < 0 ? -1 : combo(c)->itemData(index).toInt();
    }
    int selectedEntry(CommDataControl c) const override { return combo(c)->currentIndex(); }
    // Only a real change of index fires currentIndexChanged; selecting the present entry again
    // runs no check. An index of -1 clears the selection.
    void selectEntry(CommDataControl c, int index) override { combo(c)->setCurrentIndex(index); }
    foundation::ListBox& lstSource() override { return *f_.listBox_; }
    void selectSourceLine(int index) override { f_.lstSource->setCurrentRow(index); }
    void setStatusText(const std::string& text) override {
        foundation::ui::showStatusText(f_.sbarComm, text);
    }
    void setWaitCursor(bool on) override { f_.waitCursor_.set(on); }
    foundation::LayoutItem& item(CommDataControl c) override { return f_.items_.of(c, f_.widget(c)); }
    // Ends the dialog without passing through reject(), which would call cmdCAN_Click again. The
    // result is Accepted for each close made here, so the answer has to be taken from the core and
    // not from exec().
    void closeDialog() override { f_.QDialog::done(QDialog::Accepted); }

private:
    // Every key but cmbPath leads to the data type list, so the entry methods are to be called
    // with one of the two list keys only.
    QComboBox* combo(CommDataControl c) const {
        return c == CommDataControl::cmbPath ? f_.cmbPath : f_.cmbDataType;
    }

    FrmCommData& f_;
};

FrmCommData::FrmCommData(foundation::MainContext& ctx, foundation::SessionState& state, QelCommLib& comm,
                         EventPump& pump, MainWindowServices& main)
    : CoreDialog(main.ownerWindow()), main_(main),
      overwrite_(ctx, main.ownerWindow() ? main.ownerWindow() : static_cast<QWidget*>(this)) {
    setObjectName("frmCommData");
    lblFirst = plainLabel(this, "lblFirst");
    lblFileName = new foundation::ui::PathLabel(this, "lblFileName");
    txtFileName = make<QLineEdit>(this, "txtFileName");
    lblDataType = plainLabel(this, "lblDataType");
    cmbDataType = make<QComboBox>(this, "cmbDataType");
    lblPath = plainLabel(this, "lblPath");
    cmbPath = make<QComboBox>(this, "cmbPath");
    lblLast = plainLabel(this, "lblLast");
    lstSource = make<QListWidget>(this, "lstSource");
    // Hidden from the start, yet still in use: the core works on its lines through listBox_.
    lstSource->setVisible(false);
    cmdOK = make<QPushButton>(this, "cmdOK");
    cmdOK->setDefault(true);
    cmdAll = make<QPushButton>(this, "cmdAll");
    cmdSkip = make<QPushButton>(this, "cmdSkip");
    cmdCAN = make<QPushButton>(this, "cmdCAN");
    sbarComm = make<QStatusBar>(this, "sbarComm");
    sbarComm->setSizeGripEnabled(false);

    // The adapter and the view come before the core, which is given the view when it is made and
    // fetches the list through it.
    listBox_ = std::make_unique<foundation::ui::WidgetListBox>(lstSource);
    view_ = std::make_unique<View>(*this);
    core_ =
        std::make_unique<FrmCommDataCore>(FrmCommEnv{ctx, state, comm, pump, main, overwrite_}, *view_);

    // Connected only now that core_ exists, since the handlers use it without a test. They are in
    // place before Form_Load, so Check_OKEnable must bear a dialog that is only half filled.
    connect(cmdOK, &QPushButton::clicked, this, [this] { core_->cmdOK_Click(); });
    connect(cmdAll, &QPushButton::clicked, this, [this] { core_->cmdAll_Click(); });
    connect(cmdSkip, &QPushButton::clicked, this, [this] { core_->cmdSkip_Click(); });
    connect(cmdCAN, &QPushButton::clicked, this, [this] { core_->cmdCAN_Click(); });
    // Every change of the name counts, a paste included; so does every change of a list.
    connect(txtFileName, &QLineEdit::textChanged, this, [this] { core_->Check_OKEnable(); });
    connect(cmbDataType, &QComboBox::currentIndexChanged, this, [this] { core_->Check_OKEnable(); });
    connect(cmbPath, &QComboBox::currentIndexChanged, this, [this] { core_->Check_OKEnable(); });

    core_->Form_Load();
    // The size is frozen as Form_Load left it; a change of layout has to be made before this line.
    setFixedSize(size());
    // The two offsets are copied now, while the main window's geometry is read at each placing. If
    // the dialog is placed again once its frame is known, it follows the main window's position at
    // that time.
    placeDialog(this, main_, state.gDialogOffsetX, state.gDialogOffsetY);
}

// Defined where View is complete, which a unique_ptr to it needs for its delete.
FrmCommData::~FrmCommData() = default;

// A key without a case gives null, and the view's methods use the result without a test, so a new
// control needs its case here.
QWidget* FrmCommData::widget(CommDataControl c) const {
    switch (c) {
    case CommDataControl::form: return const_cast<FrmCommData*>(this);
    case CommDataControl::lblFirst: return lblFirst;
    case CommDataControl::lblFileName: return lblFileName;
    case CommDataControl::txtFileName: return txtFileName;
    case CommDataControl::lblDataType: return lblDataType;
    case CommDataControl::cmbDataType: return cmbDataType;
    case CommDataControl::lblPath: return lblPath;
    case CommDataControl::cmbPath: return cmbPath;
    case CommDataControl::lblLast: return lblLast;
    case CommDataControl::lstSource: return lstSource;
    case CommDataControl::cmdOK: return cmdOK;
    case CommDataControl::cmdAll: return cmdAll;
    case CommDataControl::cmdSkip: return cmdSkip;
    case CommDataControl::cmdCAN: return cmdCAN;
    case CommDataControl::sbarComm: return sbarComm;
    }
    return nullptr;
}

// Esc arrives here from QDialog and counts as Cancel, leaving it to the core to close the dialog.
void FrmCommData::reject() { core_->cmdCAN_Click(); }

// The first activation: an empty queue closes before any input; otherwise the focus.
void FrmCommData::firstShown() {
    if (core_->Form_Activate()) return;
    const CommDataControl focus = core_->firstFocus();
    // The form as target means that no single control is to take the focus. mPainted is set in
    // that case too, but not when Form_Activate has ended the show above.
    if (focus != CommDataControl::form) widget(focus)->setFocus(Qt::OtherFocusReason);
    core_->mPainted = true;
}

}  // namespace qel::comm::ui
