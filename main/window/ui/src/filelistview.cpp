#include "window/ui/filelistview.h"

#include "comm/ui/plaintext.h"
#include "foundation/ui/qtlayout.h"
#include "foundation/ui/uitext.h"

#include <QApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleHints>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QTimer>
#include <QToolTip>
#include <QTreeView>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <utility>
#include <vector>

namespace qel::window::ui {

namespace {

using foundation::ui::str;

// The number a figure's text stands for; false for a text that is none.
bool numberOf(const QString& text, double& value) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return false;
    bool ok = false;
    value = t.toDouble(&ok);
    return ok;
}

// The large-icon mode's item: the icon above a label of as many lines as the longest label
// needs, its lines as wide as the widest label within a range; the list modes' items are as
// wide as the longest label.
constexpr int kLargeIcon = 32;
constexpr int kLargeLabelWidth = 84;
constexpr int kLargeLabelPad = 8;
// The widest name of the CNC's 8.3 form fits a line whole; longer names wrap.
constexpr const char* kWidestShortName = "WWWWWWWW.WWW";
constexpr int kMargin = 4;
constexpr int kSmallIcon = 16;
constexpr int kSmallItemMinWidth = 160;
// Room around a selected large-icon label.
constexpr int kLabelPad = 2;

// The whole pixels a text takes on one line as a text layout breaks lines: its advance and the
// overhang of its last glyph. A line this wide holds the text unbroken.
int oneLineWidth(const QFont& font, const QString& text) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid()) line.setLineWidth(1e6);
    layout.endLayout();
    return line.isValid() ? static_cast<int>(std::ceil(line.naturalTextWidth())) : 0;
}

// The room the style leaves for an item's text in a list mode: the text rectangle it lays out
// inside the item for a text longer than the item (that of a shorter one is only as wide as the
// text), less the margins it keeps inside that when it draws.
int listTextRoom(const QStyleOptionViewItem& option) {
    const QWidget* widget = option.widget;
    const QStyle* style = widget ? widget->style() : QApplication::style();
    const int textMargin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    QStyleOptionViewItem longer(option);
    longer.text = QString(option.rect.width() / 2 + 1, QLatin1Char('W'));
    return style->subElementRect(QStyle::SE_ItemViewItemText, &longer, widget).width() - 2 * textMargin;
}

