// QelMain as the tests run it: the window's sources with a recording prompt service.
//   QEL_TEST_RECORD  file that gets one line per box ("prompt<TAB>flags<TAB>title<TAB>text",
//                    CR and LF written as \r and \n), "shown" when the window is up,
//                    "activate" per request of a later start, and first "args<TAB>" and the
//                    command line's words when it has any
//   QEL_TEST_CLOSE   "shown": close the window once it is up; "activate": close it after
//                    the first activate
//   QEL_TEST_INSTANCE_SCOPE  the instance-name scope (see InstanceGuard), so that the tests'
//                    instances never meet a real QelMain; unset: the program's own name
//   QEL_TEST_PROCESS_ROOT  the folder below which the start rules' process search looks (see
//                    ComMainEnv); unset: every process of the machine
//   QEL_TEST_MACHINE_ROOT  a folder whose "run/user" and "tmp" stand for the machine's where
//                    the instance locks' folder and the temporary folder are looked for (see
//                    userfolders::rootsBelow); unset: the machine's
//   QEL_TEST_TRANSFER "library": the transfer library itself (else a start that always
//                    succeeds); "shown" then also records "state", the source, the path and
//                    whether the CNC memory is connected
//   QEL_TEST_RESULTVIEW a folder-transfer result file: once the window is up, the result
//                    view of that file opens over it; "resultview" is recorded when it is
//                    open, "resultview closed<TAB>" and its push-button value when it closed
//   QEL_TEST_DOWNLOAD any text: once the window is up, a new folder "QelTestDL" of the PC list
//                    (one program in it) is downloaded by the Communication menu, the transfer
//                    dialog answered with OK; "resultview" is recorded when the result view of
//                    the folder transfer is open, "download ended" when the command returned
//   QEL_TEST_VIEW     a file: once the window is up, the viewer opens on it, as View does
//   QEL_TEST_COMMAND  a CNC command, given once the window is up and the file QEL_TEST_GO
//                    names exists (it is removed then): "F5" (the key in the CNC list),
//                    "folder" (a click on the CNC tree's current node), "branch" (the node
//                    //CNC_MEM/USER/PATH2/ of machine 1 opened by its arrow), "path2" (a click
//                    on that node), "delete" (the CNC list's program O00000001 by the list's
//                    context menu), "switch" (a click on machine 2's node), "download" (the PC
//                    list's O0100 by the Communication menu); a transfer dialog is answered
//                    with OK. "command" is recorded before it, "command ended" once it
//                    returned; "shown" then also records "window<TAB>" and the window's X id
//   QEL_TEST_PLACE   a CNC tree node's key: once the window is up, before any command, the node
//                    is clicked (the user's place); "placed" is recorded once the click returned,
//                    "no such place" when the tree has no such node
//   QEL_TEST_PROMPT  "qt": the program's own prompt service, its boxes left to the user: "box<TAB>",
//                    the box's X window, a tab and its whole text are recorded as each box shows,
//                    "answered<TAB>" and the result once a button of it was pressed, "unanswered"
//                    when it went otherwise; "hidden<TAB>" and the box's X window whenever it is
//                    hidden with no button pressed; "key<TAB>", the box's X window, a tab and
//                    "press" or "repeat" for each key press the window system gives a box;
//                    "armed<TAB>" and the box's X window whenever the box comes to take input,
//                    "disarmed<TAB>" and the window whenever it no longer does, "keyboard<TAB>" and
//                    the window whenever the window system gives a box the keyboard
//   QEL_TEST_SHOTS   with QEL_TEST_PROMPT: a client message QEL_TEST_SHOT sent to a box saves the
//                    screen as this path, "_", the message's first value and ".png"; "shot" is
//                    recorded then
//   QEL_TEST_TOOLBUTTON the key of a button of the tool bar: "toolbutton<TAB>" and the middle of
//                    the button on the screen (x<TAB>y), a tab and "enabled" or "disabled" are
//                    recorded before "shown"
// Otherwise every box is answered with OK. A CNC call outside every command records "stray" and the
// routine, an FTP call outside every command "stray ftp" and its request, and either ends the
// program with code 70.
#include "comm/commlib.h"
#include "comm/ui/frmresultview.h"
#include "comm/ui/transferstart.h"
#include "foundation/cmdlineopt.h"
#include "foundation/promptservice.h"
#include "foundation/ui/ncprogui.h"
#include "foundation/ui/qtlayout.h"
#include "foundation/ui/qtprompt.h"
#include "testsupport/recordfile.h"
#include "window/ftpconnection.h"
#include "window/ui/frmqelmain.h"

