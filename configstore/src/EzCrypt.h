#pragma once
// CEzCrypt: the reversible scrambling of the stored FTP password. The password is wrapped
// to 64 bytes between random decimal filler, every byte is combined with a one-byte key
// derived from the key text, and the result is written as 128 lower-case hex digits.
// This is obfuscation, not encryption; the file's mode protects it.
//
// Every routine works on byte vectors with explicit lengths (a combined byte may be 0),
// returns its code and keeps a message "<routine>:<detail>" for the caller.
#include "platform/clock.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qel::confstore {

using Bytes = std::vector<uint8_t>;

Bytes toBytes(std::string_view s);
std::string toText(const Bytes& b);

class CEzCrypt {
public:
    static constexpr int32_t kOk = 0;
    static constexpr int32_t kInvalidArgument = 1;
    static constexpr int32_t kNoMemory = 2;
    static constexpr int32_t kUnknown = 999;

    static constexpr std::size_t kWrappedLength = 64;  // wrapped password
    static constexpr std::size_t kMaxXorLength = 128;  // EnXorAh input
    static constexpr std::size_t kKeyTextSize = 128;   // key text buffer, with its NUL

    // The built-in key text; the configuration store reads the one in use from its settings.
    static constexpr const char* kDefaultKeyText = "VrDqCpBn";

    // The filler's generator is seeded with the clock's time of day in seconds.
    explicit CEzCrypt(std::string_view keyText = kDefaultKeyText, Clock& clock = systemClock());

    // Wraps str with nLength - 4 filler digits (nLength above 4, at most 99); the output is
    // cut to retSize - 1 bytes.
    int32_t EnRndAround(const Bytes& str, int32_t nLength, Bytes& ret, std::size_t retSize);
    // Unwraps. With expectedLength not 0 the wrapped text must have exactly that length;
    // the counts and the filler are checked, so a damaged text fails instead of selecting
    // bytes outside it.
    int32_t DeRndAround(const Bytes& from, Bytes& ret, std::size_t retSize,
                        std::size_t expectedLength = 0);
    // Key byte of the object's key text (or of key), then hex form.
    int32_t EnXorAh(const Bytes& from, Bytes& to);
    int32_t EnXorAh(const Bytes& from, std::string_view key, Bytes& to);
    int32_t DeXorAh(const Bytes& from, Bytes& to);
    int32_t DeXorAh(const Bytes& from, std::string_view key, Bytes& to);
    int32_t XorCrypt(const Bytes& from, std::string_view key, Bytes& to);
    // The number whose low byte is the key byte.
    int32_t GetKey(std::string_view key);
    int32_t ToHexStr(const Bytes& from, Bytes& to);
    int32_t ToAsciiStr(const Bytes& from, Bytes& to);
    // n random decimal digits.
    std::string CreateRandString(int32_t n);

    // Whether a password leaves room for the filler (Scramble refuses it otherwise).
    static bool Wrappable(std::string_view password) {
        return password.size() + 4 < kWrappedLength;
    }

    // The stored form of a password (EnRndAround to 64 bytes, then EnXorAh), and back.
    int32_t Scramble(std::string_view password, std::string& stored);
    int32_t Unscramble(std::string_view stored, std::string& password);

    int32_t LastCode() const { return lastCode_; }
    const std::string& LastMessage() const { return lastMessage_; }

private:
    int32_t ok();
    int32_t fail(const char* routine, int32_t code, const std::string& detail);
    uint32_t seed() const;
    std::string keyText_;
    Clock& clock_;
    int32_t lastCode_ = 0;
    std::string lastMessage_;
};

}  // namespace qel::confstore
