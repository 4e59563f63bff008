// The program's stand-ins for the FTP library's functions where the library cannot be
// loaded: this test program is built with a library name that no file has. A connection
// then fails, also to a server that is there, and says which library and why.
#include "ftp/ftpsession.h"
#include "testsupport/ftpserver.h"
#include "testsupport/testenv.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <string>

namespace {

class CurlUnloadableTest : public qel::test::QelEnvTest {};

TEST_F(CurlUnloadableTest, AConnectionNamesTheLibraryAndTheLoadersReason) {
    const std::string served = work() + "/served";
    qel::test::makeDirs(served);
    qel::test::FtpServerOptions options;
    options.root = served;
    options.anonymous = true;
    qel::test::FtpServer server(options);

    // Twice: the second attempt finds the failure the first one kept, with its reason.
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE("attempt " + std::to_string(attempt));
        qel::ftp::FtpSession session;
        EXPECT_FALSE(session.connect("127.0.0.1", server.port(), "anonymous", "guest"));
        EXPECT_EQ(session.lastError(), qel::ftp::kFtpCannotConnect);
        const std::string text = session.lastErrorText();
        EXPECT_NE(text.find("The FTP library libqel-no-such-ftp-library.so.4 cannot be loaded"),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find("cannot open shared object file"), std::string::npos) << text;
    }
    EXPECT_EQ(curl_global_init(CURL_GLOBAL_DEFAULT), CURLE_FAILED_INIT);
    EXPECT_EQ(curl_easy_init(), nullptr);
    const std::string reason = curl_easy_strerror(CURLE_FAILED_INIT);
    EXPECT_EQ(reason.rfind("The FTP library libqel-no-such-ftp-library.so.4 cannot be loaded: ", 0), 0u)
        << reason;
}

}  // namespace