#include <QAbstractButton>
#include <QAbstractNativeEventFilter>
#include <QAction>
#include <QApplication>
#include <QDynamicPropertyChangeEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QScreen>
#include <QToolBar>
#include <QTreeWidget>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#if QT_CONFIG(xcb)
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

using namespace qel::foundation;

std::string envText(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

void record(const std::string& line) { qel::test::appendRecord(line + "\n"); }

using qel::test::escapedRecord;

class RecordingPrompt : public PromptService {
public:
    int32_t ask(const std::string& text, const std::string& title, int32_t flags) override {
        record("prompt\t" + std::to_string(flags) + "\t" + escapedRecord(effectiveTitle(title)) + "\t" + escapedRecord(text));
        return kResultOk;
    }
};

// The program's own boxes, each recorded as it shows and as it returns; the screen saved on a mark
// the test sends a box.
class WatchedQtPrompt : public qel::foundation::ui::QtPromptService,
                        public QObject,
                        public QAbstractNativeEventFilter {
public:
    explicit WatchedQtPrompt(std::string shots) : shots_(std::move(shots)) {
        qApp->installEventFilter(this);
        qApp->installNativeEventFilter(this);
    }
    ~WatchedQtPrompt() override {
        if (!qApp) return;
        qApp->removeNativeEventFilter(this);
        qApp->removeEventFilter(this);
    }

protected:
    int32_t ask(const std::string& text, const std::string& title, int32_t flags) override {
        pressed_ = false;
        asked_ = text;
        const int32_t r = QtPromptService::ask(text, title, flags);
        record(pressed_ ? "answered\t" + std::to_string(r) : std::string("unanswered"));
        return r;
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Each key press the window system gives a box's window, before the box itself takes it.
        if (event->type() == QEvent::KeyPress && watched->isWindowType())
            for (QWidget* w : QApplication::topLevelWidgets())
                if (qobject_cast<QMessageBox*>(w) && w->windowHandle() == watched)
                    record("key\t" + std::to_string(w->internalWinId()) + "\t" +
                           (static_cast<QKeyEvent*>(event)->isAutoRepeat() ? "repeat" : "press"));
        auto* box = qobject_cast<QMessageBox*>(watched);
        using qel::foundation::ui::kBoxTakesInput;
        if (box && event->type() == QEvent::DynamicPropertyChange &&
            static_cast<QDynamicPropertyChangeEvent*>(event)->propertyName() == kBoxTakesInput)
            record((box->property(kBoxTakesInput).toBool() ? "armed\t" : "disarmed\t") +
                   std::to_string(box->internalWinId()));
        if (box && box->isWindow() && event->type() == QEvent::Show && !event->spontaneous())
            record("box\t" + std::to_string(box->internalWinId()) + "\t" +
                   escapedRecord(qel::foundation::ui::displayText(asked_).toStdString()));
        // A button pressed has hidden the box; hidden any other way while the program goes on, it was
        // withdrawn unanswered.
        if (box && event->type() == QEvent::Hide) {
            if (box->clickedButton())
                pressed_ = true;
            else
                record("hidden\t" + std::to_string(box->internalWinId()));
        }
        return false;
    }
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
#if QT_CONFIG(xcb)
        if (type != "xcb_generic_event_t") return false;
        if ((static_cast<const xcb_generic_event_t*>(message)->response_type & 0x7f) == XCB_FOCUS_IN) {
            // Before the program's own watch of the boxes takes the same event.
            auto* focus = static_cast<const xcb_focus_in_event_t*>(message);
            if (focus->detail != XCB_NOTIFY_DETAIL_POINTER && focus->detail != XCB_NOTIFY_DETAIL_INFERIOR)
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (qobject_cast<QMessageBox*>(w) && w->internalWinId() == focus->event)
                        record("keyboard\t" + std::to_string(focus->event));
            return false;
        }
        if (shots_.empty()) return false;
        auto* event = static_cast<const xcb_client_message_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE || event->format != 32 || !shotAtom(event->type))
            return false;
        const std::string file = shots_ + "_" + std::to_string(event->data.data32[0]) + ".png";
        if (QScreen* screen = QGuiApplication::primaryScreen()) screen->grabWindow(0).save(QString::fromStdString(file));
        record("shot");
        return true;
#else
        (void)type;
        (void)message;
        return false;
#endif
    }

