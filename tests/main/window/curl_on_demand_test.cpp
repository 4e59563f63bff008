// The program loads the FTP library when it first uses it, not at its start; every kind of
// argument and every call the FTP transport makes reaches the library whole. This test
// program is linked as QelMain is, with the functions that stand in for the library's.
#include "testsupport/ftpserver.h"
#include "testsupport/testenv.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

bool libraryMapped() {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find("libcurl") != std::string::npos) return true;
    return false;
}

size_t collect(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

struct Source {
    std::string data;
    std::size_t pos = 0;
};

size_t supply(char* buf, size_t size, size_t count, void* in) {
    auto* src = static_cast<Source*>(in);
    const std::size_t n = std::min(size * count, src->data.size() - src->pos);
    src->data.copy(buf, n, src->pos);
    src->pos += n;
    return n;
}

class CurlOnDemandTest : public qel::test::QelEnvTest {};

TEST_F(CurlOnDemandTest, TheLibraryLoadsAtItsFirstUseAndTakesEveryKindOfArgument) {
    EXPECT_FALSE(libraryMapped()) << "mapped before its first use";
    const std::string served = work() + "/served";
    qel::test::makeDirs(served);
    qel::test::FtpServerOptions options;
    options.root = served;
    options.user = "qel";
    options.password = "Pw-3x";
    qel::test::FtpServer server(options);
    const std::string url = "ftp://127.0.0.1:" + std::to_string(server.port()) + "/";

    ASSERT_EQ(curl_global_init(CURL_GLOBAL_DEFAULT), CURLE_OK);
    EXPECT_TRUE(libraryMapped());

    // An upload with a command after it: text, numbers, functions, a 64-bit size, a list.
    Source source{std::string(300000, 'G') + "M30\n"};
    CURL* up = curl_easy_init();
    ASSERT_NE(up, nullptr);
    curl_slist* after = curl_slist_append(nullptr, "MKD /made");
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(curl_easy_setopt(up, CURLOPT_URL, (url + "up.nc").c_str()), CURLE_OK);
    EXPECT_EQ(curl_easy_setopt(up, CURLOPT_USERPWD, "qel:Pw-3x"), CURLE_OK);
    EXPECT_EQ(curl_easy_setopt(up, CURLOPT_UPLOAD, 1L), CURLE_OK);
    EXPECT_EQ(curl_easy_setopt(up, CURLOPT_TIMEOUT, 20L), CURLE_OK);
    EXPECT_EQ(curl_easy_setopt(up, CURLOPT_READFUNCTION, &supply), CURLE_OK);
    EXPECT_EQ(curl_easy_setopt(up, CURLOPT_READDATA, &source), CURLE_OK);
    EXPECT_EQ(
        curl_easy_setopt(up, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(source.data.size())),
        CURLE_OK);
    EXPECT_EQ(curl_easy_setopt(up, CURLOPT_POSTQUOTE, after), CURLE_OK);
    const CURLcode rc = curl_easy_perform(up);
    ASSERT_EQ(rc, CURLE_OK) << curl_easy_strerror(rc);
    curl_off_t sent = 0;
    EXPECT_EQ(curl_easy_getinfo(up, CURLINFO_SIZE_UPLOAD_T, &sent), CURLE_OK);
    EXPECT_EQ(sent, static_cast<curl_off_t>(source.data.size()));
    curl_easy_cleanup(up);
    curl_slist_free_all(after);
    EXPECT_EQ(qel::test::readFile(served + "/up.nc"), source.data);
    EXPECT_TRUE(qel::test::fileExists(served + "/made"));

    // A download waited for through the multi interface, as the transport waits.
    std::string got;
    CURL* down = curl_easy_init();
    ASSERT_NE(down, nullptr);
    curl_easy_setopt(down, CURLOPT_URL, (url + "up.nc").c_str());
    curl_easy_setopt(down, CURLOPT_USERPWD, "qel:Pw-3x");
    curl_easy_setopt(down, CURLOPT_TIMEOUT, 20L);
    curl_easy_setopt(down, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(down, CURLOPT_WRITEDATA, &got);
    // A size beyond 32 bits whose low half would refuse the file.
    curl_easy_setopt(down, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>((1LL << 32) + 10));
    CURLM* multi = curl_multi_init();
    ASSERT_NE(multi, nullptr);
    ASSERT_EQ(curl_multi_add_handle(multi, down), CURLM_OK);
    int running = 1;
    for (int polls = 0; running && polls < 2000; ++polls) {
        ASSERT_EQ(curl_multi_perform(multi, &running), CURLM_OK);
        if (running) {
            ASSERT_EQ(curl_multi_poll(multi, nullptr, 0, 100, nullptr), CURLM_OK);
        }
    }
    int queued = 0;
    const CURLMsg* msg = curl_multi_info_read(multi, &queued);
    ASSERT_NE(msg, nullptr);
    EXPECT_EQ(msg->msg, CURLMSG_DONE);
    EXPECT_EQ(msg->data.result, CURLE_OK);
    EXPECT_EQ(curl_multi_remove_handle(multi, down), CURLM_OK);
    EXPECT_EQ(curl_multi_cleanup(multi), CURLM_OK);
    curl_easy_cleanup(down);
    EXPECT_EQ(got, source.data);
    EXPECT_STREQ(curl_easy_strerror(CURLE_OK), "No error");
}

}  // namespace