// Paints the drop target row as selected without selecting it, and a large-icon item with
// its whole label. Each view has its own: the details' rows are the style's whatever mode the
// list is in, as the hidden view lays its rows out too (and keeps their height).
class DropHighlightDelegate : public QStyledItemDelegate {
public:
    DropHighlightDelegate(const FileListView* list, bool details, QObject* parent)
        : QStyledItemDelegate(parent), list_(list), details_(details) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem opt(option);
        if (index.row() == list_->DropHighlight()) opt.state |= QStyle::State_Selected;
        if (!details_ && list_->View() == 0 && index.column() == 0)
            paintLargeIcon(painter, opt, index);
        else
            QStyledItemDelegate::paint(painter, opt, index);
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        if (details_) return QStyledItemDelegate::sizeHint(option, index);
        return list_->itemSize();
    }

    // An in-place rename starts only when the list allows one now, and ends in its handler.
    // Its editor must not pass for the selected label it covers: the style's item editors
    // have no frame, and their selected text looks just like a selected row.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        if (!list_->canEditLabel || !list_->canEditLabel()) return nullptr;
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        if (auto* line = qobject_cast<QLineEdit*>(editor)) line->setFrame(true);
        return editor;
    }
    // Over the label (below the icon in the large-icon mode), tall enough for its frame, and
    // inside the list, so that the whole frame shows.
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyledItemDelegate::updateEditorGeometry(editor, option, index);
        QRect label = editor->geometry();
        if (!details_ && list_->View() == 0)
            label = QRect(option.rect.left(), option.rect.top() + kMargin + kLargeIcon + kMargin, option.rect.width(),
                          option.fontMetrics.lineSpacing());
        const int height = std::max(label.height(), editor->sizeHint().height());
        label.setTop(label.center().y() - height / 2);
        label.setHeight(height);
        if (const QWidget* parent = editor->parentWidget()) {
            if (label.bottom() > parent->height() - 1) label.moveBottom(parent->height() - 1);
            if (label.top() < 0) label.moveTop(0);
        }
        editor->setGeometry(label);
    }
    void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override {
        auto* line = qobject_cast<QLineEdit*>(editor);
        if (!line || !list_->afterLabelEdit) return;
        // The rename runs once the view has closed the editor: a command it starts may empty
        // the list, which takes the editor away before the view's own close of it.
        // The list is the call's context: a list gone takes it along.
        QMetaObject::invokeMethod(
            const_cast<FileListView*>(list_),
            [list = list_, row = index.row(), text = line->text()] {
                if (list->afterLabelEdit) list->afterLabelEdit(row, text);
            },
            Qt::QueuedConnection);
    }

    // A name shortened in a list mode or in its column of the details shows whole in a tool tip.
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
        if (event->type() == QEvent::ToolTip && (details_ || list_->View() != 0) &&
            index.column() == 0) {
            QStyleOptionViewItem opt(option);
            initStyleOption(&opt, index);
            if (oneLineWidth(opt.font, opt.text) > listTextRoom(opt)) {
                QToolTip::showText(event->globalPos(),
                                   comm::ui::plainToolTip(foundation::ui::str(opt.text)),
                                   view->viewport(), option.rect);
                return true;
            }
        }
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    }

    // The style's room for the text of an item of the given width in a list mode, for any
    // row (with its icon).
    int listRoom(const QListView* view, int width) const {
        QStyleOptionViewItem opt;
        opt.initFrom(view);
        opt.widget = view;
        opt.font = view->font();
        opt.fontMetrics = QFontMetrics(opt.font);
        opt.features = QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasDecoration;
        opt.decorationSize = view->iconSize();
        opt.decorationPosition = QStyleOptionViewItem::Left;
        opt.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
        opt.textElideMode = view->textElideMode();
        opt.rect = QRect(0, 0, width, view->gridSize().height() > 0 ? view->gridSize().height() : 20);
        return listTextRoom(opt);
    }

private:
    void paintLargeIcon(QPainter* painter, QStyleOptionViewItem opt, const QModelIndex& index) const {
        initStyleOption(&opt, index);
        const QWidget* widget = opt.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        const QStringList lines = list_->wrappedLabel(opt.text);
        opt.text.clear();
        const bool selected = opt.state & QStyle::State_Selected;
        // The style would fit its selection to the (now empty) text; the selection is drawn
        // behind the whole label here instead.
        QStyleOptionViewItem panel(opt);
        panel.state &= ~QStyle::State_Selected;
        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &panel, painter, widget);
        const QRect iconRect(opt.rect.left() + (opt.rect.width() - kLargeIcon) / 2,
                             opt.rect.top() + kMargin, kLargeIcon, kLargeIcon);
        opt.icon.paint(painter, iconRect, Qt::AlignCenter, selected ? QIcon::Selected : QIcon::Normal);
        const QPalette::ColorGroup group = opt.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
        const int lineHeight = opt.fontMetrics.lineSpacing();
        if (selected) {
            int widest = 0;
            for (const QString& line : lines) widest = std::max(widest, opt.fontMetrics.horizontalAdvance(line));
            const int width = std::min(opt.rect.width(), widest + 2 * kLabelPad);
            painter->fillRect(QRect(opt.rect.left() + (opt.rect.width() - width) / 2, iconRect.bottom() + 1 + kMargin,
                                    width, static_cast<int>(lines.size()) * lineHeight),
                              opt.palette.brush(group, QPalette::Highlight));
        }
        painter->save();
        painter->setFont(opt.font);
        painter->setPen(opt.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
        int y = iconRect.bottom() + 1 + kMargin;
        for (const QString& line : lines) {
            painter->drawText(QRect(opt.rect.left(), y, opt.rect.width(), lineHeight),
                              Qt::AlignHCenter | Qt::AlignTop, line);
            y += lineHeight;
        }
        painter->restore();
        if (opt.state & QStyle::State_HasFocus) {
            QStyleOptionFocusRect focus;
            focus.QStyleOption::operator=(opt);
            focus.rect = opt.rect;
            style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, widget);
        }
    }

    const FileListView* list_;
    bool details_;
};

