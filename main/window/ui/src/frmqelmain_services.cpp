// What the main window offers the communication dialogs.
#include "window/ui/frmqelmain.h"

#include "window/ftpconnection.h"

#include "window/nccommands.h"

#include "foundation/maincontext.h"
#include "foundation/ui/ncprogui.h"
#include "foundation/ui/qtinstanceguard.h"
#include "foundation/ui/qtlayout.h"
#include "trees/clsftpclient.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QTreeWidget>

#include <map>

namespace qel::window::ui {

// Answers the communication dialogs from the main window's live state: it holds a reference to the
// window and forwards to it, so a change in the window shows at the next call. Icons are the one
// thing it stores, because the interface hands them out as pointers. Sizes and positions leave
// here in twips, converted from Qt's pixels. The window makes the object in createServices() and
// must outlive it.
class FrmQelMain::Services : public comm::MainWindowServices {
public:
    explicit Services(FrmQelMain& w) : w_(w) {}

    trees::clsFtpClient* mclsFTP() override { return w_.ftp_->client(); }
    int16_t Comm_Ftp_IsOpen(bool bFlag) override { return w_.Comm_Ftp_IsOpen(bFlag); }
    bool ftpServerLost() const override { return w_.ftp_->lost(); }
    trees::FtpClientValues& ftpValues() override { return w_.ftp_->values(); }
    std::string strCloseIcon() const override { return w_.strCloseIcon; }
    const QIcon* smallIcon(const std::string& key) const override {
        const QString k = QString::fromStdString(key);
        if (!w_.imglstSmallIcons.contains(k)) return nullptr;
        // The image list is asked first, so an unknown key gives null and never enters the cache.
        // Map entries keep their address when others are added, so a returned pointer stays good
        // as long as this object.
        auto it = icons_.find(key);
        if (it == icons_.end()) it = icons_.emplace(key, w_.imglstSmallIcons.icon(k)).first;
        return &it->second;
    }
    const foundation::ListViewItems& lvwFile() const override { return *w_.lvwFile; }
    const foundation::ListViewItems& lvwNcFile() const override { return *w_.lvwNcFile; }
    const foundation::ListBox& lstNcFile() const override { return w_.clipboard.ncNames; }
    const std::vector<bool>& gNcClipboardFlags() const override { return w_.clipboard.ncFlags; }
    bool removeFtpNode(const std::string& key) override {
        QTreeWidgetItem* node = foundation::ui::findNodeByKey(w_.tvwFtp, key);
        if (!node) return false;
        // Deleting a QTreeWidgetItem also takes it out of its tree and deletes its children.
        delete node;
        return true;
    }
    double sbarMainHeight() const override {
        return w_.sbarMain->height() * foundation::ui::twipsPerPixelY(w_.sbarMain);
    }
    comm::TwipsRect geometryTwips() const override {
        const QRect r = w_.frameGeometry();
        const double tx = foundation::ui::twipsPerPixelX(&w_), ty = foundation::ui::twipsPerPixelY(&w_);
        return {r.x() * tx, r.y() * ty, r.width() * tx, r.height() * ty};
    }
    QWidget* ownerWindow() const override { return &w_; }

private:
    FrmQelMain& w_;
    mutable std::map<std::string, QIcon> icons_;
};

void FrmQelMain::createServices() { services_ = std::make_unique<Services>(*this); }

// The body runs before the members are destroyed, so commands_ and closeWatch_ can still be
// unhooked from what outlives the window. The busy pointer is cleared only if it is this window's
// own.
FrmQelMain::~FrmQelMain() {
    commands_->detach();
    if (qApp) qApp->removeEventFilter(this);
    if (qApp && closeWatch_) qApp->removeNativeEventFilter(closeWatch_.get());
    if (ctx_.busy == commands_.get()) ctx_.busy = nullptr;
    ctx_.prompt.removeWatcher(commands_.get());
}

}  // namespace qel::window::ui
