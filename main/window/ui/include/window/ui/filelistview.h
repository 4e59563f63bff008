#pragma once
// A file list of the main window (the PC list and the CNC list): one row model shown as
// large icons, small icons or a list (QListView) or as details (QTreeView), with one
// selection between them. Rows carry a text, four sub-items, a key, a tag ("DIR" for a
// folder), an icon key and, per cell, an optional sort value. The collectors of the
// foundation read it as ListViewItems.
#include "foundation/ncprog.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QIcon>
#include <QStackedWidget>
#include <QStringList>
#include <QVariant>

#include <array>
#include <functional>
#include <vector>

class QAbstractItemView;
class QItemSelectionModel;
class QListView;
class QTimer;
class QTreeView;

namespace qel::window::ui {

// Icons by key, one list per size.
using IconLookup = std::function<QIcon(const QString& key)>;

struct FileListRow {
    QString text;
    std::array<QString, 4> sub;  // sub-items 1-4
    QString key;
    QString tag;
    QString iconKey;
    std::array<QVariant, 5> sortValue;  // per cell; invalid: the cell's text
};

class FileListModel : public QAbstractTableModel {
public:
    static constexpr int kKeyRole = Qt::UserRole + 1;
    static constexpr int kTagRole = Qt::UserRole + 2;

    explicit FileListModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    void setHeaders(const QStringList& headers);
    const QStringList& headers() const { return headers_; }
    void setIcons(IconLookup large, IconLookup small);
    void setLargeIcons(bool large) { largeIcons_ = large; }
    // The first column's texts may be edited in place.
    void setLabelEditable(bool editable) { labelEditable_ = editable; }

    int add(FileListRow row);
    void clear();
    FileListRow& row(int r) { return rows_[static_cast<size_t>(r)]; }
    const FileListRow& row(int r) const { return rows_[static_cast<size_t>(r)]; }
    const std::vector<FileListRow>& rows() const { return rows_; }
    void rowChanged(int r);

    // Sizes and other figures compare by number, whatever padding their text has.
    void setNumericColumn(int column, bool numeric);
    // A stable sort by column; rows that compare equal keep their order.
    void sortRows(int column, Qt::SortOrder order);

private:
    struct SortKey;
    QString cell(const FileListRow& r, int column) const;
    SortKey sortKey(const FileListRow& r, int column, bool numeric) const;
    static bool less(const SortKey& a, const SortKey& b, bool numeric);

    std::vector<FileListRow> rows_;
    QStringList headers_{QStringLiteral("")};
    QHash<int, bool> numeric_;
    IconLookup largeIcon_;
    IconLookup smallIcon_;
    bool largeIcons_ = true;
    bool labelEditable_ = false;
};

class FileListView : public QStackedWidget, public foundation::ListViewItems {
public:
    explicit FileListView(QWidget* parent = nullptr);

    FileListModel* model() const { return model_; }
    QItemSelectionModel* selectionModel() const { return selection_; }
    QListView* iconView() const { return iconView_; }
    QTreeView* detailView() const { return detailView_; }
    // The view that shows the rows now.
    QAbstractItemView* currentView() const;

    // 0 large icons, 1 small icons, 2 list, 3 details.
    int View() const { return view_; }
    void setView(int view);

    // Sorting: the column and direction are kept; Sorted true sorts once (and again when
    // the column or direction changes while it is on).
    int SortKey() const { return sortKey_; }
    void setSortKey(int column);
    int SortOrder() const { return sortOrder_; }  // 0 ascending, 1 descending
    void setSortOrder(int order);
    // Both at once (one sort while Sorted is on).
    void setSortSpec(int column, int order);
    bool Sorted() const { return sorted_; }
    void setSorted(bool sorted);
    // 0 none, 2 along the top.
    int Arrange() const { return arrange_; }
    void setArrange(int arrange);

    // The list's own tag (the folder or node it shows).
    const QString& Tag() const { return tag_; }
    void setTag(const QString& tag) { tag_ = tag; }

    // While one exists the list is not painted; it is painted once, whole, when the outermost
    // ends. For a routine that empties and fills the list under repaints of other controls.
    class PaintHold {
    public:
        explicit PaintHold(FileListView* list) : list_(list), painting_(list->updatesEnabled()) {
            list_->setUpdatesEnabled(false);
        }
        ~PaintHold() { list_->setUpdatesEnabled(painting_); }
        PaintHold(const PaintHold&) = delete;
        PaintHold& operator=(const PaintHold&) = delete;

    private:
        FileListView* list_;
        bool painting_;
    };

    // Rows.
    int addItem(FileListRow row) { return model_->add(std::move(row)); }
    void clearItems();
    int itemCount() const { return model_->rowCount(); }
    void setSelected(int row, bool selected);
    bool isSelected(int row) const;
    // The focused item: the current row, -1 for none.
    int focusedRow() const;
    void setFocusedRow(int row);
    // The row under a point given in twips of the shown view; -1 for none.
    int HitTest(double xTwips, double yTwips) const;
    // One row shown as the drop target; -1 for none.
    int DropHighlight() const { return dropRow_; }
    void setDropHighlight(int row);

    // In-place rename of an item's text: whether one may start now, and the end of one with
    // the new text (true cancels: the old text stays). The handler changes the text itself.
    std::function<bool()> canEditLabel;
    std::function<bool(int row, const QString& text)> afterLabelEdit;
    // The rename a click on the selected row asks for. It starts once the double-click
    // interval has passed with no other input anywhere in the program: a click of any
    // button, a key, a context menu or a wheel turn before then cancels it, as do a change of
    // the rows or the mode and cancelLabelEdit (every command).
    void requestLabelEdit(int row);
    void cancelLabelEdit();
    bool labelEditPending() const { return editRow_ >= 0; }

    // The lines a row's label is shown in by the view now: one in the list modes, wrapped
    // to the item's width in the large-icon mode. A label is never cut; in a list mode one
    // wider than the pane is shortened in its middle, and shows whole in its tool tip.
    QStringList labelLines(int row) const;
    // The label lines of a text in the large-icon mode: one for a text that fits the line,
    // else broken at word boundaries where it can, anywhere in a word where it must, never
    // leaving one letter of a word alone on a line.
    QStringList wrappedLabel(const QString& text) const;
    // The size of every item in the view now, from its longest label (in a list mode no
    // wider than the pane).
    QSize itemSize() const;

    // ListViewItems.
    int count() const override { return itemCount(); }
    std::string text(int i) const override;
    std::string tag(int i) const override;
    bool selected(int i) const override { return isSelected(i); }
    std::string subItem1(int i) const override;
    std::string viewTag() const override;

protected:
    // The program's input while a rename is pending.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void startLabelEdit();
    void sortNow();
    // The items' size follows the longest label: measured again for the rows given, or for
    // all rows (first < 0).
    void measureLabels(int first, int last);
    void applyItemSize();

    FileListModel* model_;
    QItemSelectionModel* selection_;
    QListView* iconView_;
    QTreeView* detailView_;
    int view_ = 0;
    int sortKey_ = 0;
    int sortOrder_ = 0;
    bool sorted_ = false;
    int arrange_ = 0;
    int dropRow_ = -1;
    QString tag_;
    int labelWidth_ = 0;  // the widest label on one line, in pixels
    int labelLines_ = 1;  // the most lines a label takes in the large-icon mode
    int lineWidth_ = 0;   // the width a large-icon label's lines are wrapped to, in pixels
    QTimer* editTimer_;
    int editRow_ = -1;  // the row of the pending rename, -1 for none
};

}  // namespace qel::window::ui
