/*
 * Implements the window in memory and the test base that run the transfer dialog's core without a
 * real window. SetUp fills the session and creates the folders; a test then chooses the machine
 * family and calls load, which builds the core over the fake view and runs Form_Load. What the
 * core does to the view stays there for the test to read, and a new destination text is passed
 * back to the core.
 */
#include "dialogfixture.h"

#include <algorithm>

namespace qel::comm::test {

using foundation::LayoutKind;

FakeCommView::FakeCommView() {
    const std::pair<CommControl, LayoutKind> kinds[] = {
        {CommControl::form, LayoutKind::Other},          {CommControl::lblSource, LayoutKind::Label},
        {CommControl::lblDestination, LayoutKind::Label}, {CommControl::lstSource, LayoutKind::ListBox},
        {CommControl::txtSource, LayoutKind::TextBox},    {CommControl::txtDestination, LayoutKind::TextBox},
        {CommControl::lblPaths, LayoutKind::Label},       {CommControl::cmbPaths, LayoutKind::Other},
        {CommControl::fraOption, LayoutKind::Other},      {CommControl::cmdOK, LayoutKind::CommandButton},
        {CommControl::cmdCAN, LayoutKind::CommandButton}, {CommControl::sbarComm, LayoutKind::Other},
    };
    for (const auto& [c, k] : kinds) controls[c].item = std::make_unique<FakeItem>(k);
    for (int i = 0; i < kOptionCount; ++i) controls[chkOption(i)].item = std::make_unique<FakeItem>(LayoutKind::CheckBox);
}

// Stored twice: caption() answers from the control, while the layout item holds its own copy of
// the text.
void FakeCommView::setCaption(CommControl c, const std::string& text) {
    at(c).caption = text;
    at(c).item->captionText = text;
}

void FakeCommView::setText(CommControl c, const std::string& text) {
    at(c).text = text;
    if (c == CommControl::txtDestination && onDestinationChange) onDestinationChange();
}

// Copies the session's values at the moment of showing, so later changes to the session do not
// alter the record.
void FakeCommView::showResultView() {
    if (session) results.push_back({session->gResultKind, session->gResultFile, session->gResultFolder,
                                    session->gResultOptions});
    if (whileResultShown) whileResultShown();
}

void DialogTest::SetUp() {
    FakeCommTest::SetUp();
    pc = work() + "/pc/";
    qel::test::makeDirs(pc);
    qel::test::makeDirs(work() + "/tmp");
    session.gTempPath = work() + "/tmp/";
    session.gCommMcnNo = 1;
    session.gCommPathNo = 1;
    session.gConnKind = 1;
    session.gProtocol = foundation::kProtocolEthernet;
    view.session = &session;
    programMachine();
}

void DialogTest::TearDown() {
    // The core holds references to the context and the comm object, so it goes before the base
    // fixture's teardown.
    core.reset();
    FakeCommTest::TearDown();
}

FrmCommCore& DialogTest::makeCore() {
    core = std::make_unique<FrmCommCore>(FrmCommEnv{*ctx, session, *comm, pump, mainWindow, overwrite}, view);
    // Reads the core member when called, so it reaches the current core even after a rebuild.
    view.onDestinationChange = [this] { core->txtDestination_Change(); };
    core->Set_DesignPositions();
    return *core;
}

FrmCommCore& DialogTest::load(int32_t opCode) {
    // The operation code reaches the core only through the session, so it must be set before
    // Form_Load.
    session.gCommOpCode = static_cast<int16_t>(opCode);
    makeCore().Form_Load();
    return *core;
}

void DialogTest::programMachine() {
    session.gCncFamily = "KR41e";
    session.gCncType = "KR41e";
}

void DialogTest::folderMachine() {
    session.gCncFamily = "KR64e";
    session.gCncType = "KR64e";
}

std::string DialogTest::pcFile(const std::string& name, const std::string& contents) {
    qel::test::writeFile(pc + name, contents);
    return pc + name;
}

bool DialogTest::boxShown(const std::string& text) const {
    for (const auto& r : prompt.requests())
        if (r.text.find(text) != std::string::npos) return true;
    return false;
}

}  // namespace qel::comm::test