// A press on an item begins a drag, never a sweep of the view's own: the moves with the
// button held after it go to the window (whose filters come first) and no further, so no
// rubber band starts where a first move left the items, taking in the items it crosses and
// staying drawn after a drag that took the release.
class PressOnItemFilter : public QObject {
public:
    explicit PressOnItemFilter(QAbstractItemView* view) : QObject(view), view_(view) {
        view->viewport()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* e = static_cast<QMouseEvent*>(event);
            if (e->button() == Qt::LeftButton) onItem_ = view_->indexAt(e->position().toPoint()).isValid();
            return false;
        }
        case QEvent::MouseButtonRelease: onItem_ = false; return false;
        case QEvent::MouseMove:
            return onItem_ && (static_cast<QMouseEvent*>(event)->buttons() & Qt::LeftButton);
        default: return false;
        }
    }

private:
    QAbstractItemView* view_;
    bool onItem_ = false;
};

}  // namespace

// ---- FileListModel ----

int FileListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int FileListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(headers_.size());
}

QString FileListModel::cell(const FileListRow& r, int column) const {
    if (column == 0) return r.text;
    if (column >= 1 && column <= 4) return r.sub[static_cast<size_t>(column - 1)];
    return {};
}

QVariant FileListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const FileListRow& r = rows_[static_cast<size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return foundation::ui::shown(cell(r, index.column()));
    case Qt::EditRole:
        // An in-place rename starts from the name's own bytes.
        return cell(r, index.column());
    case Qt::DecorationRole:
        if (index.column() != 0 || r.iconKey.isEmpty()) return {};
        if (largeIcons_ && largeIcon_) return largeIcon_(r.iconKey);
        if (smallIcon_) return smallIcon_(r.iconKey);
        return {};
    case Qt::TextAlignmentRole:
        return numeric_.value(index.column()) ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
    case kKeyRole:
        return r.key;
    case kTagRole:
        return r.tag;
    default:
        return {};
    }
}

QVariant FileListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= headers_.size())
        return {};
    return headers_.at(section);
}

Qt::ItemFlags FileListModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (labelEditable_ && index.isValid() && index.column() == 0) f |= Qt::ItemIsEditable;
    return f;
}

void FileListModel::setHeaders(const QStringList& headers) {
    beginResetModel();
    headers_ = headers.isEmpty() ? QStringList{QString()} : headers;
    endResetModel();
}

void FileListModel::setIcons(IconLookup large, IconLookup small) {
    largeIcon_ = std::move(large);
    smallIcon_ = std::move(small);
}

int FileListModel::add(FileListRow row) {
    const int r = static_cast<int>(rows_.size());
    beginInsertRows({}, r, r);
    rows_.push_back(std::move(row));
    endInsertRows();
    return r;
}

void FileListModel::clear() {
    beginResetModel();
    rows_.clear();
    endResetModel();
}

void FileListModel::rowChanged(int r) {
    emit dataChanged(index(r, 0), index(r, columnCount() - 1));
}

void FileListModel::setNumericColumn(int column, bool numeric) { numeric_[column] = numeric; }