private:
#if QT_CONFIG(xcb)
    bool shotAtom(xcb_atom_t atom) {
        if (!shot_) {
            auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
            xcb_connection_t* c = x11 ? x11->connection() : nullptr;
            static const char name[] = "QEL_TEST_SHOT";
            xcb_intern_atom_reply_t* reply =
                c ? xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr) : nullptr;
            shot_ = reply ? reply->atom : 0;
            std::free(reply);
        }
        return shot_ && atom == shot_;
    }
    xcb_atom_t shot_ = 0;
#endif
    std::string shots_;
    std::string asked_;  // the box's whole text (one too tall for its screen shows its first lines)
    bool pressed_ = false;
};

void closeSoon(QWidget* w) {
    QTimer::singleShot(0, w, [w] { w->close(); });
}

// The result view of a folder download over the window, as the transfer dialog opens it.
void showResultView(qel::window::ui::FrmQelMain& main, const std::string& resultFile) {
    SessionState& s = main.session();
    s.gResultKind = 1;
    s.gResultFile = resultFile;
    s.gResultFolder = "//CNC_MEM/USER/PATH1/";
    qel::comm::ui::FrmResultView view(main.context(), s, main.services(), &main);
    QTimer::singleShot(0, &view, [] { record("resultview"); });
    view.exec();
    record("resultview closed\t" + std::to_string(view.PushButton()));
}

// A folder download by the menu, as a user starts it, with the transfer dialog's OK pressed.
void downloadFolder(qel::window::ui::FrmQelMain& main) {
    SessionState& s = main.session();
    const std::filesystem::path folder = std::filesystem::path(s.gPcFolder) / "QelTestDL";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "O0001") << "%\nO0001\nM30\n%\n";
    main.Read_PcFileList(0, true);
    for (int i = 0; i < main.lvwFile->itemCount(); ++i)
        main.lvwFile->setSelected(i, main.lvwFile->text(i) == "QelTestDL");
    s.gFolderTransfer = true;
    // The user's, not the window's: it acts while a command of the window is under way.
    auto* poll = new QTimer(qApp);
    auto answered = std::make_shared<bool>(false);
    auto seen = std::make_shared<bool>(false);
    QObject::connect(poll, &QTimer::timeout, &main, [answered, seen] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) return;
        if (modal->objectName() == "frmComm" && !*answered) {
            if (auto* ok = modal->findChild<QAbstractButton*>("cmdOK"); ok && ok->isEnabled()) {
                *answered = true;
                QMetaObject::invokeMethod(ok, &QAbstractButton::click, Qt::QueuedConnection);
            }
        } else if (modal->objectName() == "frmResultView" && !*seen) {
            *seen = true;
            record("resultview");
        }
    });
    poll->start(20);
    main.mnuCommSub_Click(0);
    poll->stop();
    record("download ended");
}

