/*
 * Puts a small installation on disk for dialog tests and opens a program context on it. SetUp
 * writes the message files and the configuration before it creates the configuration object that
 * reads them, and loads the messages last through useLanguage. TearDown ends the context before
 * the base environment goes.
 */
#include "dialogfixture.h"

#include "platform/profile.h"
#include "support.h"

#include <QDir>
#include <QPixmap>
#include <QWidget>

#include <filesystem>

namespace qel::fileops::test {

void DialogTest::SetUp() {
    QelEnvTest::SetUp();
    dataFolder = appData() + "/Varda/Qelport";
    foundation::test::installMessageFiles(dataFolder);
    std::filesystem::create_directories(dataFolder + "/Setting");
    std::filesystem::create_directories(work());
    qel::test::writeFile(configFile(), "[Install]\nConfVersion=1.5\nAppFolder=" + work() +
                                           "\nLanguage=1033\nTempPath=/\n");
    profile::clearCache();
    ctx.gConfIO = std::make_unique<foundation::clsConfIO>(prompt);
    ASSERT_EQ(ctx.gConfIO->mInitialize(), 0);
    prompt.setProgramTitle("Qelport");
    useLanguage(1033);
}

void DialogTest::TearDown() {
    // Null when SetUp stopped early, since TearDown still runs after a fatal failure there.
    if (ctx.gConfIO) ctx.gConfIO->mTerminate();
    foundation::Resource2_TermResource(ctx);
    QelEnvTest::TearDown();
}

void DialogTest::useLanguage(int32_t language) {
    // Lets go of the former language's messages before ctx takes the new ones.
    foundation::Resource2_TermResource(ctx);
    ctx.gLanguage = language;
    foundation::Resource2_InitResource(ctx, language, dataFolder, "QelMain.exe");
}

std::vector<std::string> DialogTest::boxTexts() const {
    std::vector<std::string> out;
    for (const auto& r : prompt.requests()) out.push_back(r.text);
    return out;
}

void DialogTest::screenshot(QWidget* widget, const std::string& name) {
    const QString folder = QStringLiteral(QEL_TEST_OUTPUT_DIR);
    QDir().mkpath(folder);
    widget->grab().save(folder + "/" + QString::fromStdString(name) + ".png");
}

}  // namespace qel::fileops::test
