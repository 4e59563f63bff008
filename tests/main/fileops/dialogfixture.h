#pragma once
// The PC-side dialogs' window tests: the offscreen application first, then a fixture
// installation (configuration file and message files), the program context in the chosen
// language and a place for screenshots.
#include "foundation/confio.h"
#include "foundation/maincontext.h"
#include "foundation/ncservices.h"
#include "foundation/promptservice.h"

#include "qttestsupport/uiapp.h"
#include "testsupport/testenv.h"

#include <string>
#include <vector>

class QWidget;

namespace qel::fileops::test {

class DialogTest : public qel::test::WithApp, public qel::test::QelEnvTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The context again in another language.
    void useLanguage(int32_t language);
    std::string configFile() const { return dataFolder + "/Setting/QelConfig.txt"; }
    std::vector<std::string> boxTexts() const;

    // Saves a picture of the widget into the build's test-output/fileops folder.
    static void screenshot(QWidget* widget, const std::string& name);

    foundation::ScriptedResponder prompt;
    foundation::MainContext ctx{prompt};
    foundation::SessionState session;
    std::string dataFolder;
};

}  // namespace qel::fileops::test
