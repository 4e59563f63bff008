#pragma once
// The diagnosis window as the start-up and the tests see it: the result list, the inputs
// of the tabs and the few window effects a test has. The ui library supplies the Qt form;
// tests supply fakes.
#include <string>

namespace qel::ethdiag {

class ProbeView {
public:
    virtual ~ProbeView() = default;

    // Appends a line (the list is emptied first when it holds more than 1000 lines).
    virtual void AddToList(const std::string& line) = 0;
    virtual void ClearList() = 0;
    // Lets pending window events run.
    virtual void processEvents() = 0;
    // The hourglass pointer on or off (the window is repainted).
    virtual void setWaitCursor(bool on) = 0;
    // Disables the whole window with the hourglass pointer, or enables it again.
    virtual void Form1_SetBusy(bool busy) = 0;

    virtual std::string addressText() const = 0;       // cmbIPAddr
    virtual std::string pingCountText() const = 0;     // txtPingReqCount
    virtual std::string tcpPortText() const = 0;       // txtTcpPortNo
    virtual std::string timeoutText() const = 0;       // txtNoxlibTimeOut
    virtual bool accessCodeChecked() const = 0;        // chkAccessCode
    virtual std::string accessCodeText() const = 0;    // txtAccessCode
    virtual std::string ftpUserText() const = 0;       // txtFtpUsername
    virtual std::string ftpPasswordText() const = 0;   // txtFtpPasswd
    // The caption of cmdPing.
    virtual void setPingCaption(const std::string& caption) = 0;
    // The caption of cmdQ7Api.
    virtual void setQ7ApiCaption(const std::string& caption) = 0;
    // Form1_AddToHistory with the address box.
    virtual void addAddressToHistory() = 0;
};

}  // namespace qel::ethdiag
