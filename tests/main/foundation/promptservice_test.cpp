// The prompt service's watchers: told once around whatever asks the user (a box, one inside
// it, a question of the program's own), and a dialog's busy line that says nothing meanwhile.
#include "foundation/busyline.h"
#include "foundation/promptservice.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace qel::foundation {
namespace {

// Notes what it is told; throws on the first question when asked to.
struct Notes : PromptService::Watcher {
    void userAsked() override {
        said.push_back("asked");
        if (failOnce && !std::exchange(failed, true)) throw std::runtime_error("no line");
    }
    void userAnswered() override { said.push_back("answered"); }
    std::vector<std::string> said;
    bool failOnce = false;
    bool failed = false;
};

// Runs a step while its box is up.
struct Responder : ScriptedResponder {
    int32_t ask(const std::string& text, const std::string& title, int32_t flags) override {
        if (whileUp) std::exchange(whileUp, nullptr)();
        return ScriptedResponder::ask(text, title, flags);
    }
    std::function<void()> whileUp;
};

TEST(PromptServiceTest, WatchersAreToldOnceAroundWhateverAsksTheUser) {
    Responder prompt;
    Notes notes, gone;
    prompt.addWatcher(&notes);
    prompt.addWatcher(&notes);  // once is enough
    prompt.addWatcher(&gone);
    prompt.removeWatcher(&gone);

    // A box, one shown while it is up, and the program's own question.
    prompt.whileUp = [&] {
        EXPECT_EQ(notes.said, std::vector<std::string>{"asked"});
        prompt.show("inner", "", kPromptOk);
    };
    EXPECT_EQ(prompt.show("outer", "", kPromptYesNo), kResultYes);
    EXPECT_EQ(prompt.requests().size(), 2u);
    {
        const PromptService::Asking question(prompt);
        EXPECT_EQ(notes.said.back(), "asked");
    }
    EXPECT_EQ(notes.said, (std::vector<std::string>{"asked", "answered", "asked", "answered"}));
    EXPECT_TRUE(gone.said.empty());
}

TEST(PromptServiceTest, AWatcherThatFailsKeepsNoBoxFromTheUser) {
    ScriptedResponder prompt;
    Notes failing, other;
    failing.failOnce = true;
    prompt.addWatcher(&failing);
    prompt.addWatcher(&other);
    prompt.answer(kResultNo);
    EXPECT_EQ(prompt.show("box", "", kPromptYesNo), kResultNo);
    prompt.show("next", "", kPromptOk);
    EXPECT_EQ(prompt.requests().size(), 2u);
    EXPECT_EQ(other.said, (std::vector<std::string>{"asked", "answered", "asked", "answered"}));
    EXPECT_EQ(failing.said, other.said);
}

// A dialog's status bar under boxes: nothing while the user is asked, then what is true.
TEST(BusyLineTest, SaysNothingWhileTheUserIsAskedThenWhatIsTrue) {
    Responder prompt;
    std::vector<std::string> shown;
    BusyLine line(prompt, [&](const std::string& text) { shown.push_back(text); });
    struct Case {
        const char* what;
        std::string before;
        std::function<void()> meanwhile;  // what the program writes while the box is up
        std::string after;
    };
    const Case cases[] = {
        {"a busy text",
         "The system is uploading the program now",
         {},
         "The system is uploading the program now"},
        {"a text written meanwhile", "Deleting", [&] { line.set("Deleting 2"); }, "Deleting 2"},
        {"a line emptied meanwhile", "Deleting", [&] { line.set(""); }, ""},
        {"an empty line", "", {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        line.set(c.before);
        shown.clear();
        std::string underBox = "?";
        prompt.whileUp = [&] {
            if (c.meanwhile) c.meanwhile();
            underBox = shown.empty() ? c.before : shown.back();
        };
        prompt.show("box", "", kPromptOk);
        EXPECT_EQ(underBox, "");
        EXPECT_EQ(shown.empty() ? c.before : shown.back(), c.after);
    }
    // A line that is gone is told nothing more.
    {
        BusyLine closed(prompt, [&](const std::string&) { ADD_FAILURE() << "told after its end"; });
    }
    prompt.show("box", "", kPromptOk);
}

}  // namespace
}  // namespace qel::foundation
