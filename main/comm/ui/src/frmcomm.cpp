#include "comm/ui/frmcomm.h"

#include "comm/ui/frmresultview.h"
#include "comm/ui/plaintext.h"

#include "foundation/ui/ncprogui.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>

#include <cmath>

namespace qel::comm::ui {

using foundation::ui::QtLayoutItem;

namespace {

// The source list as the collectors see it.
class QtListBox : public foundation::ListBox {
public:
    explicit QtListBox(QListWidget* list) : list_(list) {}
    void clear() override { list_->clear(); }
    void addItem(const std::string& text) override { list_->addItem(qs(text)); }
    int count() const override { return list_->count(); }
    std::string item(int i) const override {
        const QListWidgetItem* it = list_->item(i);
        return it ? it->text().toStdString() : std::string();
    }

private:
    QListWidget* list_;
};

QLabel* makeLabel(QWidget* parent, const char* name) {
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    l->setTextFormat(Qt::PlainText);
    return l;
}

}  // namespace

// FrmCommView over the dialog's widgets.
class FrmComm::View : public FrmCommView {
public:
    explicit View(FrmComm& f) : f_(f) {}

    void setCaption(CommControl c, const std::string& text) override {
        QWidget* w = f_.widget(c);
        if (c == CommControl::form)
            f_.setWindowTitle(qs(text));
        else if (auto* l = qobject_cast<QLabel*>(w))
            l->setText(qs(text));
        else if (auto* b = qobject_cast<QAbstractButton*>(w))
            b->setText(qs(text));
        else if (auto* g = qobject_cast<QGroupBox*>(w))
            g->setTitle(qs(text));
    }
    std::string caption(CommControl c) const override {
        QWidget* w = f_.widget(c);
        if (c == CommControl::form) return f_.windowTitle().toStdString();
        if (auto* l = qobject_cast<QLabel*>(w)) return l->text().toStdString();
        if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text().toStdString();
        if (auto* g = qobject_cast<QGroupBox*>(w)) return g->title().toStdString();
        return {};
    }
    void setToolTip(CommControl c, const std::string& text) override {
        f_.widget(c)->setToolTip(plainToolTip(text));
    }
    void setVisible(CommControl c, bool visible) override {
        // The path chooser stays hidden whatever the layout asks.
        if (c == CommControl::lblPaths || c == CommControl::cmbPaths) visible = false;
        f_.widget(c)->setVisible(visible);
    }
    bool isVisible(CommControl c) const override {
        return c == CommControl::form ? f_.isVisible() : f_.widget(c)->isVisibleTo(&f_);
    }
    void setEnabled(CommControl c, bool enabled) override { f_.widget(c)->setEnabled(enabled); }
    bool isEnabled(CommControl c) const override { return f_.widget(c)->isEnabled(); }
    bool isChecked(CommControl c) const override {
        auto* box = qobject_cast<QCheckBox*>(f_.widget(c));
        return box && box->isChecked();
    }
    void setChecked(CommControl c, bool checked) override {
        if (auto* box = qobject_cast<QCheckBox*>(f_.widget(c))) box->setChecked(checked);
    }
    std::string text(CommControl c) const override {
        if (auto* e = qobject_cast<QLineEdit*>(f_.widget(c))) return e->text().toStdString();
        return {};
    }
    void setText(CommControl c, const std::string& text) override {
        if (auto* e = qobject_cast<QLineEdit*>(f_.widget(c))) e->setText(qs(text));
    }
    void selectAllText(CommControl c) override {
        if (auto* e = qobject_cast<QLineEdit*>(f_.widget(c))) e->selectAll();
    }
    foundation::ListBox& lstSource() override { return *f_.listBox_; }
    void selectSourceLine(int index) override { f_.lstSource->setCurrentRow(index); }
    void addPathEntry(const std::string& text) override { f_.cmbPaths->addItem(qs(text)); }
    int pathIndex() const override { return f_.cmbPaths->currentIndex(); }
    void setPathIndex(int index) override { f_.cmbPaths->setCurrentIndex(index); }
    void setStatusText(const std::string& text) override {
        if (text.empty())
            f_.sbarComm->clearMessage();
        else
            f_.sbarComm->showMessage(qs(text));
        f_.sbarComm->repaint();
    }
    void setWaitCursor(bool on) override {
        if (on == f_.waitCursor_) return;
        f_.waitCursor_ = on;
        if (on)
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QGuiApplication::restoreOverrideCursor();
    }
    foundation::LayoutItem& item(CommControl c) override {
        auto it = f_.items_.find(c);
        if (it == f_.items_.end()) it = f_.items_.emplace(c, std::make_unique<QtLayoutItem>(f_.widget(c))).first;
        return *it->second;
    }
    bool isShown() const override { return f_.isVisible(); }
    void closeDialog() override { f_.QDialog::done(QDialog::Accepted); }
    void showResultView() override {
        FrmResultView view(f_.ctx_, f_.state_, f_.main_, &f_);
        view.exec();
    }

private:
    FrmComm& f_;
};

FrmComm::FrmComm(foundation::MainContext& ctx, foundation::SessionState& state, QelCommLib& comm, EventPump& pump,
                 MainWindowServices& main)
    : QDialog(main.ownerWindow(), Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      ctx_(ctx),
      state_(state),
      main_(main),
      // The overwrite question is centred over the main window.
      overwrite_(ctx, main.ownerWindow() ? main.ownerWindow() : static_cast<QWidget*>(this)) {
    setObjectName("frmComm");
    setModal(true);
    lblSource = makeLabel(this, "lblSource");
    lblDestination = makeLabel(this, "lblDestination");
    lstSource = new QListWidget(this);
    lstSource->setObjectName("lstSource");
    txtSource = new QLineEdit(this);
    txtSource->setObjectName("txtSource");
    // The caret can move and select, the name cannot be edited.
    txtSource->setReadOnly(true);
    txtDestination = new QLineEdit(this);
    txtDestination->setObjectName("txtDestination");
    lblPaths = makeLabel(this, "lblPaths");
    cmbPaths = new QComboBox(this);
    cmbPaths->setObjectName("cmbPaths");
    fraOption = new QGroupBox(this);
    fraOption->setObjectName("fraOption");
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

    listBox_ = std::make_unique<QtListBox>(lstSource);
    view_ = std::make_unique<View>(*this);
    core_ = std::make_unique<FrmCommCore>(FrmCommEnv{ctx, state, comm, pump, main, overwrite_}, *view_);

    connect(cmdOK, &QPushButton::clicked, this, [this] { core_->cmdOK_Click(); });
    connect(cmdCAN, &QPushButton::clicked, this, [this] { core_->cmdCAN_Click(); });
    // Every change counts, a paste included.
    connect(txtDestination, &QLineEdit::textChanged, this, [this] { core_->txtDestination_Change(); });

    core_->Set_DesignPositions();
    core_->Form_Load();
    if (core_->mResizable)
        setMinimumSize(size());
    else
        setFixedSize(size());
    place();
    laidOut_ = true;
}

FrmComm::~FrmComm() {
    if (waitCursor_) QGuiApplication::restoreOverrideCursor();
}

void FrmComm::place() {
    QWidget* owner = main_.ownerWindow();
    if (owner) foundation::ui::modNcProg_PlaceFormNearOwner(this, owner);
    QtLayoutItem form(this);
    const double tx = foundation::ui::twipsPerPixelX(this), ty = foundation::ui::twipsPerPixelY(this);
    const QRect frame = frameGeometry();
    const DialogPlacement p = core_->Place_Form(form.left(), form.top(), frame.width() * tx, frame.height() * ty);
    if (p.move) move(static_cast<int>(std::lround(p.left / tx)), static_cast<int>(std::lround(p.top / ty)));
}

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
    const int i = static_cast<int>(c) - static_cast<int>(CommControl::chkOption0);
    return chkOption.at(static_cast<std::size_t>(i));
}

void FrmComm::reject() { core_->cmdCAN_Click(); }

void FrmComm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!firstShow_) return;
    firstShow_ = false;
    // After the first paint: the focus the dialog starts with.
    QTimer::singleShot(0, this, [this] {
        QWidget* target = widget(core_->firstFocus());
        if (target == cmdCAN && !cmdCAN->isEnabled()) return;
        target->setFocus(Qt::OtherFocusReason);
        core_->mPainted = true;
    });
}

void FrmComm::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // Rename and create folder have a fixed size; the list dialogs keep their distances.
    if (laidOut_ && core_->mResizable) core_->Form_Resize();
}

void FrmComm::moveEvent(QMoveEvent* event) {
    QDialog::moveEvent(event);
    if (laidOut_) core_->Form_Moved();
}

}  // namespace qel::comm::ui
