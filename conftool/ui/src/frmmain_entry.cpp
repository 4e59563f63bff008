// The machine entry of the configuration window: load into the controls, change detection,
// save with its checks, and the reading of the CNC's setup.
#include "conftool/ui/frmmain.h"
#include "conftool/ui/uitext.h"

#include "conftool/cncsetup.h"
#include "conftool/commain.h"
#include "conftool/confcontext.h"
#include "conftool/inputrules.h"
#include "conftool/textcoder.h"

#include "foundation/promptservice.h"
#include "foundation/rterror.h"
#include "foundation/ui/qtcontrols.h"
#include "platform/textutil.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>

#include <exception>

namespace qel::conftool::ui {

using namespace foundation;
using foundation::ui::QtComboTarget;

namespace {

// The "Tag" property holds the text a control was last loaded with. It is the baseline that
// CheckDataChange compares against, so code that fills a control without touching the tag makes
// the new content count as an edit.
std::string tagOf(const QWidget* w) { return str(w->property("Tag").toString()); }
void setTag(QWidget* w, const std::string& v) { w->setProperty("Tag", qs(v)); }
int32_t int32Of(const std::string& s) { return static_cast<int32_t>(Rules_NumberValue(s)); }

// A number as the stored text reads it ("1", " 1", "x" -> 0).
int64_t numberOf(const std::string& s) { return Rules_NumberValue(s); }

// Members of a control array share an object name, so the "Index" property is added when it is
// set: name "opt" with index 1 gives "opt(1)". Controls without that property keep the plain name.
std::string nameOf(const QWidget* w) {
    std::string name = str(w->objectName());
    const QVariant index = w->property("Index");
    if (index.isValid()) name += "(" + std::to_string(index.toInt()) + ")";
    return name;
}

// Renaming "A" to "B" in a control named txtMcnName gives DataChanged @1@txtMcnName:"A"->"B".
std::string changedText(const std::string& name, const std::string& oldValue, const std::string& newValue) {
    return "DataChanged @1@" + name + ":\"" + oldValue + "\"->\"" + newValue + "\"";
}

}  // namespace

// ---- control access --------------------------------------------------------------------------

void FrmMain::setOption(QRadioButton* option, bool on) {
    // Nothing happens when the button already has the wanted state, so neither the sibling
    // clearing nor the device handler below runs in that case.
    if (option->isChecked() == on) return;
    option->setChecked(on);
    // Switching off stops here and selects no replacement, so a group can end up with no option
    // set. A loaded digit count other than 4 or 8 relies on this.
    if (!on) return;
    // The sibling in the same group is cleared, as an option group does.
    auto& group = option->parent() == static_cast<QObject*>(frOnumDigits) ? optOnumDigits : optStartupDispDevice;
    // The group is picked by the button's parent: inside frOnumDigits it is the digit pair,
    // anywhere else the startup device pair. An option added under another parent would clear the
    // wrong siblings.
    for (QRadioButton* o : group)
        if (o != option) o->setChecked(false);
    // The device handler runs after the sibling is cleared, so it sees a single selected device.
    // Digit options match neither line and pass through.
    if (option == optStartupDispDevice[0]) optStartupDispDevice_Click(0);
    if (option == optStartupDispDevice[1]) optStartupDispDevice_Click(1);
}

// By the time this runs the click has already changed the button. Clearing it first gets past the
// early return in setOption, so the siblings are cleared and the device handler runs even when the
// selected option is clicked again.
void FrmMain::optionClicked(QRadioButton* option) {
    // A click selects; it never clears (the group keeps one selected by hand).
    option->setChecked(false);
    setOption(option, true);
}

// Puts a stored value into a control and records the same text as its tag, so that a control just
// loaded compares as unchanged. Failures are reported here and not passed on, which lets a load
// carry on with the remaining rows.
void FrmMain::SetDataToControl(QWidget* control, const std::string& value) {
    const std::string label = "SetDataToControl(" + nameOf(control) + "," + value + ")";
    try {
        if (auto* t = qobject_cast<QLineEdit*>(control)) {
            t->setText(qs(value));
            setTag(t, value);
        } else if (auto* c = qobject_cast<QCheckBox*>(control)) {
            // Only the number 1 ticks the box. The tag keeps the stored text, and CheckDataChange
            // compares it as a number, so " 1" and "1" are the same state.
            c->setChecked(numberOf(value) == 1);
            setTag(c, value);
        } else if (auto* o = qobject_cast<QRadioButton*>(control)) {
            setOption(o, numberOf(value) == 1);
            setTag(o, value);
        } else if (auto* b = qobject_cast<QComboBox*>(control)) {
            const int i = b->findText(qs(value), Qt::MatchExactly | Qt::MatchCaseSensitive);
            // A value missing from the list leaves both the selection and the tag as they were, so
            // the two still belong together.
            if (i < 0) {
                ctx_.gPendingErrMsg = "No such data in ComboBox";
                errorReport(label);
                return;
            }
            b->setCurrentIndex(i);
            setTag(b, value);
        } else {
            ctx_.gPendingErrMsg = "SetDataToControl Unknown control type(" +
                                  std::string(control->metaObject()->className()) + ")";
            errorReport(label);
        }
    } catch (const std::exception& e) {
        RtError err(kErrInvalidArgument, e.what());
        errorReport(label, &err);
    }
}

// Compares a control with its tag. The return value only says whether the control type is
// supported; the outcome is in changed. With compare 0 letter case counts, with any other value it
// does not, and compare has no effect on check boxes and options. value receives the current
// content even when nothing changed.
bool FrmMain::CheckDataChange(QWidget* control, bool& changed, std::string& value, std::string& changeText,
                              int16_t compare) {
    changed = false;
    changeText.clear();
    const std::string tag = tagOf(control);
    if (auto* t = qobject_cast<QLineEdit*>(control)) {
        value = str(t->text());
        changed = compare == 0 ? value != tag : !text::equalsIgnoreCase(value, tag);
    } else if (auto* c = qobject_cast<QCheckBox*>(control)) {
        value = c->isChecked() ? "1" : "0";
        changed = numberOf(tag) != (c->isChecked() ? 1 : 0);
    } else if (auto* b = qobject_cast<QComboBox*>(control)) {
        value = str(b->currentText());
        changed = compare == 0 ? value != tag : !text::equalsIgnoreCase(value, tag);
    } else if (auto* o = qobject_cast<QRadioButton*>(control)) {
        value = o->isChecked() ? "1" : "0";
        changed = value != tag;
    } else {
        ctx_.gPendingErrMsg =
            "CheckDataChange Unknown control type(" + std::string(control->metaObject()->className()) + ")";
        errorReport("CheckDataChange(" + nameOf(control) + ")");
        return false;
    }
    if (changed) changeText = changedText(nameOf(control), tag, value);
    return true;
}

// Returns true only for a changed row, so callers can write "if (takeRow(...)) field = v" and
// leave the other fields of the record alone. p.Changed is set here and not reset, so one
// DataIoParam passed through all four transfer routines tells whether any row differed.
bool FrmMain::takeRow(DataIoParam& p, QWidget* control, int16_t compare, std::string& value, bool logChange) {
    bool changed = false;
    std::string changeText;
    if (!CheckDataChange(control, changed, value, changeText, compare) || !changed) return false;
    p.Changed = true;
    // Only rows without a secret have their change logged.
    if (logChange) ctx_.log(0, changeText);
    return true;
}

// ---- transfer routines ----------------------------------------------------------------------

bool FrmMain::DataIo_McnInfo(DataIoParam& p) {
    // Mode 1 copies the record to the controls, any other mode copies changed controls back into
    // the record. The other DataIo routines follow the same pattern.
    ctx_.gPendingErrMsg.clear();
    clsConfIO_McnInfo& r = ctx_.gConfMcn->McnInfo;
    try {
        if (p.Mode == 1) {
            QtComboTarget target(cmbCncType);
            const std::string shown = ctx_.gCncTypeCol->pSearchDispName(target, r.CncType);
            // The lookup selects the entry itself, so the tag is set by hand. It takes the display
            // name, not the stored string, because CheckDataChange later compares it with the text
            // shown in the box.
            setTag(cmbCncType, shown);
            if (!ctx_.gCncTypeCol->pErrorMessage().empty())
                ctx_.log(shownMcnNo_, "DataIo_McnInfo:" + ctx_.gCncTypeCol->pErrorMessage());
            SetDataToControl(txtMcnName, r.McnName);
            if (r.ControlPath > 0) SetDataToControl(cmbControlPath, std::to_string(r.ControlPath));
        } else {
            std::string v;
            if (takeRow(p, txtMcnName, 0, v)) r.McnName = v;
            // The box shows a display name, so it is translated back to the registered string
            // before it goes into the record.
            if (takeRow(p, cmbCncType, 1, v)) r.CncType = ctx_.gCncTypeCol->pGetRegStr(v);
            if (takeRow(p, cmbControlPath, 1, v)) r.ControlPath = int32Of(v);
        }
        return true;
    } catch (const std::exception& e) {
        RtError err(kErrInvalidArgument, e.what());
        errorReport("DataIo_McnInfo", &err);
        return false;
    }
}

bool FrmMain::DataIo_ProgramMemory(DataIoParam& p) {
    ctx_.gPendingErrMsg.clear();
    clsConfIO_McnLkComm& r = ctx_.gConfMcn->McnLkComm;
    try {
        if (p.Mode == 1) {
            SetDataToControl(chkUseProgMem, std::to_string(r.Enable));
            // The device handler runs again once the link's check box is loaded, since the choice
            // of startup device depends on which links are on.
            optStartupDispDevice_Click(0);
            QtComboTarget target(cmbEthernetType);
            const std::string shown = ctx_.gEthernetType->pSearchDispName(target, r.EthernetType);
            setTag(cmbEthernetType, shown);
            mPrevEthernetTypeIndex = cmbEthernetType->currentIndex();
            SetDataToControl(txtCncHostName, r.NodeName);
            SetDataToControl(txtNoxlibPortNo, std::to_string(r.TcpPortNo));
            SetDataToControl(txtNoxlibTimeout, std::to_string(r.TimeOut));
            // Both options are loaded, each with its own tag. For 8 digits the first gets "0" and
            // the second "1"; for a count that is neither 4 nor 8 both get "0" and stay clear.
            SetDataToControl(optOnumDigits[0], r.OnumDigits == 4 ? "1" : "0");
            SetDataToControl(optOnumDigits[1], r.OnumDigits == 8 ? "1" : "0");
            SetDataToControl(chkAccessCode, std::to_string(r.IsUseAccessCode));
            std::string plain;
            // The stored code has to be decoded before it can be shown. On failure the routine
            // reports and returns false, but LoadMcnData ignores that result and still loads the
            // data server and display rows.
            if (!frmMain_TextDecoder(ctx_, r.AccessCode, plain)) {
                // The box never keeps another machine's code: it is emptied with its tag.
                if (!chkAccessCode->testAttribute(Qt::WA_ForceDisabled)) chkAccessCode->setChecked(false);
                SetDataToControl(txtAccessCode, "");
                ctx_.gPendingErrMsg = ctx_.text(317);
                errorReport("DataIo_ProgramMemory");
                return false;
            }
            SetDataToControl(txtAccessCode, plain);
        } else {
            std::string v;
            if (takeRow(p, chkUseProgMem, 1, v)) r.Enable = int32Of(v);
            if (takeRow(p, cmbEthernetType, 1, v)) r.EthernetType = ctx_.gEthernetType->pGetRegStr(v);
            mPrevEthernetTypeIndex = cmbEthernetType->currentIndex();
            if (takeRow(p, txtCncHostName, 1, v)) r.NodeName = v;
            if (takeRow(p, txtNoxlibPortNo, 1, v)) r.TcpPortNo = int32Of(v);
            if (takeRow(p, txtNoxlibTimeout, 1, v)) r.TimeOut = int32Of(v);
            if (takeRow(p, chkAccessCode, 1, v)) r.IsUseAccessCode = int32Of(v);
            if (takeRow(p, txtAccessCode, 1, v)) r.AccessCode = v;
            // Going from 4 to 8 digits changes both options. The first row yields "0", which marks
            // the data as changed but writes nothing; the second yields "1" and stores 8. Without
            // the test for "1", the cleared option would write its own digit count.
            if (takeRow(p, optOnumDigits[0], 1, v) && v == "1") r.OnumDigits = 4;
            if (takeRow(p, optOnumDigits[1], 1, v) && v == "1") r.OnumDigits = 8;
        }
        return true;
    } catch (const std::exception& e) {
        RtError err(kErrInvalidArgument, e.what());
        errorReport("DataIo_ProgramMemory", &err);
        return false;
    }
}

bool FrmMain::DataIo_DataServer(DataIoParam& p) {
    ctx_.gPendingErrMsg.clear();
    clsConfIO_McnFtpComm& r = ctx_.gConfMcn->McnFtpComm;
    try {
        if (p.Mode == 1) {
            SetDataToControl(chkUseDataServer, std::to_string(r.Enable));
            optStartupDispDevice_Click(1);
            SetDataToControl(txtFtpHostName, r.NodeName);
            SetDataToControl(txtFtpUserName, r.Username);
            SetDataToControl(txtFtpPassword, r.Password);
            SetDataToControl(txtFtpLoginFolder, r.LoginFolder);
            SetDataToControl(txtFtpPortNo, std::to_string(r.FtpPortNo));
        } else {
            std::string v;
            // The enable flag and the host name are the rows that pass true for logging. The user
            // name, password, folder and port are taken over without a log entry.
            if (takeRow(p, chkUseDataServer, 1, v, true)) r.Enable = int32Of(v);
            // Host names are compared without regard to case, so editing "CNC1" to "cnc1" alone is
            // not a change. User name and password below are compared exactly.
            if (takeRow(p, txtFtpHostName, 1, v, true)) r.NodeName = v;
            if (takeRow(p, txtFtpUserName, 0, v)) r.Username = v;
            if (takeRow(p, txtFtpPassword, 0, v)) r.Password = v;
            // Folders on Linux and on most FTP servers tell letter case apart.
            if (takeRow(p, txtFtpLoginFolder, 0, v)) r.LoginFolder = v;
            if (takeRow(p, txtFtpPortNo, 1, v)) r.FtpPortNo = int32Of(v);
        }
        return true;
    } catch (const std::exception& e) {
        RtError err(kErrInvalidArgument, e.what());
        errorReport("DataIo_DataServer", &err);
        return false;
    }
}

bool FrmMain::DataIo_Display(DataIoParam& p) {
    ctx_.gPendingErrMsg.clear();
    clsConfIO_McnDisplay& r = ctx_.gConfMcn->McnDisplay;
    try {
        if (p.Mode == 1) {
            SetDataToControl(txtDefaultFolder, r.StartupPcFolder);
            SetDataToControl(txtProgIconExtension, r.ProgramIconExtension);
            SetDataToControl(optStartupDispDevice[0], r.StartupDisplayDevice == 1 ? "1" : "0");
            SetDataToControl(optStartupDispDevice[1], r.StartupDisplayDevice == 2 ? "1" : "0");
            // A device whose link is off gives way to the other once both rows are set: the
            // second row clears the option that the first row's rule chose.
            if (r.StartupDisplayDevice == 1 || r.StartupDisplayDevice == 2)
                optStartupDispDevice_Click(r.StartupDisplayDevice - 1);
        } else {
            std::string v;
            if (takeRow(p, txtDefaultFolder, 0, v)) r.StartupPcFolder = v;
            if (takeRow(p, txtProgIconExtension, 1, v)) r.ProgramIconExtension = v;
            // These two calls only serve to set p.Changed; their results and v are not used. The
            // device number is then read from the buttons directly, which also covers the case
            // where neither is selected and 0 is stored.
            takeRow(p, optStartupDispDevice[0], 1, v);
            takeRow(p, optStartupDispDevice[1], 1, v);
            r.StartupDisplayDevice = optStartupDispDevice[0]->isChecked()   ? 1
                                     : optStartupDispDevice[1]->isChecked() ? 2
                                                                            : 0;
        }
        return true;
    } catch (const std::exception& e) {
        RtError err(kErrInvalidArgument, e.what());
        errorReport("DataIo_Display", &err);
        return false;
    }
}

// ---- load and save ----------------------------------------------------------------------------

bool FrmMain::LoadMcnData(int32_t reason) {
    // Shows the machine chosen in the selector. Any reason other than kLoad first offers to save
    // the entry on display, and a refused save cancels the switch.
    const std::string label = "LoadMcnData(" + std::to_string(reason) + ")";
    ctx_.gPendingErrMsg.clear();
    // The selector goes back to the machine the controls show whenever nothing is loaded.
    auto keepShown = [this] {
        // Machine numbers start at 1 and selector positions at 0. Before the first successful load
        // shownMcnNo_ is not positive, and the selector is left alone.
        if (shownMcnNo_ > 0) setComboIndexQuietly(cmbMcnNo, shownMcnNo_ - 1);
        return false;
    };
    try {
        if (reason != kLoad && !SaveMcnData(reason)) return keepShown();
        // Read into a record of its own: a failed read leaves the shown entry whole.
        clsConfIO_Mcn entry;
        entry.McnNo = cmbMcnNo->currentIndex() + 1;
        if (const int32_t rc = ctx_.gConfIO->mGetMcnData(entry); rc != 0) {
            comMain_LogConfIOError(ctx_, label, false);
            errorReport(label);
            return keepShown();
        }
        *ctx_.gConfMcn = entry;
        // loadedEntry_ is the untouched copy from which SaveMcnData starts. It and shownMcnNo_ are
        // set before the transfer routines run, because DataIo_McnInfo logs under shownMcnNo_.
        loadedEntry_ = entry;
        shownMcnNo_ = entry.McnNo;
        DataIoParam p;
        p.Mode = 1;
        DataIo_McnInfo(p);
        DataIo_ProgramMemory(p);
        DataIo_DataServer(p);
        DataIo_Display(p);
        return true;
    } catch (const std::exception& e) {
        RtError err(kErrInvalidArgument, e.what());
        errorReport(label, &err);
        return keepShown();
    }
}

// Returns true when the caller may go on: read-only mode, nothing changed, the user answered No,
// or the data was written. False means the caller should stay on the current entry.
bool FrmMain::SaveMcnData(int32_t reason) {
    const std::string label = "SaveMcnData(" + std::to_string(reason) + ")";
    ctx_.gPendingErrMsg.clear();
    if (ctx_.gReadOnly) return true;
    try {
        *ctx_.gConfMcn = loadedEntry_;
        // The record starts from the loaded entry on each attempt, because takeRow writes only
        // rows that differ from their tags. Otherwise an edit collected by an earlier, declined
        // save would survive after the user had typed the old value back. The entry also carries
        // its own machine number, so the save does not depend on the selector, which may already
        // point to the next machine.
        DataIoParam p;
        p.Mode = 2;
        DataIo_McnInfo(p);
        DataIo_ProgramMemory(p);
        DataIo_DataServer(p);
        DataIo_Display(p);
        if (!p.Changed) {
            // Only an explicit save tells the user that there was nothing to store; leaving or
            // switching stays silent.
            if (reason == kSave) ctx_.prompt.show(ctx_.text(301), "", kPromptOk);
            return true;
        }
        // With changes pending, only reasons from kCancel to kEnd may save, so this test depends
        // on the order of those constants.
        if (reason < kCancel || reason > kEnd) return false;
        // Answering No returns true without writing, so a switch to another machine goes ahead and
        // the edits are dropped by the load that follows.
        if (ctx_.prompt.show(ctx_.text(300), "", kPromptYesNo) != kResultYes) return true;
        // The checks return true for a problem, the reverse of this method's own result. They stop
        // at the first failure, so a single message reaches errorReport.
        bool failed = MachineDataCheck(ctx_, str(txtDefaultFolder->text()));
        if (!failed) failed = DuplicateDataCheck(ctx_, *this);
        if (!failed) failed = AccessCodeCheck(ctx_, chkAccessCode->isChecked(), str(txtAccessCode->text()));
        if (failed) {
            errorReport(label);
            return false;
        }
        if (ctx_.gConfIO->mSetMcnData(*ctx_.gConfMcn) != 0) {
            comMain_LogConfIOError(ctx_, label, false);
            return false;
        }
        // Reading the entry back renews the tags and loadedEntry_, so the saved values become the
        // new baseline. kLoad skips the save step, which keeps the two methods from calling each
        // other endlessly.
        LoadMcnData(kLoad);
        return true;
    } catch (const std::exception& e) {
        RtError err(kErrInvalidArgument, e.what());
        errorReport(label, &err);
        return false;
    }
}

// ---- CNC setup ------------------------------------------------------------------------------

void FrmMain::cmdSetupByComm_Click() {
    if (!leaveRuleOk()) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    bool cursor = true;
    // Qt stacks override cursors, so each set needs exactly one restore. The flag makes repeated
    // calls harmless: the success path restores before its question, and the call at the end then
    // does nothing.
    auto normalPointer = [&] {
        if (cursor) QApplication::restoreOverrideCursor();
        cursor = false;
    };
    ctx_.gPendingErrMsg.clear();
    const char* label = "cmdSetupByComm_Click";
    try {
        const std::string code = str(txtAccessCode->text());
        // With the access code switched on, an empty text or one that reads as the number 0, such
        // as "0000" or "x", is refused before any connection is tried.
        if (chkAccessCode->isChecked() && (code.empty() || Rules_NumberValue(code) == 0)) {
            ctx_.gPendingErrMsg = ctx_.text(315);
            errorReport(label);
            normalPointer();
            return;
        }
        CncSetupInfo info;
        // Host and code travel in one string: "cnc1" with code 1234 becomes "cnc1;1234". With the
        // code switched off the semicolon remains: "cnc1;".
        info.NodeName = str(txtCncHostName->text()) + ";" + (chkAccessCode->isChecked() ? code : "");
        // Ports are unsigned 16-bit: 1 to 65535 connect.
        const int64_t port = Rules_NumberValue(str(txtNoxlibPortNo->text()));
        // The range is tested on the 64-bit value before narrowing, since the cast would turn
        // 65536 into 0.
        if (port < 0 || port > 65535) throw makeRtError(kErrOverflow);
        info.TcpPortNo = static_cast<uint16_t>(port);
        info.TimeOut = int32Of(str(txtNoxlibTimeout->text()));
        if (CncCommConf_ReadCncSetup(ctx_, info) != 0) {
            errorReport(label);
            normalPointer();
            return;
        }
        // An empty key means the reported type is unknown. Type, path and digit count are all
        // checked before any control is touched, so a rejected reading leaves the window as it
        // was.
        const std::string key = ctx_.gCncTypeCol->pGetCncType(info.CncType);
        // Strips the label's closing character, because the question adds " = [" after it. UTF-8
        // continuation bytes have the form 10xxxxxx, so the loop steps back to the lead byte: for
        // a character stored as EF BC 9A it passes 9A and BC, stops at EF and removes all three.
        auto dropLast = [](std::string s) {
            // The last character, not the last byte.
            if (s.empty()) return s;
            std::size_t cut = s.size() - 1;
            while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
            return s.substr(0, cut);
        };
        if (key.empty()) {
            ctx_.prompt.show(ctx_.text(185) + "\r\n" + ctx_.text(111) + "[" + info.CncType + "]", "", kPromptOk);
        } else if (info.PathNo < 1 || info.PathNo > 15) {
            ctx_.prompt.show(ctx_.text(185) + "\r\n" + ctx_.text(112) + "[" + std::to_string(info.PathNo) + "]", "",
                             kPromptOk);
        } else if (info.OnumDisits != 4 && info.OnumDisits != 8) {
            ctx_.prompt.show(ctx_.text(185) + "\r\n" + ctx_.text(146) + "[" + std::to_string(info.OnumDisits) + "]",
                             "", kPromptOk);
        } else {
            normalPointer();
            const std::string question = ctx_.text(186) + "\r\n  " + dropLast(ctx_.text(111)) + " = [" +
                                         ctx_.gCncTypeCol->pGetDispStr(key) + "]\r\n  " + dropLast(ctx_.text(112)) +
                                         " = [" + std::to_string(info.PathNo) + "]\r\n  " + ctx_.text(146) + " = [" +
                                         std::to_string(info.OnumDisits) + "]";
            if (ctx_.prompt.show(question, "", kPromptOkCancel) == kResultOk) {
                // The values go in without new tags, so any that differ from the loaded entry show
                // up as edits and reach storage only through a normal save. Path 1 sits at
                // position 0.
                cmbControlPath->setCurrentIndex(info.PathNo - 1);
                QtComboTarget target(cmbCncType);
                ctx_.gCncTypeCol->pSearchDispName(target, key);
                // Clearing both options first ensures that setOption does not take its early
                // return, whichever one was selected before.
                optOnumDigits[0]->setChecked(false);
                optOnumDigits[1]->setChecked(false);
                setOption(info.OnumDisits == 4 ? optOnumDigits[0] : optOnumDigits[1], true);
            }
        }
    } catch (const RtError& e) {
        // An RtError is reported as thrown, so the port overflow keeps its own error code; other
        // exceptions are wrapped as an invalid argument.
        errorReport(label, &e);
    } catch (const std::exception& e) {
        RtError err(kErrInvalidArgument, e.what());
        errorReport(label, &err);
    }
    // Covers the paths that did not return early, including the rejection messages and the
    // exceptions, so the wait pointer does not outlast the handler.
    normalPointer();
}

}  // namespace qel::conftool::ui
