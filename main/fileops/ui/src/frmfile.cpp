/*
 * Builds the Qt widgets of a dialog for operations on PC files and leaves the decisions to a
 * FrmFileCore, which reaches the widgets only through the nested View. Clicks, edits of the new
 * name, moves and resizes go from Qt to the core; the core answers by calling View with a
 * FileControl id, and widget() turns that id into the real widget. The core's Form_Load already
 * runs inside the constructor, so the widgets, the list adapter and the view have to exist before
 * it.
 */
#include "fileops/ui/frmfile.h"

#include "comm/ui/dialogparts.h"
#include "comm/ui/plaintext.h"

#include "foundation/ui/ncprogui.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>

namespace qel::fileops::ui {

using comm::ui::qs;
using foundation::ui::plainLabel;

namespace {

// The parent owns the button and deletes it.
QPushButton* makeButton(QWidget* parent, const char* name) {
    auto* b = new QPushButton(parent);
    b->setObjectName(name);
    // Enter presses neither button unless the dialog makes one its default.
    b->setAutoDefault(false);
    b->setDefault(false);
    return b;
}

}  // namespace

// FrmFileView over the dialog's widgets.
class FrmFile::View : public FrmFileView {
public:
    explicit View(FrmFile& f) : f_(f) {}

    void setCaption(FileControl c, const std::string& text) override {
        foundation::ui::setWidgetCaption(&f_, f_.widget(c), text);
    }
    std::string caption(FileControl c) const override {
        return foundation::ui::widgetCaption(&f_, f_.widget(c));
    }
    void setToolTip(FileControl c, const std::string& text) override {
        f_.widget(c)->setToolTip(comm::ui::plainToolTip(text));
    }
    void setFolderCaption(FileControl c, const std::string& caption,
                          const std::string& folder) override {
        // When the helper reports that it did not take the caption, the base class sets it
        // instead. lblSource and lblDestination are PathLabels; the other two labels come from
        // plainLabel.
        if (!foundation::ui::setPathCaption(f_.widget(c), qs(caption), qs(folder), qs(folder)))
            FrmFileView::setFolderCaption(c, caption, folder);
    }
    void setVisible(FileControl c, bool visible) override {
        // Showing or hiding the form here would act on the whole dialog window, so a request for
        // FileControl::form is dropped.
        if (c != FileControl::form) f_.widget(c)->setVisible(visible);
    }
    bool isVisible(FileControl c) const override {
        return foundation::ui::widgetVisible(&f_, f_.widget(c));
    }
    void setEnabled(FileControl c, bool enabled) override { f_.widget(c)->setEnabled(enabled); }
    bool isEnabled(FileControl c) const override { return f_.widget(c)->isEnabled(); }
    void setChecked(FileControl c, bool checked) override {
        foundation::ui::setWidgetChecked(f_.widget(c), checked);
    }
    bool isChecked(FileControl c) const override { return foundation::ui::widgetChecked(f_.widget(c)); }
    std::string text(FileControl c) const override { return foundation::ui::widgetText(f_.widget(c)); }
    void setText(FileControl c, const std::string& text) override {
        foundation::ui::setWidgetText(f_.widget(c), text);
    }
    void selectAllText(FileControl c) override { foundation::ui::selectWidgetText(f_.widget(c)); }
    // The core works on the list through this adapter, not on the QListWidget, so listBox_ must be
    // set before the core runs.
    foundation::ListBox& lstSource() override { return *f_.listBox_; }
    void selectSourceLine(int index) override { f_.lstSource->setCurrentRow(index); }
    void setStatusText(const std::string& text) override {
        foundation::ui::showStatusText(f_.sbarFile, text);
    }
    foundation::LayoutItem& item(FileControl c) override { return f_.items_.of(c, f_.widget(c)); }
    // Still false while the constructor runs Form_Load, because Qt counts a dialog as visible only
    // once it has been shown.
    bool isShown() const override { return f_.isVisible(); }
    // Calls QDialog::done directly, past any override. The result code is Accepted however the
    // core came to close the dialog, so it does not tell OK from Cancel.
    void closeDialog() override { f_.QDialog::done(QDialog::Accepted); }

private:
    FrmFile& f_;
};

// If the main window offers no owner widget, the overwrite question gets this dialog as its owner;
// at that point only the pointer is taken, as the dialog is still being built.
FrmFile::FrmFile(foundation::MainContext& ctx, foundation::SessionState& state,
                 comm::MainWindowServices& main, PcSide& pc, PcFs& fs)
    : CoreDialog(main.ownerWindow()), state_(state), main_(main),
      overwrite_(ctx, main.ownerWindow() ? main.ownerWindow() : static_cast<QWidget*>(this)) {
    setObjectName("frmFile");
    lblSource = new foundation::ui::PathLabel(this, "lblSource");
    lblSourcePath = plainLabel(this, "lblSourcePath");
    lstSource = new QListWidget(this);
    lstSource->setObjectName("lstSource");
    txtSource = new QLineEdit(this);
    txtSource->setObjectName("txtSource");
    // The old name: the caret moves and selects, nothing can be typed.
    txtSource->setReadOnly(true);
    lblDestination = new foundation::ui::PathLabel(this, "lblDestination");
    txtDestination = new QLineEdit(this);
    txtDestination->setObjectName("txtDestination");
    lblDestinationPath = plainLabel(this, "lblDestinationPath");
    // An explicit hide keeps the label hidden when Qt shows the dialog with its other children.
    lblDestinationPath->setVisible(false);
    fraOption = new QGroupBox(this);
    fraOption->setObjectName("fraOption");
    // The three buttons share fraOption as parent, which is what makes Qt keep them mutually
    // exclusive.
    for (int i = 0; i < 3; ++i) {
        optOption[static_cast<std::size_t>(i)] = new QRadioButton(fraOption);
        optOption[static_cast<std::size_t>(i)]->setObjectName(QString("optOption_%1").arg(i));
    }
    cmdOK = makeButton(this, "cmdOK");
    cmdCAN = makeButton(this, "cmdCAN");
    sbarFile = new QStatusBar(this);
    sbarFile->setObjectName("sbarFile");
    sbarFile->setSizeGripEnabled(false);

    // The order counts: the view hands out the list adapter, and the core receives a reference to
    // the view.
    listBox_ = std::make_unique<foundation::ui::WidgetListBox>(lstSource);
    view_ = std::make_unique<View>(*this);
    core_ = std::make_unique<FrmFileCore>(FrmFileEnv{ctx, state, main, pc, fs, pump_, overwrite_}, *view_);

    // Connected before Form_Load, so a text put into txtDestination while loading reaches
    // txtDestination_KeyUp as well.
    connect(cmdOK, &QPushButton::clicked, this, [this] { core_->cmdOK_Click(); });
    connect(cmdCAN, &QPushButton::clicked, this, [this] { core_->cmdCAN_Click(); });
    // Every change of the new name counts, a paste included.
    connect(txtDestination, &QLineEdit::textChanged, this, [this] { core_->txtDestination_KeyUp(); });

    core_->Form_Load();
    // The core can end the dialog while loading; then there is nothing left to size or to place.
    if (core_->unloaded()) return;
    // In the name dialogs Enter is OK, as on the CNC side (while OK is enabled); the list
    // dialogs keep Enter away from both buttons.
    if (state_.gPcOpCode == kPcOpRename || state_.gPcOpCode == kPcOpCreateFolder) cmdOK->setDefault(true);
    // The size that loading left is the smallest one of a resizable dialog and the only one of the
    // others.
    if (core_->mResizable)
        setMinimumSize(size());
    else
        setFixedSize(size());
    place();
    markLaidOut();
}

FrmFile::~FrmFile() = default;

// The core is told about the new place in the same way as after a move by the user.
void FrmFile::place() {
    comm::ui::placeDialog(this, main_, state_.gDialogOffsetX, state_.gDialogOffsetY);
    core_->Form_Moved();
}

// Const callers still need a widget they can change, hence the const_cast for the form itself.
QWidget* FrmFile::widget(FileControl c) const {
    switch (c) {
    case FileControl::form: return const_cast<FrmFile*>(this);
    case FileControl::lblSource: return lblSource;
    case FileControl::lblSourcePath: return lblSourcePath;
    case FileControl::lstSource: return lstSource;
    case FileControl::txtSource: return txtSource;
    case FileControl::lblDestination: return lblDestination;
    case FileControl::txtDestination: return txtDestination;
    case FileControl::lblDestinationPath: return lblDestinationPath;
    case FileControl::fraOption: return fraOption;
    case FileControl::cmdOK: return cmdOK;
    case FileControl::cmdCAN: return cmdCAN;
    case FileControl::sbarFile: return sbarFile;
    default: break;
    }
    // The option button ids must follow one another in FileControl: the id two past optOption0
    // gives optOption[2]. An id outside that run makes at() throw.
    const int i = static_cast<int>(c) - static_cast<int>(FileControl::optOption0);
    return optOption.at(static_cast<std::size_t>(i));
}

// QDialog sends Esc here, so it takes the same path as the Cancel button and the core decides what
// happens.
void FrmFile::reject() { core_->cmdCAN_Click(); }

// A close request to the window is refused; the core ends the dialog through closeDialog.
void FrmFile::closeEvent(QCloseEvent* event) { event->ignore(); }

// The focus the dialog starts with.
void FrmFile::firstShown() {
    const FileControl target = core_->firstFocus();
    // FileControl::form means that no control is preferred, and Qt's own choice of focus stays.
    if (target != FileControl::form) widget(target)->setFocus(Qt::OtherFocusReason);
    core_->mFocusPlaced = true;
}

void FrmFile::resized() {
    if (core_->mResizable) core_->Form_Resize();
}

void FrmFile::moved() { core_->Form_Moved(); }

}  // namespace qel::fileops::ui
