/*
 * Checks the data entered for one machine before it is used; the three checks return true when
 * something is wrong and false when the entry may stand. MachineDataCheck looks at the folder and
 * at how the node names of the two connections fit together, DuplicateDataCheck compares the
 * machine with the other enabled ones, and AccessCodeCheck also stores the encoded code in
 * gConfMcn. They build their messages from numbered texts, with ReplaceMarker filling the gaps. An
 * exception in a check is reported through frmMain_ErrorReport and counts as wrong.
 */
#include "conftool/entrychecks.h"

#include "conftool/commain.h"
#include "conftool/confcontext.h"
#include "conftool/inputrules.h"
#include "conftool/textcoder.h"

#include "foundation/keyedcollection.h"
#include "foundation/promptservice.h"
#include "foundation/rterror.h"
#include "platform/textutil.h"

#include <exception>
#include <memory>
#include <sys/stat.h>

namespace qel::conftool {

using namespace foundation;

// The search resumes behind the inserted value, so a value that holds the marker itself is not
// expanded again: "%1" replaced by "a%1" in "x%1" gives "xa%1" and stops. The marker must not be
// empty, or the loop would not end.
std::string ReplaceMarker(std::string text, const std::string& marker, const std::string& value) {
    for (std::size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + value.size()))
        text.replace(at, marker.size(), value);
    return text;
}

// Turns a caption with '&' shortcut marks into plain text. A single '&' is dropped ("&File" gives
// "File"), a double one becomes one '&', and a bracketed shortcut goes as a whole: in "Back(&B)"
// the '(' already copied is taken back and "B)" is skipped, which leaves "Back".
std::string CaptionText(const std::string& caption) {
    std::string out;
    for (std::size_t i = 0; i < caption.size(); ++i) {
        if (caption[i] != '&') {
            out += caption[i];
            continue;
        }
        if (i + 1 < caption.size() && caption[i + 1] == '&') {
            out += '&';
            ++i;
        } else if (!out.empty() && out.back() == '(' && i + 2 < caption.size() &&
                   caption[i + 2] == ')') {
            out.pop_back();  // "(&B)"
            i += 2;
        }
    }
    return out;
}

bool MachineDataCheck(ConfContext& ctx, const std::string& defaultFolder) {
    ctx.gPendingErrMsg.clear();
    try {
        std::string message;
        std::string folder = defaultFolder;
        if (folder.empty()) {
            message = ctx.text(304);
        } else {
            if (folder.back() != '/') folder += '/';
            struct stat st {};
            // stat follows links, so a link to a folder is accepted.
            if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) message = ctx.text(305);
        }
        const clsConfIO_Mcn& m = *ctx.gConfMcn;
        // The node names are compared only when the folder passed and both connections are
        // enabled. The embedded type needs two different names, the board type needs the same name
        // twice, and other types are not restricted.
        if (message.empty() && m.McnLkComm.Enable != 0 && m.McnFtpComm.Enable != 0) {
            const bool same = text::equalsIgnoreCase(m.McnFtpComm.NodeName, m.McnLkComm.NodeName);
            if (m.McnLkComm.EthernetType == EthernetType::pEmbedded() && same)
                message = ReplaceMarker(ctx.text(308), "%1", ctx.text(127));
            else if (m.McnLkComm.EthernetType == EthernetType::pBoard() && !same)
                message = ReplaceMarker(ctx.text(309), "%1", ctx.text(128));
        }
        if (message.empty()) return false;
        ctx.prompt.show(message, "", kPromptOk);
        return true;
    } catch (const std::exception& e) {
        RtError err(kErrInvalidArgument, e.what());
        frmMain_ErrorReport(ctx, "MachineDataCheck", &err);
        return true;
    }
}

// The address goes in last, so text in it that looks like a marker stays as it is.
std::string frmMain_DuplicateNodeText(ConfContext& ctx, int32_t mcnNo1, int32_t linkText1, int32_t mcnNo2,
                                      int32_t linkText2, const std::string& address) {
    std::string t = ctx.text(303);
    t = ReplaceMarker(t, "%M1", std::to_string(mcnNo1));
    t = ReplaceMarker(t, "%C1", ctx.text(linkText1));
    t = ReplaceMarker(t, "%M2", std::to_string(mcnNo2));
    t = ReplaceMarker(t, "%C2", ctx.text(linkText2));
    return ReplaceMarker(t, "%I2", address);
}

namespace {

// One connection of a machine in a form that lets both kinds be compared by the same code. The
// address points into the clsConfIO_Mcn it was made from, so that object must outlive the LinkRef.
struct LinkRef {
    const char* name;  // "McnLkComm" or "McnFtpComm"
    int32_t enable;
    const std::string* address;
    int32_t linkText;
};

LinkRef link(const clsConfIO_Mcn& m, bool cnc) {
    return cnc ? LinkRef{"McnLkComm", m.McnLkComm.Enable, &m.McnLkComm.NodeName, 143}
               : LinkRef{"McnFtpComm", m.McnFtpComm.Enable, &m.McnFtpComm.NodeName, 144};
}

}  // namespace

