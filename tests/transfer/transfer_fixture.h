#pragma once
// Shared pieces of the transfer tests: a private copy of the message files, notice capture
// and record helpers.
#include "CErr.h"

#include "testsupport/testenv.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace qelcomm::test {

// The message files as the build delivers them.
inline std::string deliveredLangDir() { return QELCOMM_LANG_DIR; }

// Records every host notice while alive.
class NoticeCapture {
public:
    NoticeCapture() { QelComm_SetNotifyHandler(&NoticeCapture::handler, this); }
    ~NoticeCapture() { QelComm_SetNotifyHandler(nullptr, nullptr); }
    NoticeCapture(const NoticeCapture&) = delete;
    NoticeCapture& operator=(const NoticeCapture&) = delete;
    std::vector<std::pair<std::string, std::string>> notices;

private:
    static void handler(void* ctx, const char* caption, const char* text) {
        static_cast<NoticeCapture*>(ctx)->notices.emplace_back(caption, text);
    }
};

class TransferTest : public qel::test::QelEnvTest {
protected:
    void SetUp() override {
        QelEnvTest::SetUp();
        lang_ = root() + "/lang";
        qel::test::makeDirs(lang_);
        for (const char* name : {"QelComm.dll_1033.ini", "QelComm.dll_1041.ini"})
            qel::test::writeFile(lang_ + "/" + name,
                                 qel::test::readFile(deliveredLangDir() + "/" + name));
    }

    const std::string& langDir() const { return lang_; }

    // A record whose reader has the English file open and whose User slot is an export's.
    void openEnglish(CErr& e, const char* user = "DeleteA", int32_t code = 10) {
        ASSERT_EQ(1, e.SetResourceInfo(1033, lang_, true, false));
        e.Reset();
        e.SetSlot(Layer::User, user, code);
    }

    static CommErrInfo fetch(CErr& e) {
        CommErrInfo info;
        std::memset(&info, 0, sizeof info);
        EXPECT_EQ(1, e.GetLastErr(&info));
        return info;
    }

private:
    std::string lang_;
};

// True when s is well-formed UTF-8.
inline bool validUtf8(const std::string& s) {
    std::size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

}  // namespace qelcomm::test