// What a row is sorted by, worked out once a sort instead of once a comparison: its own
// sort value, its cell's figure, and its cell's text case-folded (folded texts compare as
// the texts do without regard to case).
struct FileListModel::SortKey {
    const QVariant* value = nullptr;
    bool hasNumber = false;
    double number = 0;
    QString folded;
};

FileListModel::SortKey FileListModel::sortKey(const FileListRow& r, int column, bool numeric) const {
    SortKey k;
    if (column >= 0 && column < 5) k.value = &r.sortValue[static_cast<size_t>(column)];
    const QString text = cell(r, column);
    if (numeric) k.hasNumber = numberOf(text, k.number);
    k.folded = text.toCaseFolded();
    return k;
}

bool FileListModel::less(const SortKey& a, const SortKey& b, bool numeric) {
    if (a.value && b.value && a.value->isValid() && b.value->isValid())
        return QVariant::compare(*a.value, *b.value) == QPartialOrdering::Less;
    if (numeric) {
        // An empty figure comes before every number.
        if (a.hasNumber != b.hasNumber) return b.hasNumber;
        if (a.hasNumber) return a.number < b.number;
    }
    return QString::compare(a.folded, b.folded, Qt::CaseSensitive) < 0;
}

void FileListModel::sortRows(int column, Qt::SortOrder order) {
    const bool numeric = numeric_.value(column);
    std::vector<SortKey> keys;
    keys.reserve(rows_.size());
    for (const FileListRow& r : rows_) keys.push_back(sortKey(r, column, numeric));
    std::vector<int> perm(rows_.size());
    std::iota(perm.begin(), perm.end(), 0);
    std::stable_sort(perm.begin(), perm.end(), [&](int x, int y) {
        const SortKey& a = keys[static_cast<size_t>(x)];
        const SortKey& b = keys[static_cast<size_t>(y)];
        return order == Qt::AscendingOrder ? less(a, b, numeric) : less(b, a, numeric);
    });
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<int> newRowOf(rows_.size());
    for (size_t i = 0; i < perm.size(); ++i) newRowOf[static_cast<size_t>(perm[i])] = static_cast<int>(i);
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& idx : before)
        after.append(index(newRowOf[static_cast<size_t>(idx.row())], idx.column()));
    std::vector<FileListRow> sortedRows;
    sortedRows.reserve(rows_.size());
    for (int p : perm) sortedRows.push_back(std::move(rows_[static_cast<size_t>(p)]));
    rows_ = std::move(sortedRows);
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// ---- FileListView ----

FileListView::FileListView(QWidget* parent)
    : QStackedWidget(parent), model_(new FileListModel(this)),
      selection_(new QItemSelectionModel(model_, this)), iconView_(new QListView(this)),
      detailView_(new QTreeView(this)), editTimer_(new QTimer(this)) {
    for (QAbstractItemView* v : {static_cast<QAbstractItemView*>(iconView_), static_cast<QAbstractItemView*>(detailView_)}) {
        // One delegate a view: a view takes the editors only of its own delegate.
        auto* delegate = new DropHighlightDelegate(this, v == detailView_, v);
        v->setModel(model_);
        v->setSelectionModel(selection_);
        v->setSelectionMode(QAbstractItemView::ExtendedSelection);
        v->setSelectionBehavior(QAbstractItemView::SelectRows);
        v->setEditTriggers(QAbstractItemView::NoEditTriggers);
        v->setItemDelegate(delegate);
        new PressOnItemFilter(v);
    }
    // Every item is as large as the longest label needs (the delegate answers at once).
    iconView_->setUniformItemSizes(false);
    iconView_->viewport()->installEventFilter(this);
    connect(model_, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { measureLabels(first, last); });
    connect(model_, &QAbstractItemModel::modelReset, this, [this] { measureLabels(-1, -1); });
    connect(model_, &QAbstractItemModel::dataChanged, this, [this] { measureLabels(-1, -1); });
    // A pending rename belongs to the rows as they were clicked.
    connect(model_, &QAbstractItemModel::modelReset, this, &FileListView::cancelLabelEdit);
    connect(model_, &QAbstractItemModel::rowsInserted, this, &FileListView::cancelLabelEdit);
    connect(model_, &QAbstractItemModel::rowsRemoved, this, &FileListView::cancelLabelEdit);
    connect(model_, &QAbstractItemModel::layoutChanged, this, &FileListView::cancelLabelEdit);
    editTimer_->setSingleShot(true);
    connect(editTimer_, &QTimer::timeout, this, &FileListView::startLabelEdit);
    detailView_->setRootIsDecorated(false);
    detailView_->setItemsExpandable(false);
    detailView_->setUniformRowHeights(true);
    detailView_->setAllColumnsShowFocus(true);
    // A name wider than its column keeps its start and its end, as in the list modes.
    detailView_->setTextElideMode(Qt::ElideMiddle);
    detailView_->header()->setSectionsMovable(false);
    addWidget(iconView_);
    addWidget(detailView_);
    setView(0);
}

