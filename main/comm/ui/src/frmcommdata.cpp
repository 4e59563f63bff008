#include "comm/ui/frmcommdata.h"

#include "comm/ui/plaintext.h"

#include "foundation/ui/ncprogui.h"

#include <QComboBox>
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

// The hidden queue as the collectors see it.
class QueueListBox : public foundation::ListBox {
public:
    explicit QueueListBox(QListWidget* list) : list_(list) {}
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

template <typename W>
W* make(QWidget* parent, const char* name) {
    auto* w = new W(parent);
    w->setObjectName(name);
    return w;
}

QLabel* makeLabel(QWidget* parent, const char* name) {
    QLabel* l = make<QLabel>(parent, name);
    l->setTextFormat(Qt::PlainText);
    return l;
}

}  // namespace

// FrmCommDataView over the dialog's widgets.
class FrmCommData::View : public FrmCommDataView {
public:
    explicit View(FrmCommData& f) : f_(f) {}

    void setCaption(CommDataControl c, const std::string& text) override {
        QWidget* w = f_.widget(c);
        if (c == CommDataControl::form)
            f_.setWindowTitle(qs(text));
        else if (auto* l = qobject_cast<QLabel*>(w))
            l->setText(qs(text));
        else if (auto* b = qobject_cast<QPushButton*>(w))
            b->setText(qs(text));
    }
    std::string caption(CommDataControl c) const override {
        QWidget* w = f_.widget(c);
        if (c == CommDataControl::form) return f_.windowTitle().toStdString();
        if (auto* l = qobject_cast<QLabel*>(w)) return l->text().toStdString();
        if (auto* b = qobject_cast<QPushButton*>(w)) return b->text().toStdString();
        return {};
    }
    void setToolTip(CommDataControl c, const std::string& text) override {
        f_.widget(c)->setToolTip(plainToolTip(text));
    }
    void setVisible(CommDataControl c, bool visible) override { f_.widget(c)->setVisible(visible); }
    bool isVisible(CommDataControl c) const override {
        return c == CommDataControl::form ? f_.isVisible() : f_.widget(c)->isVisibleTo(&f_);
    }
    void setEnabled(CommDataControl c, bool enabled) override { f_.widget(c)->setEnabled(enabled); }
    bool isEnabled(CommDataControl c) const override { return f_.widget(c)->isEnabled(); }
    void setFocus(CommDataControl c) override { f_.widget(c)->setFocus(Qt::OtherFocusReason); }
    std::string fileName() const override { return f_.txtFileName->text().toStdString(); }
    void setFileName(const std::string& text) override { f_.txtFileName->setText(qs(text)); }
    void clearEntries(CommDataControl c) override { combo(c)->clear(); }
    void addEntry(CommDataControl c, const std::string& text, int32_t data) override {
        combo(c)->addItem(qs(text), data);
    }
    int entryCount(CommDataControl c) const override { return combo(c)->count(); }
    int32_t entryData(CommDataControl c, int index) const override {
        return index < 0 ? -1 : combo(c)->itemData(index).toInt();
    }
    int selectedEntry(CommDataControl c) const override { return combo(c)->currentIndex(); }
    void selectEntry(CommDataControl c, int index) override { combo(c)->setCurrentIndex(index); }
    foundation::ListBox& lstSource() override { return *f_.listBox_; }
    void selectSourceLine(int index) override { f_.lstSource->setCurrentRow(index); }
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
    foundation::LayoutItem& item(CommDataControl c) override {
        auto it = f_.items_.find(c);
        if (it == f_.items_.end())
            it = f_.items_.emplace(c, std::make_unique<QtLayoutItem>(f_.widget(c))).first;
        return *it->second;
    }
    void closeDialog() override { f_.QDialog::done(QDialog::Accepted); }

private:
    QComboBox* combo(CommDataControl c) const {
        return c == CommDataControl::cmbPath ? f_.cmbPath : f_.cmbDataType;
    }