// Looks for a clash of machine names first and compares node names only when the name is free.
// Only the first clash found is shown. The second argument of DisplayInvalidData tells the view
// what clashed: 0 the machine name, 1 the McnLkComm node name, 2 the McnFtpComm one.
bool DuplicateDataCheck(ConfContext& ctx, InvalidDataView& view) {
    KeyedCollection<clsConfIO_Mcn> others;
    try {
        clsConfIO_Mcn& self = *ctx.gConfMcn;
        std::string message, logText;
        int32_t dupNo = 0;
        std::string dupName;
        const int32_t rc = ctx.gConfIO->mCheckDuplicateMcnName(self.McnNo, self.McnInfo.McnName, dupNo, dupName);
        if (rc != 0) {
            comMain_LogConfIOError(ctx, "DuplicateDataCheck()=" + std::to_string(rc), false);
            frmMain_ErrorReport(ctx, "DuplicateDataCheck");
            return true;
        }
        if (dupNo > 0) {
            view.DisplayInvalidData(self.McnNo, 0);
            message = ReplaceMarker(ReplaceMarker(ctx.text(302), "%1", std::to_string(dupNo)), "%2", dupName);
            logText = message;
        } else {
            // This refreshes the list held in ctx, not a local copy. It runs even when the command
            // line turns the node name comparison off, so a read error still fails the check.
            if (const int32_t lrc = ctx.gConfIO->mGetEnableMcnList(ctx.gEnableMcnCount, ctx.gEnableMcnList);
                lrc != 0) {
                comMain_LogConfIOError(ctx, "DuplicateDataCheck()=" + std::to_string(lrc), false);
                frmMain_ErrorReport(ctx, "DuplicateDataCheck");
                return true;
            }
            for (int32_t no : ctx.gEnableMcnList) {
                // Without this the machine would clash with its own node names.
                if (no == self.McnNo) continue;
                auto m = std::make_shared<clsConfIO_Mcn>();
                m->McnNo = no;
                if (const int32_t grc = ctx.gConfIO->mGetMcnData(*m); grc != 0) {
                    comMain_LogConfIOError(ctx, "mGetMcnData()=" + std::to_string(grc), false);
                    frmMain_ErrorReport(ctx, "DuplicateDataCheck");
                    return true;
                }
                others.add(m, std::to_string(no));
            }
            if (!ctx.gCmdLineOptions || !ctx.gCmdLineOptions->pIgnoreDuplicateCncNodeName()) {
                // Pairs in order: CNC/CNC, CNC/FTP, FTP/CNC, FTP/FTP.
                const bool pairs[4][2] = {{true, true}, {true, false}, {false, true}, {false, false}};
                for (const auto& m : others.items()) {
                    for (const auto& pr : pairs) {
                        const LinkRef a = link(self, pr[0]);
                        const LinkRef b = link(*m, pr[1]);
                        // Two connections clash only if both are enabled. If machine 3 has "CNC1"
                        // in McnLkComm and machine 5 has "cnc1" in McnFtpComm, the second pair
                        // matches, the view gets (3, 1) and the message uses texts 143 and 144.
                        if (a.enable == 0 || b.enable == 0 || !text::equalsIgnoreCase(*a.address, *b.address))
                            continue;
                        view.DisplayInvalidData(self.McnNo, pr[0] ? 1 : 2);
                        message = frmMain_DuplicateNodeText(ctx, self.McnNo, a.linkText, m->McnNo, b.linkText,
                                                            *b.address);
                        logText = std::string("Enable:") + a.name + "(" + std::to_string(self.McnNo) + ")/" + b.name +
                                  "(" + std::to_string(m->McnNo) + ")=" + std::to_string(a.enable) + "/" +
                                  std::to_string(b.enable) + ",NodeName:" + a.name + "/" + b.name + "=" + *a.address +
                                  "/" + *b.address;
                        break;
                    }
                    // The break above leaves only the loop over the pairs; this one ends the
                    // search through the machines.
                    if (!message.empty()) break;
                }
            }
        }
        others.clear();
        if (message.empty()) return false;
        ctx.log(self.McnNo, logText);
        ctx.prompt.show(message, "", kPromptOk);
        return true;
    } catch (const std::exception& e) {
        others.clear();
        RtError err(kErrInvalidArgument, e.what());
        frmMain_ErrorReport(ctx, "DuplicateDataCheck", &err);
        return true;
    }
}

bool AccessCodeCheck(ConfContext& ctx, bool useAccessCode, const std::string& accessCode) {
    try {
        // A code in use must have a number other than zero, so "0000" is refused, and so is "abc",
        // which Rules_NumberValue reads as 0. When no code is used, whatever was entered goes
        // straight to the encoder.
        if (useAccessCode && (accessCode.empty() || Rules_NumberValue(accessCode) == 0)) {
            ctx.gPendingErrMsg = ctx.text(315);
        } else {
            std::string encoded;
            if (frmMain_TextEncoder(ctx, accessCode, encoded)) {
                ctx.gConfMcn->McnLkComm.AccessCode = encoded;
                return false;
            }
            // A message that is already pending is kept; the general text 316 only fills the gap.
            if (ctx.gPendingErrMsg.empty()) ctx.gPendingErrMsg = ctx.text(316);
        }
        frmMain_ErrorReport(ctx, "AccessCodeCheck");
        return true;
    } catch (const std::exception& e) {
        RtError err(kErrInvalidArgument, e.what());
        frmMain_ErrorReport(ctx, "AccessCodeCheck", &err);
        return true;
    }
}

}  // namespace qel::conftool