QAbstractItemView* FileListView::currentView() const {
    return view_ == 3 ? static_cast<QAbstractItemView*>(detailView_) : static_cast<QAbstractItemView*>(iconView_);
}

void FileListView::setView(int view) {
    if (view < 0 || view > 3) return;
    cancelLabelEdit();
    view_ = view;
    model_->setLargeIcons(view == 0);
    switch (view) {
    case 0:
        iconView_->setViewMode(QListView::IconMode);
        iconView_->setIconSize(QSize(kLargeIcon, kLargeIcon));
        iconView_->setFlow(QListView::LeftToRight);
        iconView_->setWrapping(true);
        iconView_->setWordWrap(true);
        break;
    case 1:
    case 2:
        iconView_->setViewMode(QListView::ListMode);
        iconView_->setIconSize(QSize(kSmallIcon, kSmallIcon));
        iconView_->setFlow(view == 1 ? QListView::LeftToRight : QListView::TopToBottom);
        iconView_->setWrapping(true);
        iconView_->setWordWrap(false);
        // A name wider than the pane keeps its start and its end, so that names that differ
        // only at their end still differ; its tool tip shows it whole.
        iconView_->setTextElideMode(Qt::ElideMiddle);
        break;
    default:
        break;
    }
    if (view != 3) measureLabels(-1, -1);
    setArrange(arrange_);
    setCurrentWidget(currentView());
}

QStringList FileListView::wrappedLabel(const QString& text) const {
    QTextLayout layout(text, iconView_->font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    std::vector<std::pair<int, int>> spans;  // each line's first and end position
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::max(lineWidth_, kLargeLabelWidth));
        spans.emplace_back(line.textStart(), line.textStart() + line.textLength());
    }
    layout.endLayout();
    // A word broken inside leaves no lone letter on a line: the letter before it comes along.
    auto letters = [&](int from, int to) {
        int n = 0;
        for (int at = from; at < to; at = layout.nextCursorPosition(at)) ++n;
        return n;
    };
    for (size_t i = 1; i < spans.size(); ++i) {
        auto& [start, end] = spans[i];
        if (start <= 0 || start >= end) continue;
        int last = end;
        while (last > start && text.at(last - 1).isSpace()) --last;
        const bool inWord = !text.at(start - 1).isSpace() && !text.at(start).isSpace();
        if (inWord && letters(start, last) == 1 && letters(spans[i - 1].first, spans[i - 1].second) > 2) {
            start = layout.previousCursorPosition(start);
            spans[i - 1].second = start;
        }
    }
    QStringList lines;
    for (const auto& [start, end] : spans) lines.append(text.mid(start, end - start).trimmed());
    if (lines.isEmpty()) lines.append(QString());
    return lines;
}