    FrmCommData& f_;
};

FrmCommData::FrmCommData(foundation::MainContext& ctx, foundation::SessionState& state, QelCommLib& comm,
                         EventPump& pump, MainWindowServices& main)
    : QDialog(main.ownerWindow(), Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      main_(main),
      overwrite_(ctx, main.ownerWindow() ? main.ownerWindow() : static_cast<QWidget*>(this)) {
    setObjectName("frmCommData");
    setModal(true);
    lblFirst = makeLabel(this, "lblFirst");
    lblFileName = makeLabel(this, "lblFileName");
    txtFileName = make<QLineEdit>(this, "txtFileName");
    lblDataType = makeLabel(this, "lblDataType");
    cmbDataType = make<QComboBox>(this, "cmbDataType");
    lblPath = makeLabel(this, "lblPath");
    cmbPath = make<QComboBox>(this, "cmbPath");
    lblLast = makeLabel(this, "lblLast");
    lstSource = make<QListWidget>(this, "lstSource");
    lstSource->setVisible(false);
    cmdOK = make<QPushButton>(this, "cmdOK");
    cmdOK->setDefault(true);
    cmdAll = make<QPushButton>(this, "cmdAll");
    cmdSkip = make<QPushButton>(this, "cmdSkip");
    cmdCAN = make<QPushButton>(this, "cmdCAN");
    sbarComm = make<QStatusBar>(this, "sbarComm");
    sbarComm->setSizeGripEnabled(false);

    listBox_ = std::make_unique<QueueListBox>(lstSource);
    view_ = std::make_unique<View>(*this);
    core_ = std::make_unique<FrmCommDataCore>(FrmCommEnv{ctx, state, comm, pump, main, overwrite_}, *view_);

    connect(cmdOK, &QPushButton::clicked, this, [this] { core_->cmdOK_Click(); });
    connect(cmdAll, &QPushButton::clicked, this, [this] { core_->cmdAll_Click(); });
    connect(cmdSkip, &QPushButton::clicked, this, [this] { core_->cmdSkip_Click(); });
    connect(cmdCAN, &QPushButton::clicked, this, [this] { core_->cmdCAN_Click(); });
    // Every change of the name counts, a paste included; so does every change of a list.
    connect(txtFileName, &QLineEdit::textChanged, this, [this] { core_->Check_OKEnable(); });
    connect(cmbDataType, &QComboBox::currentIndexChanged, this, [this] { core_->Check_OKEnable(); });
    connect(cmbPath, &QComboBox::currentIndexChanged, this, [this] { core_->Check_OKEnable(); });

    core_->Form_Load();
    setFixedSize(size());
    place();
}

FrmCommData::~FrmCommData() {
    if (waitCursor_) QGuiApplication::restoreOverrideCursor();
}

void FrmCommData::place() {
    QWidget* owner = main_.ownerWindow();
    if (owner) foundation::ui::modNcProg_PlaceFormNearOwner(this, owner);
    QtLayoutItem form(this);
    const double tx = foundation::ui::twipsPerPixelX(this), ty = foundation::ui::twipsPerPixelY(this);
    const QRect frame = frameGeometry();
    const DialogPlacement p = core_->Place_Form(form.left(), form.top(), frame.width() * tx, frame.height() * ty);
    if (p.move) move(static_cast<int>(std::lround(p.left / tx)), static_cast<int>(std::lround(p.top / ty)));
}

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

void FrmCommData::reject() { core_->cmdCAN_Click(); }

void FrmCommData::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!firstShow_) return;
    firstShow_ = false;
    // The first activation: an empty queue closes before any input; otherwise the focus.
    QTimer::singleShot(0, this, [this] {
        if (core_->Form_Activate()) return;
        const CommDataControl focus = core_->firstFocus();
        if (focus != CommDataControl::form) widget(focus)->setFocus(Qt::OtherFocusReason);
        core_->mPainted = true;
    });
}

}  // namespace qel::comm::ui
