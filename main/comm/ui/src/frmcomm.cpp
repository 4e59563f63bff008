/*
 * Builds the dialog's widgets and leaves every decision to FrmCommCore, which sees them only
 * through View and names them by CommControl key. The constructor keeps a strict order: widgets,
 * list adapter and view, core, signals, the core's loading, then size and place. Afterwards
 * clicks, text changes, the first show, moves and, in a resizable dialog, resizes are handed to
 * the core, which answers by calling back into View. Closing also runs through the core: reject
 * only stands for a press of Cancel.
 */
#include "comm/ui/frmcomm.h"

#include "comm/ui/dialogparts.h"
#include "comm/ui/frmresultview.h"
#include "comm/ui/plaintext.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStatusBar>

namespace qel::comm::ui {

using foundation::ui::plainLabel;

// FrmCommView over the dialog's widgets.
class FrmComm::View : public FrmCommView {
public:
    explicit View(FrmComm& f) : f_(f) {}

    void setCaption(CommControl c, const std::string& text) override {
        foundation::ui::setWidgetCaption(&f_, f_.widget(c), text);
    }
    std::string caption(CommControl c) const override {
        return foundation::ui::widgetCaption(&f_, f_.widget(c));
    }
    // The text is escaped first, so a name such as a<b shows as it stands. An empty text gives an
    // empty string, which takes the tool tip away.
    void setToolTip(CommControl c, const std::string& text) override {
        f_.widget(c)->setToolTip(plainToolTip(text));
    }
    void setFolderCaption(CommControl c, const std::string& caption, const std::string& shown,
                          const std::string& folder) override {
        // A false return means the widget did not take the caption as a path; the base class's
        // version then sets it instead.
        if (!foundation::ui::setPathCaption(f_.widget(c), qs(caption), qs(shown), qs(folder)))
            FrmCommView::setFolderCaption(c, caption, shown, folder);
    }
    void setVisible(CommControl c, bool visible) override {
        // The path chooser stays hidden whatever the layout asks.
        if (c == CommControl::lblPaths || c == CommControl::cmbPaths) visible = false;
        f_.widget(c)->setVisible(visible);
    }
    bool isVisible(CommControl c) const override {
        return foundation::ui::widgetVisible(&f_, f_.widget(c));
    }
    void setEnabled(CommControl c, bool enabled) override { f_.widget(c)->setEnabled(enabled); }
    bool isEnabled(CommControl c) const override { return f_.widget(c)->isEnabled(); }
    bool isChecked(CommControl c) const override { return foundation::ui::widgetChecked(f_.widget(c)); }
    void setChecked(CommControl c, bool checked) override {
        foundation::ui::setWidgetChecked(f_.widget(c), checked);
    }
    std::string text(CommControl c) const override { return foundation::ui::widgetText(f_.widget(c)); }
    void setText(CommControl c, const std::string& text) override {
        foundation::ui::setWidgetText(f_.widget(c), text);
    }
    void selectAllText(CommControl c) override { foundation::ui::selectWidgetText(f_.widget(c)); }
    // The core gets the adapter, not the QListWidget, so listBox_ has to exist before the core is
    // made.
    foundation::ListBox& lstSource() override { return *f_.listBox_; }
    void selectSourceLine(int index) override { f_.lstSource->setCurrentRow(index); }
    void addPathEntry(const std::string& text) override { f_.cmbPaths->addItem(qs(text)); }
    int pathIndex() const override { return f_.cmbPaths->currentIndex(); }
    // An index of -1 leaves no path selected, and pathIndex then gives -1 back.
    void setPathIndex(int index) override { f_.cmbPaths->setCurrentIndex(index); }
    void setStatusText(const std::string& text) override {
        foundation::ui::showStatusText(f_.sbarComm, text);
    }
    void setWaitCursor(bool on) override { f_.waitCursor_.set(on); }
    // The item comes from the dialog's items_, looked up by the same key as the widget, so the
    // core does not own what it gets.
    foundation::LayoutItem& item(CommControl c) override { return f_.items_.of(c, f_.widget(c)); }
    bool isShown() const override { return f_.isVisible(); }
    // The qualified call ends the dialog directly. Going through reject() would lead back to
    // cmdCAN_Click in the core. The result is Accepted however the core came to close, so the
    // value of exec() does not tell which button was used.
    void closeDialog() override { f_.QDialog::done(QDialog::Accepted); }
    // The view reads the session's result inputs in its constructor, so they must be complete
    // before this call. exec() returns only once the view is closed, and until then this dialog
    // waits beneath it as the owner.
    void showResultView() override {
        FrmResultView view(f_.ctx_, f_.state_, f_.main_, &f_);
        view.exec();
    }

private:
    FrmComm& f_;
};

// Without a main window the dialog has no parent and is itself the owner of the overwrite
// question.
FrmComm::FrmComm(foundation::MainContext& ctx, foundation::SessionState& state, QelCommLib& comm,
                 EventPump& pump, MainWindowServices& main)
    : CoreDialog(main.ownerWindow()), ctx_(ctx), state_(state), main_(main),
      // The overwrite question is centred over the main window.
      overwrite_(ctx, main.ownerWindow() ? main.ownerWindow() : static_cast<QWidget*>(this)) {
    setObjectName("frmComm");
    lblSource = new foundation::ui::PathLabel(this, "lblSource");
    lblDestination = new foundation::ui::PathLabel(this, "lblDestination");
    lstSource = new QListWidget(this);
    lstSource->setObjectName("lstSource");
    txtSource = new QLineEdit(this);
    txtSource->setObjectName("txtSource");
    // The caret can move and select, the name cannot be edited.
    txtSource->setReadOnly(true);
    txtDestination = new QLineEdit(this);
    txtDestination->setObjectName("txtDestination");
    lblPaths = plainLabel(this, "lblPaths");
    cmbPaths = new QComboBox(this);
    cmbPaths->setObjectName("cmbPaths");
    fraOption = new QGroupBox(this);
    fraOption->setObjectName("fraOption");
    // The boxes are children of fraOption, so their positions count from its corner and hiding or
    // disabling the frame takes them along.
    for (int i = 0; i < kOptionCount; ++i) {
        chkOption[static_cast<std::size_t>(i)] = new QCheckBox(fraOption);
        chkOption[static_cast<std::size_t>(i)]->setObjectName(QString("chkOption_%1").arg(i));
    }
    cmdOK = new QPushButton(this);
    cmdOK->setObjectName("cmdOK");
    cmdOK->setDefault(true);
    cmdCAN = new QPushButton(this);
    cmdCAN->setObjectName("cmdCAN");
    sbarComm = new QStatusBar(this);
    sbarComm->setObjectName("sbarComm");
    sbarComm->setSizeGripEnabled(false);
    // The path chooser is filled but never shown.
    lblPaths->setVisible(false);
    cmbPaths->setVisible(false);

    // Each of these three needs the one before it: the view hands out the list adapter, and the
    // core keeps working through the view.
    listBox_ = std::make_unique<foundation::ui::WidgetListBox>(lstSource);
    view_ = std::make_unique<View>(*this);
    core_ = std::make_unique<FrmCommCore>(FrmCommEnv{ctx, state, comm, pump, main, overwrite_}, *view_);

    connect(cmdOK, &QPushButton::clicked, this, [this] { core_->cmdOK_Click(); });
    connect(cmdCAN, &QPushButton::clicked, this, [this] { core_->cmdCAN_Click(); });
    // Every change counts, a paste included.
    connect(txtDestination, &QLineEdit::textChanged, this, [this] { core_->txtDestination_Change(); });

    // The signals are already connected here. textChanged also fires when code sets a different
    // text, so a name the core puts in while loading comes back as txtDestination_Change before
    // Form_Load has returned.
    core_->Set_DesignPositions();
    core_->Form_Load();
    // Read only after Form_Load, so size() is the size the core has laid out. A resizable dialog
    // may grow from there but not shrink below it.
    if (core_->mResizable)
        setMinimumSize(size());
    else
        setFixedSize(size());
    // The rule works in twips and counts the window frame in width and height. It may be called a
    // second time after the dialog is shown, when the real frame differs from the one assumed, so
    // Place_Form must bear being asked twice.
    placeDialog(this, main_, [this](double placedLeft, double placedTop, double width, double height) {
        return core_->Place_Form(placedLeft, placedTop, width, height);
    });
    markLaidOut();
}

// Defined here, where View is a complete type, as a unique_ptr to it needs for deleting it.
FrmComm::~FrmComm() = default;

QWidget* FrmComm::widget(CommControl c) const {
    switch (c) {
    case CommControl::form: return const_cast<FrmComm*>(this);
    case CommControl::lblSource: return lblSource;
    case CommControl::lblDestination: return lblDestination;
    case CommControl::lstSource: return lstSource;
    case CommControl::txtSource: return txtSource;
    case CommControl::txtDestination: return txtDestination;
    case CommControl::lblPaths: return lblPaths;
    case CommControl::cmbPaths: return cmbPaths;
    case CommControl::fraOption: return fraOption;
    case CommControl::cmdOK: return cmdOK;
    case CommControl::cmdCAN: return cmdCAN;
    case CommControl::sbarComm: return sbarComm;
    default: break;
    }
    // The option boxes are found by their distance from chkOption0, so their keys must follow it
    // without gaps: chkOption0 plus 2 gives chkOption[2]. A key before chkOption0 that has no case
    // gives a negative distance, which becomes a huge index, and at() throws.
    const int i = static_cast<int>(c) - static_cast<int>(CommControl::chkOption0);
    return chkOption.at(static_cast<std::size_t>(i));
}

// QDialog turns Esc into reject(). It goes the way of the Cancel button, so the core decides
// whether the dialog closes.
void FrmComm::reject() { core_->cmdCAN_Click(); }

// The focus the dialog starts with.
void FrmComm::firstShown() {
    // A true return ends the first show here: the focus is left alone and mPainted is not set.
    if (core_->Form_Activate()) return;
    QWidget* target = widget(core_->firstFocus());
    if (target == cmdCAN && !cmdCAN->isEnabled()) return;
    target->setFocus(Qt::OtherFocusReason);
    core_->mPainted = true;
}

void FrmComm::resized() {
    // Rename and create folder have a fixed size; the list dialogs keep their distances.
    if (core_->mResizable) core_->Form_Resize();
}

void FrmComm::moved() { core_->Form_Moved(); }

}  // namespace qel::comm::ui