QStringList FileListView::labelLines(int row) const {
    if (row < 0 || row >= itemCount()) return {};
    const QString& text = model_->row(row).text;
    return view_ == 0 ? wrappedLabel(text) : QStringList{text};
}

QSize FileListView::itemSize() const {
    const QFontMetrics fm(iconView_->font());
    if (view_ == 0)
        return {std::max(lineWidth_, kLargeLabelWidth) + kLargeLabelPad,
                kMargin + kLargeIcon + kMargin + labelLines_ * fm.lineSpacing() + kMargin};
    // As wide as the style needs for the widest name, but never wider than the pane: a name
    // that cannot fit it is shortened rather than cut at the pane's edge.
    const int height = std::max(20, fm.height() + 4);
    auto* delegate = static_cast<const DropHighlightDelegate*>(iconView_->itemDelegate());
    constexpr int kProbe = 1000;
    int width = labelWidth_ + kProbe - delegate->listRoom(iconView_, kProbe);
    if (view_ == 1) width = std::max(kSmallItemMinWidth, width);
    if (const int pane = iconView_->viewport()->width(); pane > 0) width = std::min(width, pane);
    return {width, height};
}

void FileListView::measureLabels(int first, int last) {
    // The details keep their columns; a list mode measures when it is chosen.
    if (view_ == 3) return;
    if (first < 0) {
        labelWidth_ = 0;
        labelLines_ = 1;
        first = 0;
        last = itemCount() - 1;
    }
    // Measured as the text layout lays a line out, overhang included: a label as wide as its
    // line is not wrapped, and a name as wide as the room the style leaves is not shortened.
    const QFont font = iconView_->font();
    auto width = [&](const QString& text) { return oneLineWidth(font, text); };
    for (int r = first; r <= last && r < itemCount(); ++r)
        labelWidth_ = std::max(labelWidth_, width(model_->row(r).text));
    // Only the large-icon mode wraps; the others need the width alone. The line grows only
    // while every label measured before fits it whole, so their single lines stay single.
    if (view_ == 0) {
        lineWidth_ = std::clamp(labelWidth_, kLargeLabelWidth,
                                std::max(kLargeLabelWidth, width(QString::fromLatin1(kWidestShortName))));
        for (int r = first; r <= last && r < itemCount(); ++r)
            labelLines_ = std::max(labelLines_, static_cast<int>(wrappedLabel(model_->row(r).text).size()));
    }
    applyItemSize();
}

void FileListView::applyItemSize() {
    if (view_ == 3) return;
    const QSize item = itemSize();
    const QSize grid = view_ == 0 ? QSize(item.width() + kMargin, item.height() + kMargin) : item;
    if (iconView_->gridSize() != grid) iconView_->setGridSize(grid);
}

void FileListView::setSortKey(int column) {
    sortKey_ = column;
    if (sorted_) sortNow();
}

void FileListView::setSortOrder(int order) {
    sortOrder_ = order == 1 ? 1 : 0;
    if (sorted_) sortNow();
}

void FileListView::setSortSpec(int column, int order) {
    sortKey_ = column;
    sortOrder_ = order == 1 ? 1 : 0;
    if (sorted_) sortNow();
}

void FileListView::setSorted(bool sorted) {
    sorted_ = sorted;
    if (sorted_) sortNow();
}

