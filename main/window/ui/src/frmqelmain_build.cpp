// The window's controls and the build steps that give them captions, pictures and menus.
#include "window/menutable.h"
#include "window/ui/frmqelmain.h"

#include "comm/ui/plaintext.h"
#include "comm/ui/qteventpump.h"
#include "window/ui/passivedrops.h"
#include "window/ui/splitterbar.h"

#include "foundation/maincontext.h"
#include "foundation/ui/ncprogui.h"
#include "foundation/ui/qtlayout.h"

#include <QActionGroup>
#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QFrame>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QScrollBar>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <string_view>
#include <utility>

namespace qel::window::ui {

using comm::ui::qs;

namespace {

// Makes a plain container that Qt fills with its palette background. The parent given owns it, so
// nothing here deletes it. Set_PanelColors later changes the palette role that the fill uses.
QWidget* band(QWidget* parent, const char* name) {
    auto* w = new QWidget(parent);
    w->setObjectName(name);
    w->setAutoFillBackground(true);
    return w;
}

// The toolbar's buttons: key, picture, tool-tip text, the list it belongs to (444 upper,
// 445 lower, 0 none).
struct ToolButtonDef {
    // Used three ways: as the action's object name, as its key in toolButtons_, and as the
    // argument handed to tbarMain_ButtonClick.
    const char* key;
    const char* picture;
    int32_t tip;
    int32_t list;
};

constexpr ToolButtonDef kConnButtons[] = {
    {"CONN_NC", "CONN_NC", 305, 0}, {"CONN_DS", "CONN_DS", 307, 0}, {"CONN_FTP", "CONN_FTP", 306, 0}};
// The upper and lower buttons share the tip texts 301 to 304, so the list number is what tells
// their tool tips apart.
constexpr ToolButtonDef kUpperButtons[] = {{kUpperViewButtons[0], "VW_ICON_HIGH", 301, 444},
                                           {kUpperViewButtons[1], "VW_SMALLICON_HIGH", 302, 444},
                                           {kUpperViewButtons[2], "VW_LIST_HIGH", 303, 444},
                                           {kUpperViewButtons[3], "VW_DETAIL_HIGH", 304, 444}};
constexpr ToolButtonDef kLowerButtons[] = {{kLowerViewButtons[0], "VW_ICON_LOW", 301, 445},
                                           {kLowerViewButtons[1], "VW_SMALLICON_LOW", 302, 445},
                                           {kLowerViewButtons[2], "VW_LIST_LOW", 303, 445},
                                           {kLowerViewButtons[3], "VW_DETAIL_LOW", 304, 445}};

}  // namespace

// Creates the widgets and wires their callbacks, but gives them no geometry; the splitter
// callbacks leave that to placeControls. The steps of Build_MainWindow use these pointers without
// testing them, so this has to run first.
void FrmQelMain::createControls() {
    auto* client = new QWidget(this);
    client->setObjectName("client");
    setCentralWidget(client);

    pctToolBarBase = band(client, "pctToolBarBase");
    cmbSource = new QComboBox(pctToolBarBase);
    cmbSource->setObjectName("cmbSource");
    tbarMain = new QToolBar(pctToolBarBase);
    tbarMain->setObjectName("tbarMain");
    tbarMain->setIconSize(QSize(16, 16));
    tbarMain->setToolButtonStyle(Qt::ToolButtonIconOnly);
    tbarMain->setMovable(false);
    tbarMain->setFloatable(false);

    pctLabelBase = band(client, "pctLabelBase");
    sbarSource = new PanelBar(pctLabelBase, 1);
    sbarSource->setObjectName("sbarSource");
    sbarFile = new PanelBar(pctLabelBase, 3);
    sbarFile->setObjectName("sbarFile");
    // Panels are numbered from 1, so this marks the last of the three. Panel 1 gets its caption in
    // Set_Captions.
    sbarFile->setPanelPath(3, true);

    tvwSource = new QTreeWidget(client);
    tvwSource->setObjectName("tvwSource");
    cmdSepBar = new SplitterBar(Qt::Vertical, client);
    cmdSepBar->setObjectName("cmdSepBar");
    lvwFile = new FileListView(client);
    lvwFile->setObjectName("lvwFile");
    sldPage = new QSlider(Qt::Vertical, client);
    sldPage->setObjectName("sldPage");
    // An explicit hide is remembered by Qt. Without it, the slider would appear together with the
    // window at the first show().
    sldPage->hide();

    cmdFileSepBar = new SplitterBar(Qt::Horizontal, client);
    cmdFileSepBar->setObjectName("cmdFileSepBar");
    pctNcFileBase = band(client, "pctNcFileBase");
    sbarConnMcn = new PanelBar(pctNcFileBase, 1);
    sbarConnMcn->setObjectName("sbarConnMcn");
    sbarNcFile = new PanelBar(pctNcFileBase, 4);
    sbarNcFile->setObjectName("sbarNcFile");
    sbarNcFile->setPanelPath(4, true);
    tvwFtp = new QTreeWidget(client);
    tvwFtp->setObjectName("tvwFtp");
    tvwFtp->setVisible(false);
    lvwNcFile = new FileListView(client);
    lvwNcFile->setObjectName("lvwNcFile");

    pctStatusBarBase = band(client, "pctStatusBarBase");
    Label2 = new QLabel(pctStatusBarBase);
    Label2->setObjectName("Label2");
    // Keeps the label from its default of guessing the format, in which text that looks like
    // markup would be rendered as rich text.
    Label2->setTextFormat(Qt::PlainText);
    Label2->setText("Label2");
    pbarMain = new QProgressBar(pctStatusBarBase);
    pbarMain->setObjectName("pbarMain");
    pbarMain->setTextVisible(false);
    pbarMain->hide();
    sbarMain = new PanelBar(pctStatusBarBase, 2);
    sbarMain->setObjectName("sbarMain");
    sbarMain->panelClicked = [this](int panel) { sbarMain_PanelClick(panel); };

    // The debug frame, hidden unless the command line asks for it; the layout never moves it.
    frDmyComm = new QFrame(client);
    frDmyComm->setObjectName("frDmyComm");
    frDmyComm->setAutoFillBackground(true);
    cmbDmyComm = new QComboBox(frDmyComm);
    cmbDmyComm->setObjectName("cmbDmyComm");
    // Has to come before setEditText, which needs the line edit that only an editable combo box
    // has.
    cmbDmyComm->setEditable(true);
    cmbDmyComm->setEditText("Combo1");
    txtDmyComm = new QLineEdit("Text1", frDmyComm);
    txtDmyComm->setObjectName("txtDmyComm");
    cmdSetDmyComm = new QPushButton("&Set", frDmyComm);
    cmdSetDmyComm->setObjectName("cmdSetDmyComm");
    cmdCdaGetAll = new QPushButton("on", frDmyComm);
    cmdCdaGetAll->setObjectName("cmdCdaGetAll");
    // The lambda drops the checked flag that clicked carries and passes a fixed 0 to the handler.
    connect(cmdCdaGetAll, &QPushButton::clicked, this, [this] { cmdCdaGetAll_Click(0); });
    Label1 = new QLabel("Label1", frDmyComm);
    Label1->setObjectName("Label1");
    Label1->setTextFormat(Qt::PlainText);
    frDmyComm->hide();

    tNodeClick = new QTimer(this);
    tNodeClick->setObjectName("tNodeClick");
    // One start gives at most one timeout, and starting it again while it runs begins the wait
    // anew.
    tNodeClick->setSingleShot(true);

    // Splitter drags.
    cmdSepBar->mouseDown = [this](double, double) {
        // The splitter logic works on layout_.g, the same geometry for all the drag callbacks,
        // while the widgets are moved separately by placeControls. Raising the bar keeps it
        // visible above its sibling widgets while it is dragged across them.
        splitters_.cmdSepBar_MouseDown(layout_.g, splitterContext());
        cmdSepBar->raise();
    };
    cmdSepBar->mouseMove = [this](double x, double) {
        // Only x matters for the vertical bar, as only y does for the horizontal one below. The
        // result says whether the controls have to be placed again, so a move that returns false
        // costs no new layout.
        if (splitters_.cmdSepBar_MouseMove(layout_.g, x)) placeControls();
    };
    cmdSepBar->mouseUp = [this](double, double) {
        if (splitters_.cmdSepBar_MouseUp(layout_.g, splitterContext())) placeControls();
    };
    cmdFileSepBar->mouseDown = [this](double, double) {
        splitters_.cmdFileSepBar_MouseDown(layout_.g, splitterContext());
        cmdFileSepBar->raise();
    };
    cmdFileSepBar->mouseMove = [this](double, double y) {
        if (splitters_.cmdFileSepBar_MouseMove(layout_.g, y)) placeControls();
    };
    cmdFileSepBar->mouseUp = [this](double, double) {
        if (splitters_.cmdFileSepBar_MouseUp(layout_.g, splitterContext())) {
            placeControls();
            // Raised once more after the placing, so that the bar ends on top of its siblings.
            // This happens only when the controls were in fact placed again.
            cmdFileSepBar->raise();
        }
    };
    // Lets repaints and other pending events through during a drag, but leaves mouse and key
    // events in the queue for later. Were they delivered here, another mouse move could enter the
    // splitter callbacks while one is still at work.
    splitters_.pump = [] { QApplication::processEvents(QEventLoop::ExcludeUserInputEvents); };

    // The surfaces that take no drops; the bare window is one of them.
    passiveDrops_ = new PassiveDrops([this](int16_t pointer) { mDragPointer = pointer; }, this);
    passiveDrops_->setObjectName("passiveDrops");
    // Runs at the end because each widget named must already exist. The element type is spelled
    // out since the pointers are of different classes and could not be deduced as one list. A new
    // surface that should take no drops has to be added here.
    for (QWidget* w : std::initializer_list<QWidget*>{client, pctToolBarBase, pctLabelBase, sbarFile, pctNcFileBase,
                                                      pctStatusBarBase, pbarMain, sbarMain, Label2, frDmyComm,
                                                      cmbDmyComm, cmdCdaGetAll, Label1, cmdSepBar, cmdFileSepBar})
        passiveDrops_->watch(w);
}

// Builds the menus in one pass over the table and records them under array name and index: menus_
// holds the entries that open a menu, menuItems_ holds the action of every entry. A parent must
// stand before its children in the table, because its menu is looked up while the child is being
// made.
void FrmQelMain::createMenus() {
    const auto& table = MenuTable();
    // Items that open a menu of their own.
    std::set<std::pair<std::string_view, int16_t>> parents;
    // A pass of its own, because an entry comes before its children and must already know whether
    // to become a submenu or a plain action. The string_view keys compare the characters of the
    // names, not their addresses.
    for (const MenuEntry& c : table)
        if (c.parentArray) parents.emplace(c.parentArray, c.parentIndex);
    auto opensMenu = [&](const MenuEntry& e) { return parents.count({e.array, e.index}) != 0; };
    for (const MenuEntry& e : table) {
        const std::string array = e.array;
        const QString caption = QString::fromUtf8(e.caption);
        QAction* action = nullptr;
        if (!e.parentArray) {
            auto* menu = new QMenu(caption, this);
            menu->setObjectName(QString::fromStdString(array));
            menus_[array][e.index] = menu;
            // The two context menus are top-level entries as well, with the same recording and
            // aboutToShow hook, but they stay off the menu bar.
            const bool popup = array == kPcContextMenu || array == kNcContextMenu;
            if (!popup) menuBar()->addMenu(menu);
            action = menu->menuAction();
            // Only top-level menus are hooked here, with -1 in place of an entry index. The name
            // is captured by value because the local string ends with this turn of the loop.
            connect(menu, &QMenu::aboutToShow, this, [this, array] { onMenuAboutToShow(array, -1); });
        } else {
            // The subscript would insert a null pointer for a parent not made yet, and the calls
            // below use the result untested. This is where the table's order matters.
            QMenu* parent = menus_[e.parentArray][e.parentIndex];
            // Tested before the separator flag, so an entry with children becomes a submenu
            // whatever its flags say.
            if (opensMenu(e)) {
                auto* menu = parent->addMenu(caption);
                menu->setObjectName(QString::fromStdString(MenuKey(array, e.index)));
                menus_[array][e.index] = menu;
                action = menu->menuAction();
            } else if (e.flags & kMenuSeparator) {
                action = parent->addSeparator();
            } else {
                action = parent->addAction(caption);
                const int16_t index = e.index;
                connect(action, &QAction::triggered, this, [this, array, index] { onMenuTriggered(array, index); });
            }
        }
        // For a submenu, the QMenu and its action carry the same object name, so a search by name
        // should also give the type. A top-level QMenu is named by its array alone.
        action->setObjectName(QString::fromStdString(MenuKey(array, e.index)));
        // For an entry that opens a menu this is the menu's own action, so hiding it takes the
        // whole branch out of sight.
        if (e.flags & kMenuHiddenInDefinition) action->setVisible(false);
        menuItems_[array][e.index] = action;
    }
    // Makes the plain entries of these arrays able to show a check mark; separators and submenu
    // openers are passed over. Qt flips a checkable action on a click before it emits triggered,
    // so onMenuTriggered runs with the new state already set.
    for (const char* array : {"mnuViewUpper", "mnuViewLower", "mnuViewUpperArrange", "mnuViewLowerArrange",
                              "mnuCommConn", "mnuCommPath"})
        for (QAction* a : menuItems_[array])
            if (!a->isSeparator() && !a->menu()) a->setCheckable(true);
    // Of the View menu's own entries only the two bars are on or off; Refresh is a command.
    for (int16_t bar : {0, 1})
        if (QAction* a = menuItem("mnuViewSub", bar)) a->setCheckable(true);
}

// Uses find rather than the subscript, so asking for an unknown array adds nothing to the map. An
// unknown array and an unknown index both give null, which callers have to test.
QAction* FrmQelMain::menuItem(const std::string& array, int16_t index) const {
    auto it = menuItems_.find(array);
    if (it == menuItems_.end()) return nullptr;
    return it->second.value(index, nullptr);
}

// Gives null also for an entry that exists but opens no menu; Set_Captions relies on this to tell
// the two kinds apart.
QMenu* FrmQelMain::menuOf(const std::string& array, int16_t index) const {
    auto it = menus_.find(array);
    if (it == menus_.end()) return nullptr;
    return it->second.value(index, nullptr);
}

// Null until Build_Toolbar has filled the map, and for a key it does not hold.
QAction* FrmQelMain::toolButton(const QString& key) const { return toolButtons_.value(key, nullptr); }

// Runs the build steps in an order they depend on: the toolbar pictures are loaded before
// Build_Toolbar takes icons from them, and each tree is set up before it is cleared.
// createControls and createMenus must have run already, since the steps fill in what those made.
void FrmQelMain::Build_MainWindow() {
    show();
    Set_Captions();
    Set_ToolbarImageList();
    Init_SourceTree();
    Set_ListImageLists();
    Hide_UnusedMenus();
    Build_Toolbar();
    Clear_SourceTree();
    Set_PcListColumns();
    Set_NcListColumns();
    Init_NcTree();
    Clear_NcTree();
    Init_MainStatusBar();
    Set_PanelColors();
    Load_Settings_ScreenPosition();
    // Set before Arrange_Controls, so that the first arranging already finds the window marked as
    // built.
    built_ = true;
    Arrange_Controls();
    show();
    Pump_Events();
}

void FrmQelMain::Set_Captions() {
    for (const MenuEntry& e : MenuTable()) {
        // A negative text number means there is no text to look up, and the entry keeps the
        // caption it got from the table in createMenus.
        if (e.text < 0) continue;
        if (QAction* a = menuItem(e.array, e.index)) {
            a->setText(qs(text(e.text)));
            if (QMenu* m = menuOf(e.array, e.index)) m->setTitle(a->text());
        }
    }
    sbarSource->setSimpleText(qs(text(238)));
    sbarConnMcn->setSimpleText(qs(text(239)));
    sbarFile->setPanelText(1, qs(text(215)));
    sbarNcFile->setPanelText(1, qs(text(216)));
    setWindowTitle(qs(text(0)));
    // The prompts get the same text 0 as the window title, so the two agree.
    ctx_.prompt.setProgramTitle(text(0));
}

// The flagged entries are hidden after Set_MenuBySourceKind has run, so within this step the flag
// has the last word on whether they show.
void FrmQelMain::Hide_UnusedMenus() {
    Set_MenuBySourceKind();
    for (const MenuEntry& e : MenuTable())
        if (e.flags & kMenuHiddenAtBuild)
            if (QAction* a = menuItem(e.array, e.index)) a->setVisible(false);
}

// Build_Toolbar looks its icons up by these names. A picture named in one of the button tables has
// to be listed here too.
void FrmQelMain::Set_ToolbarImageList() {
    LoadImageList(imglstToolBars, {"VW_ICON", "VW_SMALLICON", "VW_LIST", "VW_DETAIL", "CONN_NC1", "CONN_DS1",
                                   "CONN_FTP1", "VW_ICON_HIGH", "VW_SMALLICON_HIGH", "VW_LIST_HIGH", "VW_DETAIL_HIGH",
                                   "VW_ICON_LOW", "VW_SMALLICON_LOW", "VW_LIST_LOW", "VW_DETAIL_LOW", "CONN_NC",
                                   "CONN_DS", "CONN_FTP"});
}

namespace {

// The chosen folder's row stays in sight. Sideways its name is shown with as little scrolling
// as that takes, so the rows above it keep as much of their names as the width allows; after a
// new layout nothing moves while the name is in sight (a user's own scroll stays), after a new
// choice the least scroll is taken. Up and down, a row the sideways bar came to cover in part
// is brought up.
void keepChosenInSight(QTreeWidget* tree, bool newChoice) {
    QTreeWidgetItem* item = tree->currentItem();
    if (!item) return;
    QRect shown = tree->visualItemRect(item);
    if (shown.isEmpty()) return;  // inside a closed branch
    QScrollBar* bar = tree->horizontalScrollBar();
    const QRect viewport = tree->viewport()->rect();
    // True when at least part of the row lies within the viewport's height. With a viewport 200
    // high, bottom() is 199: a row 16 high at top 190 ends at 205 and is brought up, while one at
    // top 210 is wholly outside and is left where the user scrolled it.
    const bool partly = shown.bottom() >= 0 && shown.top() <= viewport.bottom();
    if (partly && (shown.top() < 0 || shown.bottom() > viewport.bottom())) {
        // The view's own scroll would also go back to the column's start sideways.
        const int sideways = bar->value();
        tree->scrollToItem(item);
        bar->setValue(sideways);
        // Read again because the scroll has moved the row, and the sums below need its present
        // place.
        shown = tree->visualItemRect(item);
    }
    // Adding the scroll value back gives the name's start as it would be with the tree scrolled
    // fully to the left, so it does not depend on the present scroll.
    const int left = shown.left() + bar->value();
    const int nameWidth = tree->sizeHintForIndex(tree->indexFromItem(item)).width();
    // The least scroll that brings the name's end to the right edge, but never past its start.
    // With left 60 and a viewport of 160, a name 150 wide gives 50; one 250 wide gives 150, cut to
    // 60, so its beginning shows; one 80 wide gives -20, raised to 0.
    const int least = std::clamp(left + nameWidth - viewport.width(), 0, left);
    const bool inSight = shown.left() >= 0 && shown.left() + nameWidth <= viewport.width();
    if (newChoice || !inSight) bar->setValue(least);
}

// A folder tree shows every name whole: its one column takes the width of its longest
// label, the window widens the trees' column to it (fit), and where even that is too narrow
// the tree scrolls sideways, rather than cutting names to "..." that cannot be told apart
// (PATH1, PATH2, ...).
void setUpFolderTree(QTreeWidget* tree, const std::function<void()>& fit) {
    tree->setHeaderHidden(true);
    tree->setRootIsDecorated(true);
    tree->setIconSize(QSize(16, 16));
    tree->setTextElideMode(Qt::ElideNone);
    // A stretched last section would follow the tree's width instead of the names, and this tree's
    // only column is also its last.
    tree->header()->setStretchLastSection(false);
    tree->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    tree->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Looked at once the tree has laid its items out: after a choice (a quiet one too) and
    // after every change of the column's width, which a rebuild of the tree always makes. The
    // trees' column is fitted to the names then, not when only the tree's own width changed:
    // a user's drag of the splitter holds until the names shown change.
    auto* later = new QTimer(tree);
    // With an interval of 0 it fires when control is back in the event loop. Several starts before
    // that come out as one timeout, so a burst of changes is handled once.
    later->setSingleShot(true);
    later->setInterval(0);
    // The fit shows what a command changed in the tree as it changes it.
    comm::ui::QtEventPump::layoutOfCommands(later);
    // What the timer remembers between timeouts, shared by the lambdas below. The column starts at
    // -1, a width no section has, so the first timeout calls fit.
    struct Seen {
        bool newChoice = false;
        int column = -1;
    };
    auto seen = std::make_shared<Seen>();
    QObject::connect(later, &QTimer::timeout, tree, [tree, seen, fit] {
        const int column = tree->header()->sectionSize(0);
        // If the column was 180 at the last look and still is, only the tree's own width changed
        // and fit is left out. Opening a folder with longer names may make it 240, and then fit
        // runs.
        if (seen->newChoice || column != seen->column) fit();
        seen->column = column;
        // Comes after fit, so that the scroll is worked out for the width the tree has by then.
        // The exchange clears the flag as it reads it, so one choice counts once.
        keepChosenInSight(tree, std::exchange(seen->newChoice, false));
    });
    // Listens to the selection model rather than the tree, so the signal still comes when the
    // tree's own signals are blocked.
    QObject::connect(tree->selectionModel(), &QItemSelectionModel::currentChanged, later, [later, seen] {
        seen->newChoice = true;
        later->start();
    });
    // The range changes with the viewport's width as well as the column's, which is why the
    // timeout compares column widths. The overload without arguments is named because start(int)
    // would take the range's minimum as an interval.
    QObject::connect(tree->horizontalScrollBar(), &QScrollBar::rangeChanged, later,
                     qOverload<>(&QTimer::start));
}

}  // namespace

// Meant to run once per window: setUpFolderTree adds a timer and connections on each call, so a
// repeat would double them. Clear_SourceTree is the step that can be repeated.
void FrmQelMain::Init_SourceTree() {
    LoadImageList(imglstSources, {"MACHINE_LIST", "DBFILE_LIST", "DIR_LIST", "MACHINE", "DBFILE", "DIR", "OPEN",
                                  "MYCOMPUTER", "NC", "CNC_MEM", "DEF_FOLD1", "DEF_FOLD", "CONN_MCN_OLD",
                                  "CONN_MCN_SMALL_OLD", "CNC_DEVICE", "DRIVE_NET", "PC_NET", "CONN_MCN",
                                  "CONN_MCN_SMALL"});
    setUpFolderTree(tvwSource, [this] { fitTreesToNames(); });
}

void FrmQelMain::Set_ListImageLists() {
    // Both lists are loaded under the same names, so one key finds a picture in either size.
    for (ImageList* list : {&imglstIcons, &imglstSmallIcons})
        LoadImageList(*list, {"MAIN", "SUB", "LIST", "UNDEF", "MAIN_B", "SUB_B", "LIST_B", "UNDEF_B", "NC_PROG", "DIR",
                              "NC_PROG_SELECT", "MAIN_SELECT", "SUB_SELECT", "LIST_SELECT", "UNDEF_SELECT", "NC_DATA",
                              "DATA"});
    // The icon is looked up when the model asks for it, not now. The lambdas hold the window's
    // pointer, so they must not be called after the window is gone.
    auto large = [this](const QString& key) { return imglstIcons.icon(key); };
    auto small = [this](const QString& key) { return imglstSmallIcons.icon(key); };
    lvwFile->model()->setIcons(large, small);
    lvwNcFile->model()->setIcons(large, small);
}

void FrmQelMain::Build_Toolbar() {
    tbarMain->clear();
    // Adds a separator and then one group of buttons, so checking a button affects only those of
    // its own group.
    auto addGroup = [this](const ToolButtonDef* defs, size_t n) {
        tbarMain->addSeparator();
        auto* group = new QActionGroup(tbarMain);
        // At most one button of the group is checked, and clicking the checked one may leave none.
        // The plain exclusive policy would not let the user switch the last one off.
        group->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
        for (size_t i = 0; i < n; ++i) {
            const ToolButtonDef& d = defs[i];
            std::string tip = text(d.tip);
            // The first upper button gets text 301 followed by text 444 in brackets, the first
            // lower one text 301 with text 445. The connection buttons have list 0 and keep the
            // bare tip.
            if (d.list != 0) tip += "(" + text(d.list) + ")";
            auto* a = new QAction(imglstToolBars.icon(d.picture), QString(), tbarMain);
            a->setObjectName(d.key);
            a->setToolTip(plainToolTip(qs(tip)));
            a->setCheckable(true);
            group->addAction(a);
            tbarMain->addAction(a);
            const QString key = d.key;
            connect(a, &QAction::triggered, this, [this, key] { tbarMain_ButtonClick(key); });
            toolButtons_.insert(key, a);
        }
    };
    addGroup(kConnButtons, std::size(kConnButtons));
    addGroup(kUpperButtons, std::size(kUpperButtons));
    addGroup(kLowerButtons, std::size(kLowerButtons));
    // Has to follow the addGroup calls, since value() gives null for a key not yet inserted and
    // the result is used at once. The hidden buttons stay in toolButtons_ and can still be looked
    // up.
    for (const char* key : {"CONN_FTP", kUpperViewButtons[1], kLowerViewButtons[1]})
        toolButtons_.value(key)->setVisible(false);
    for (const char* key : {"CONN_NC", "CONN_DS", "CONN_FTP"}) toolButtons_.value(key)->setEnabled(false);
}

// Clearing deletes the items, so no pointer to one of them may be used afterwards. The setup made
// by Init_SourceTree stays in force.
void FrmQelMain::Clear_SourceTree() { tvwSource->clear(); }

// Passes the same fit as the source tree, so a change of names in either tree leads to
// fitTreesToNames.
void FrmQelMain::Init_NcTree() {
    setUpFolderTree(tvwFtp, [this] { fitTreesToNames(); });
}

void FrmQelMain::Clear_NcTree() { tvwFtp->clear(); }

void FrmQelMain::Init_MainStatusBar() {
    sbarMain->setPanelAutoSize(1, PanelBar::AutoSize::Spring);
    const QFontMetrics fm(font());
    // Room for text 230 with the widest count expected, plus a fifth to spare, turned from pixels
    // into twips. If the text measures 80 pixels at 15 twips each, the panel gets 1.2 * 80 * 15 =
    // 1440.
    const double width =
        1.2 * fm.horizontalAdvance(qs(text(230) + "99/99")) * foundation::ui::twipsPerPixelX(this);
    sbarMain->setPanelAutoSize(2, PanelBar::AutoSize::None);
    sbarMain->setPanelWidth(2, width);
}

// Gives the bands, splitter bars and debug frame one common background. Auto-fill is set here as
// well because the splitter bars were not made by band(), and the role shows only where the
// background is filled.
void FrmQelMain::Set_PanelColors() {
    for (QWidget* w : std::initializer_list<QWidget*>{pctToolBarBase, pctLabelBase, cmdSepBar, cmdFileSepBar,
                                                      pctNcFileBase, pctStatusBarBase, frDmyComm}) {
        w->setBackgroundRole(QPalette::Button);
        w->setAutoFillBackground(true);
    }
    // Removes the placeholder texts that createControls gave the two labels.
    Label1->clear();
    Label2->clear();
}


}  // namespace qel::window::ui
