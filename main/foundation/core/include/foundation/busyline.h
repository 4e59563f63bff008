#pragma once
// A line of a dialog that says only what the program is busy with (its status bar): while a
// box or question asks the user it says nothing, and once the user has answered it says what
// is true then, the text it had or the one written to it meanwhile.
#include "foundation/promptservice.h"

#include <functional>
#include <string>

namespace qel::foundation {

class BusyLine : public PromptService::Watcher {
public:
    // show puts a text on the line (an empty one: nothing).
    BusyLine(PromptService& prompt, std::function<void(const std::string&)> show);
    ~BusyLine() override;
    BusyLine(const BusyLine&) = delete;
    BusyLine& operator=(const BusyLine&) = delete;

    // What the line says from now on.
    void set(const std::string& text);

    void userAsked() override;
    void userAnswered() override;

private:
    PromptService& prompt_;
    std::function<void(const std::string&)> show_;
    std::string text_;
    bool asked_ = false;
};

}  // namespace qel::foundation
