#pragma once
// The controller's helpers: the key index over the view's model, the switch of an owner's
// timer, and the adapters that receive the sources' listing events.
#include "trees/ui/cdtree.h"

#include <QByteArray>
#include <QHash>
#include <QModelIndex>
#include <QSet>
#include <QTimer>

#include <functional>

namespace qel::trees::ui {

// Every item of the view and the items by key (the key role's bytes). It follows the view's
// model, so nodes the owner adds or removes itself are known too; forget is told about
// every item that leaves the view.
class cDTree::Index : public QObject {
public:
    Index(QTreeWidget* tree, std::function<void(QTreeWidgetItem*)> forget);

    QTreeWidgetItem* find(const QByteArray& key) const { return byKey_.value(key); }
    // A key equal ignoring ASCII case.
    QTreeWidgetItem* findIgnoringCase(const QByteArray& key) const;
    bool alive(const QTreeWidgetItem* item) const { return alive_.contains(const_cast<QTreeWidgetItem*>(item)); }
    // The view is being cleared or destroyed.
    bool resetting() const { return resetting_; }

private:
    QTreeWidgetItem* itemOf(const QModelIndex& index) const;
    void addRows(const QModelIndex& parent, int first, int last);
    void removeRows(const QModelIndex& parent, int first, int last);
    void changed(const QModelIndex& topLeft, const QModelIndex& bottomRight);
    void addTree(QTreeWidgetItem* item);
    void removeTree(QTreeWidgetItem* item);
    void reindex(QTreeWidgetItem* item);
    void forgetAll();
    void rebuild();

    QTreeWidget* tree_;
    std::function<void(QTreeWidgetItem*)> forget_;
    QHash<QByteArray, QTreeWidgetItem*> byKey_;
    QHash<QTreeWidgetItem*, QByteArray> keyOf_;
    QSet<QTreeWidgetItem*> alive_;
    bool resetting_ = false;
};

// An owner's timer as the drag rules switch it: switching on a running timer does not
// restart it.
class cDTree::TimerSwitch : public DtreeTimer {
public:
    explicit TimerSwitch(QTimer* timer) : timer_(timer) {}
    void setEnabled(bool on) override {
        if (!timer_) return;
        if (!on)
            timer_->stop();
        else if (!timer_->isActive())
            timer_->start();
    }

private:
    QPointer<QTimer> timer_;
};

struct cDTree::FtpObserver : clsFtpClientEvents {
    explicit FtpObserver(cDTree& tree) : tree(tree) {}
    void SetCurrentDirectories(std::string& strPath, std::vector<std::string>& szGetDir) override {
        tree.mclsFTP_SetCurrentDirectories(strPath, szGetDir);
    }
    void EnumFile(std::string& szFileName, int64_t& lFileSize, int32_t& Attr, foundation::ScrDate&,
                  foundation::ScrDate&, foundation::ScrDate&) override {
        tree.mclsFTP_EnumFile(szFileName, lFileSize, Attr);
    }
    cDTree& tree;
};

struct cDTree::SxObserver : clsSxEvents {
    explicit SxObserver(cDTree& tree) : tree(tree) {}
    void SetCurrentDirectories(std::vector<std::string>& szGetDir) override {
        tree.mclsSX_SetCurrentDirectories(szGetDir);
    }
    void EnumFile(int32_t& DirType, std::string& szFileName, std::string& szSize, int32_t& Attr, std::string&,
                  std::string&) override {
        tree.mclsSx_EnumFile(DirType, szFileName, szSize, Attr);
    }
    cDTree& tree;
};

// A listing of the controller's own leaves the sources as the owner had them: the FTP
// client in its working folder and the memory-card area as the owner's list set it. The
// owner's commands act on the folder its list shows, not on a branch opened beside it. Only
// the outermost listing keeps and restores.
class cDTree::ListingScope {
public:
    explicit ListingScope(cDTree& tree);
    ~ListingScope();
    ListingScope(const ListingScope&) = delete;
    ListingScope& operator=(const ListingScope&) = delete;

private:
    cDTree& tree_;
    bool outer_;
    std::string ftpFolder_;
    int16_t areaKind_ = 0;
};

// Selections and removals of the controller's own report no clicks.
class QuietScope {
public:
    explicit QuietScope(int& depth) : depth_(depth) { ++depth_; }
    ~QuietScope() { --depth_; }
    QuietScope(const QuietScope&) = delete;
    QuietScope& operator=(const QuietScope&) = delete;

private:
    int& depth_;
};

QByteArray keyBytes(const std::string& key);

}  // namespace qel::trees::ui