// Presses OK in the transfer dialog the command opens, once.
void answerTransferDialog(QObject* owner) {
    // The user's, not the window's: it acts while a command of the window is under way.
    auto* poll = new QTimer(qApp);
    auto answered = std::make_shared<bool>(false);
    QObject::connect(poll, &QTimer::timeout, owner, [poll, answered] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal->objectName() != "frmComm" || *answered) return;
        if (auto* ok = modal->findChild<QAbstractButton*>("cmdOK"); ok && ok->isEnabled()) {
            *answered = true;
            poll->stop();
            QMetaObject::invokeMethod(ok, &QAbstractButton::click, Qt::QueuedConnection);
        }
    });
    poll->start(20);
}

// Only the row showing name chosen.
bool selectRow(qel::window::ui::FileListView* list, const std::string& name) {
    bool found = false;
    for (int i = 0; i < list->itemCount(); ++i) {
        const bool it = list->text(i) == name;
        list->setSelected(i, it);
        if (it) {
            list->setFocusedRow(i);
            found = true;
        }
    }
    return found;
}

void giveCommand(qel::window::ui::FrmQelMain& main, const std::string& command) {
    auto node = [&main](const std::string& key) {
        return qel::foundation::ui::findNodeByKey(main.tvwFtp, key);
    };
    record("command\t" + command);
    if (command == "F5") {
        QWidget* list = main.lvwNcFile->currentView();
        list->setFocus();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier);
        QApplication::sendEvent(list, &press);
    } else if (command == "folder") {
        main.clsFtpTree_NodeClick(main.tvwFtp->currentItem());
    } else if (command == "branch") {
        if (QTreeWidgetItem* branch = node("1/CNC_MEM/USER/PATH2/")) branch->setExpanded(true);
    } else if (command == "path2") {
        if (QTreeWidgetItem* path2 = node("1/CNC_MEM/USER/PATH2/")) main.clsFtpTree_NodeClick(path2);
    } else if (command == "delete") {
        if (selectRow(main.lvwNcFile, "O00000001")) {
            answerTransferDialog(&main);
            main.mnuNcFileContextSub_Click(8);
        }
    } else if (command == "switch") {
        if (QTreeWidgetItem* machine = node("2/")) main.clsFtpTree_NodeClick(machine);
    } else if (command == "download") {
        if (selectRow(main.lvwFile, "O0100")) {
            answerTransferDialog(&main);
            main.mnuCommSub_Click(0);
        }
    }
    record("command ended");
}

// The command once the go file exists.
void commandOnGo(qel::window::ui::FrmQelMain& main, const std::string& command, const std::string& go) {
    // The user's, not the window's: it acts while a command of the window is under way.
    auto* poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, &main, [&main, poll, command, go] {
        std::error_code error;
        if (!std::filesystem::remove(go, error)) return;
        poll->stop();
        giveCommand(main, command);
    });
    poll->start(20);
}

}  // namespace

