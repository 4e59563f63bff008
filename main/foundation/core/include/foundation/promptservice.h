#pragma once
// Every message box and question of the programs goes through one prompt service. The
// window programs install a Qt dialog; tests install the scripted responder below. Whatever
// shows the box, the service tells its watchers while the user is asked.
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace qel::foundation {

// Buttons, default button and icon, added together as in the classic message box.
enum PromptFlags : int32_t {
    kPromptOk = 0,
    kPromptOkCancel = 1,
    kPromptAbortRetryIgnore = 2,
    kPromptYesNo = 4,
    kPromptCritical = 16,
    kPromptWarning = 48,
    kPromptDefault2 = 256,
    kPromptDefault3 = 512,
};

// Answers.
enum PromptResult : int32_t {
    kResultOk = 1,
    kResultCancel = 2,
    kResultAbort = 3,
    kResultRetry = 4,
    kResultIgnore = 5,
    kResultYes = 6,
    kResultNo = 7,
};

class PromptService {
public:
    virtual ~PromptService() = default;

    // Shows text with the buttons of flags and returns the button chosen. An empty title
    // means the program's title. The user is asked (see Asking) until the box is answered.
    int32_t show(const std::string& text, const std::string& title, int32_t flags);

    void setProgramTitle(std::string title) { programTitle_ = std::move(title); }
    const std::string& programTitle() const { return programTitle_; }
    std::string effectiveTitle(const std::string& title) const {
        return title.empty() ? programTitle_ : title;
    }

    // Told when the program starts to wait for the user's answer and when it has it (a box
    // asked inside another counts once): a text that says the program is busy does not stand
    // under a box. A watcher that fails keeps no box from the user.
    class Watcher {
    public:
        virtual ~Watcher() = default;
        virtual void userAsked() = 0;
        virtual void userAnswered() = 0;
    };
    void addWatcher(Watcher* watcher);
    void removeWatcher(Watcher* watcher);

    // The program waits for the user's answer while this lives: each box of the service, and
    // a question of the program's own that is no box of it (the overwrite question).
    class Asking {
    public:
        explicit Asking(PromptService& prompt);
        ~Asking();
        Asking(const Asking&) = delete;
        Asking& operator=(const Asking&) = delete;

    private:
        PromptService& prompt_;
    };

protected:
    // The box itself.
    virtual int32_t ask(const std::string& text, const std::string& title, int32_t flags) = 0;

private:
    void tell(void (Watcher::*what)());

    std::string programTitle_;
    std::vector<Watcher*> watchers_;
    int asking_ = 0;
};

// The answer a user gets by pressing Enter: the default button of the flags.
int32_t defaultAnswer(int32_t flags);

// Records every request and answers from a script; an empty script answers with the
// default button.
class ScriptedResponder : public PromptService {
public:
    struct Request {
        std::string text;
        std::string title;  // after the program title was put in for an empty one
        int32_t flags = 0;
    };

    void answer(int32_t result) { script_.push_back(result); }
    const std::vector<Request>& requests() const { return requests_; }
    void clear() { requests_.clear(); }

protected:
    int32_t ask(const std::string& text, const std::string& title, int32_t flags) override;

private:
    std::deque<int32_t> script_;
    std::vector<Request> requests_;
};

}  // namespace qel::foundation
