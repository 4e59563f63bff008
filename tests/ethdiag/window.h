/*
 * Builds a real Form1 together with its context, echo object and scripted tests, and leaves them
 * as members for the tests to use. A test may set hooks first, then calls load, which creates the
 * objects in order of dependence, runs Form_Load and shows the window. Message boxes are recorded
 * in prompt, where boxes picks them up. TearDown unloads the window and destroys the objects in
 * reverse order.
 */
#pragma once
// The diagnosis window in this process under the offscreen platform: loaded from a test
// installation with scripted tests, no echo socket, and a recording prompt service.
#include "support.h"

#include "ethdiag/icmpecho.h"
#include "ethdiag/ui/form1.h"

#include "foundation/promptservice.h"
#include "qttestsupport/uiapp.h"

#include "QelConfIO.h"

#include <QApplication>
#include <QDir>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

namespace qel::ethdiag::test {

class ProbeWindowTest : public ProbeEnvTest, public qel::test::WithApp {
protected:
    void load(const std::vector<std::string>& args = {"/LOCALEID", "1033"}) {
        installMessages({1033, 1041});
        ctx = std::make_unique<ProbeContext>(prompt);
        ctx->noxlibSearchPath = qel::test::binaryFolder();
        // No echo socket: the window does not need one.
        echo = std::make_unique<IcmpEcho>([](int, int, int) {
            errno = EPERM;
            return -1;
        });
        tests = std::make_unique<ScriptedTests>(*ctx);
        w = std::make_unique<ui::Form1>(*ctx, *echo, *tests, hooks);
        ProbeStore store;
        store.Initialize = &::Initialize;
        store.GetLanguage = &::GetLanguage;
        store.Terminate = &::Terminate;
        store.GetCommonDataFolder2 = &::GetCommonDataFolder2;
        w->Form_Load(store, args);
        w->show();
        QApplication::processEvents();
    }

    void TearDown() override {
        // A test may have closed the window itself or never called load, so Form_Unload runs only
        // for a window that exists and is still loaded.
        if (w && !w->unloaded()) w->Form_Unload();
        w.reset();
        tests.reset();
        echo.reset();
        ctx.reset();
        ProbeEnvTest::TearDown();
    }

    // Clears the record as it reads it, so each call returns only the boxes shown since the
    // previous one.
    std::vector<std::string> boxes() {
        std::vector<std::string> out;
        for (const auto& r : prompt.requests()) out.push_back(r.text);
        prompt.clear();
        return out;
    }

    static void screenshot(QWidget* widget, const std::string& name) {
        QDir().mkpath(QEL_TEST_OUTPUT_DIR);
        widget->grab().save(QString::fromStdString(std::string(QEL_TEST_OUTPUT_DIR) + "/" + name + ".png"));
    }

    foundation::ScriptedResponder prompt;
    // Set before load().
    ui::Form1Hooks hooks;
    std::unique_ptr<ProbeContext> ctx;
    std::unique_ptr<IcmpEcho> echo;
    std::unique_ptr<ScriptedTests> tests;
    std::unique_ptr<ui::Form1> w;
};

}  // namespace qel::ethdiag::test
