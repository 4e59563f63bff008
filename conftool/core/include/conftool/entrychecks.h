#pragma once
// The checks a changed machine entry passes before it is written: the start-up folder and
// the tie of the two link addresses, the name and addresses against the other machines,
// and the access code (which is encoded for storing here). Each returns true (failed) when
// it refused the entry and has told the user; a store failure inside a check refuses too.
#include <cstdint>
#include <string>

namespace qel::conftool {

struct ConfContext;

// Brings the field in error into view: machine mcnNo, page tab.
class InvalidDataView {
public:
    virtual ~InvalidDataView() = default;
    virtual void DisplayInvalidData(int32_t mcnNo, int32_t tab) = 0;
};

bool MachineDataCheck(ConfContext& ctx, const std::string& defaultFolder);
bool DuplicateDataCheck(ConfContext& ctx, InvalidDataView& view);
bool AccessCodeCheck(ConfContext& ctx, bool useAccessCode, const std::string& accessCode);

std::string frmMain_DuplicateNodeText(ConfContext& ctx, int32_t mcnNo1, int32_t linkText1, int32_t mcnNo2,
                                      int32_t linkText2, const std::string& address);

// Every "%1" (or the given marker) of text replaced by value.
std::string ReplaceMarker(std::string text, const std::string& marker, const std::string& value);

// A caption as running text: without its mnemonic ("&Backup" gives "Backup", a trailing
// "(&B)" goes whole, "&&" gives "&").
std::string CaptionText(const std::string& caption);

}  // namespace qel::conftool