int main(int argc, char** argv) {
    // A CNC call outside every command of the window ends the run at once, recorded, so the
    // test that started it fails.
    qel::comm::QelCommLib::setStrayCallHook([](const std::string& routine) {
        record("stray\t" + routine);
        std::_Exit(70);
    });
    qel::window::FtpConnection::setStrayCallHook([](const std::string& call) {
        record("stray ftp\t" + call);
        std::_Exit(70);
    });
    QApplication app(argc, argv);
    std::string args;
    for (int i = 1; i < argc; ++i) args += (i > 1 ? " " : "") + std::string(argv[i]);
    if (argc > 1) record("args\t" + args);
    RecordingPrompt recordingPrompt;
    std::unique_ptr<WatchedQtPrompt> qtPrompt;
    if (envText("QEL_TEST_PROMPT") == "qt") qtPrompt = std::make_unique<WatchedQtPrompt>(envText("QEL_TEST_SHOTS"));
    PromptService& prompt = qtPrompt ? static_cast<PromptService&>(*qtPrompt) : recordingPrompt;
    qel::window::PendingTransferStart pending;
    std::unique_ptr<qel::comm::ui::QelCommTransferStart> library;
    if (envText("QEL_TEST_TRANSFER") == "library") library = std::make_unique<qel::comm::ui::QelCommTransferStart>();
    qel::window::TransferStart& transfer = library ? static_cast<qel::window::TransferStart&>(*library) : pending;
    const std::string closeOn = envText("QEL_TEST_CLOSE");
    const std::string resultFile = envText("QEL_TEST_RESULTVIEW");
    const bool download = !envText("QEL_TEST_DOWNLOAD").empty();
    const std::string view = envText("QEL_TEST_VIEW");
    const std::string command = envText("QEL_TEST_COMMAND");
    const std::string go = envText("QEL_TEST_GO");
    const std::string place = envText("QEL_TEST_PLACE");
    qel::window::ui::ShellHooks hooks;
    hooks.shown = [closeOn, resultFile, download, view, command, go, place, &library](QWidget* w) {
        if (auto* main = dynamic_cast<qel::window::ui::FrmQelMain*>(w); main && library) {
            const auto& s = main->session();
            record("state\t" + std::to_string(s.gSourceNo) + "\t" + std::to_string(s.gPathNo) + "\t" +
                   (s.gNcConnected ? "1" : "0"));
        }
        if (!command.empty()) record("window\t" + std::to_string(w->winId()));
        if (const std::string key = envText("QEL_TEST_TOOLBUTTON"); !key.empty()) {
            auto* bar = w->findChild<QToolBar*>("tbarMain");
            auto* action = bar ? bar->findChild<QAction*>(QString::fromStdString(key)) : nullptr;
            QWidget* button = action ? bar->widgetForAction(action) : nullptr;
            if (button) {
                const QPoint at = button->mapToGlobal(button->rect().center());
                record("toolbutton\t" + std::to_string(at.x()) + "\t" + std::to_string(at.y()) + "\t" +
                       (action->isEnabled() ? "enabled" : "disabled"));
            }
        }
        record("shown");
        if (closeOn == "shown") closeSoon(w);
        if (auto* main = dynamic_cast<qel::window::ui::FrmQelMain*>(w); main && !resultFile.empty())
            QTimer::singleShot(0, main, [main, resultFile] { showResultView(*main, resultFile); });
        if (auto* main = dynamic_cast<qel::window::ui::FrmQelMain*>(w); main && download)
            QTimer::singleShot(0, main, [main] { downloadFolder(*main); });
        if (auto* main = dynamic_cast<qel::window::ui::FrmQelMain*>(w); main && !view.empty())
            QTimer::singleShot(0, main, [main, view] { main->View_FileInViewer(view); });
        if (auto* main = dynamic_cast<qel::window::ui::FrmQelMain*>(w); main && !place.empty())
            QTimer::singleShot(0, main, [main, place] {
                QTreeWidgetItem* node = qel::foundation::ui::findNodeByKey(main->tvwFtp, place);
                if (!node) return record("no such place");
                main->clsFtpTree_NodeClick(node);
                record("placed");
            });
        if (auto* main = dynamic_cast<qel::window::ui::FrmQelMain*>(w); main && !command.empty())
            commandOnGo(*main, command, go);
    };
    hooks.activated = [closeOn](QWidget* w) {
        record("activate");
        if (closeOn == "activate") closeSoon(w);
    };
    hooks.instanceScope = envText("QEL_TEST_INSTANCE_SCOPE");
    hooks.processRoot = envText("QEL_TEST_PROCESS_ROOT");
    hooks.machineRoot = envText("QEL_TEST_MACHINE_ROOT");
    return qel::window::ui::QelMain_Run(prompt, transfer, hooks,
                                        qel::foundation::CmdLineOpt::commandLineFromArgs(argc, argv));
}