void FileListView::sortNow() {
    model_->sortRows(sortKey_, sortOrder_ == 1 ? Qt::DescendingOrder : Qt::AscendingOrder);
    detailView_->header()->setSortIndicatorShown(true);
    detailView_->header()->setSortIndicator(sortKey_, sortOrder_ == 1 ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void FileListView::setArrange(int arrange) {
    arrange_ = arrange;
    if (iconView_->viewMode() == QListView::IconMode) {
        iconView_->setMovement(arrange == 0 ? QListView::Free : QListView::Static);
        iconView_->setResizeMode(arrange == 0 ? QListView::Fixed : QListView::Adjust);
    } else {
        iconView_->setMovement(QListView::Static);
        iconView_->setResizeMode(QListView::Adjust);
    }
    // A movement turns the view's own dragging on; the window starts and takes drags itself.
    iconView_->setDragEnabled(false);
    iconView_->viewport()->setAcceptDrops(acceptDrops());
}

void FileListView::clearItems() {
    dropRow_ = -1;
    model_->clear();
}

void FileListView::setSelected(int row, bool selected) {
    if (row < 0 || row >= itemCount()) return;
    selection_->select(model_->index(row, 0), (selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) |
                                                  QItemSelectionModel::Rows);
}

// An item is selected with its first column: the icon modes show and select only that one.
bool FileListView::isSelected(int row) const {
    return row >= 0 && row < itemCount() && selection_->isSelected(model_->index(row, 0));
}

int FileListView::focusedRow() const {
    const QModelIndex current = selection_->currentIndex();
    return current.isValid() ? current.row() : -1;
}

void FileListView::setFocusedRow(int row) {
    if (row < 0 || row >= itemCount()) {
        selection_->setCurrentIndex({}, QItemSelectionModel::NoUpdate);
        return;
    }
    selection_->setCurrentIndex(model_->index(row, 0), QItemSelectionModel::NoUpdate);
}

int FileListView::HitTest(double xTwips, double yTwips) const {
    QAbstractItemView* v = currentView();
    const QPoint p(foundation::ui::pixelsX(v, xTwips), foundation::ui::pixelsY(v, yTwips));
    const QModelIndex idx = v->indexAt(v->viewport()->mapFrom(v, p));
    return idx.isValid() ? idx.row() : -1;
}

void FileListView::setDropHighlight(int row) {
    dropRow_ = row >= 0 && row < itemCount() ? row : -1;
    iconView_->viewport()->update();
    detailView_->viewport()->update();
}

// ---- In-place rename ----

void FileListView::requestLabelEdit(int row) {
    cancelLabelEdit();
    if (row < 0 || row >= itemCount() || !canEditLabel || !canEditLabel()) return;
    editRow_ = row;
    // Input of every window counts: a menu or a dialog of the program takes it too.
    qApp->installEventFilter(this);
    editTimer_->start(QGuiApplication::styleHints()->mouseDoubleClickInterval());
}

void FileListView::cancelLabelEdit() {
    if (editRow_ < 0) return;
    editRow_ = -1;
    editTimer_->stop();
    qApp->removeEventFilter(this);
}

bool FileListView::eventFilter(QObject* watched, QEvent* event) {
    // The list modes' items are never wider than the pane.
    if (event->type() == QEvent::Resize && watched == iconView_->viewport() &&
        (view_ == 1 || view_ == 2))
        applyItemSize();
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::InputMethod:
    case QEvent::ContextMenu:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TabletPress:
    case QEvent::Drop: cancelLabelEdit(); break;
    default: break;
    }
    return QStackedWidget::eventFilter(watched, event);
}

void FileListView::startLabelEdit() {
    const int row = editRow_;
    cancelLabelEdit();
    // Only the row the click chose, still alone selected, in a list that takes input now.
    if (row < 0 || row >= itemCount() || focusedRow() != row || !isSelected(row)) return;
    for (int i = 0; i < itemCount(); ++i)
        if (i != row && isSelected(i)) return;
    QAbstractItemView* view = currentView();
    if (!view->isVisible() || !view->isEnabled() || QApplication::activePopupWidget() ||
        QApplication::activeModalWidget())
        return;
    view->edit(model_->index(row, 0));
}

std::string FileListView::text(int i) const { return str(model_->row(i).text); }
std::string FileListView::tag(int i) const { return str(model_->row(i).tag); }
std::string FileListView::subItem1(int i) const { return str(model_->row(i).sub[0]); }
std::string FileListView::viewTag() const { return str(tag_); }

}  // namespace qel::window::ui
