/*
 * Turns a password into a hex text and back through two layers, each with a routine for either
 * direction. Scramble pads with EnRndAround and then encodes with EnXorAh; Unscramble must undo
 * them in the opposite order, DeXorAh before DeRndAround. The byte routines build their result in
 * a local vector and move it to the output at the end. They share lastCode_ and lastMessage_,
 * which a later success resets, so a caller has to read them before its next call on the same
 * object.
 */
#include "EzCrypt.h"

#include "ConfErrors.h"

#include "platform/wipe.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <new>
#include <random>

namespace qel::confstore {
namespace {

// Divisor of the key derivation; like the key text, it is part of the stored format.
constexpr int kKeyDivisor = 23;

bool isDigit(uint8_t b) { return b >= '0' && b <= '9'; }

// The value of each byte as a hex digit, -1 for a byte that is none.
constexpr std::array<int8_t, 256> kHexValues = [] {
    std::array<int8_t, 256> t{};
    for (int b = 0; b < 256; ++b) {
        if (b >= '0' && b <= '9')
            t[b] = static_cast<int8_t>(b - '0');
        else if (b >= 'a' && b <= 'f')
            t[b] = static_cast<int8_t>(b - 'a' + 10);
        else if (b >= 'A' && b <= 'F')
            t[b] = static_cast<int8_t>(b - 'A' + 10);
        else
            t[b] = -1;
    }
    return t;
}();

// The table has 256 entries, so no byte value can index outside it.
int hexValue(uint8_t b) { return kHexValues[b]; }

// Keeps the leading zero, so 7 becomes "07"; a value above 99 would lose its hundreds.
void appendTwoDigits(Bytes& out, std::size_t v) {
    out.push_back(static_cast<uint8_t>('0' + v / 10 % 10));
    out.push_back(static_cast<uint8_t>('0' + v % 10));
}

}  // namespace

// Both conversions go by length, so zero bytes survive them.
Bytes toBytes(std::string_view s) { return Bytes(s.begin(), s.end()); }
std::string toText(const Bytes& b) { return std::string(b.begin(), b.end()); }

// The key text is copied, cut to 127 characters, but the clock is held by reference and must
// outlive the object.
CEzCrypt::CEzCrypt(std::string_view keyText, Clock& clock)
    : keyText_(keyText.substr(0, std::min(keyText.size(), kKeyTextSize - 1))), clock_(clock) {}

// The generator is seeded with the time in seconds at each use, so two scrambles within
// one second give the same stored form.
uint32_t CEzCrypt::seed() const {
    return static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::seconds>(clock_.wallNow().time_since_epoch())
            .count());
}

int32_t CEzCrypt::ok() {
    lastCode_ = kOk;
    lastMessage_.clear();
    return kOk;
}

// detail may be lastMessage_ itself when a failure is passed up, so the new text is formatted
// before the old one is replaced. Names then stack up outermost first, as in
// "EnXorAh:XorCrypt:UnknownException".
int32_t CEzCrypt::fail(const char* routine, int32_t code, const std::string& detail) {
    lastCode_ = code;
    lastMessage_ = fmt("%s:%s", routine, detail.c_str());
    return code;
}

std::string CEzCrypt::CreateRandString(int32_t n) {
    try {
        std::string out;
        if (n <= 0) return out;
        std::mt19937 gen(seed());
        while (out.size() < static_cast<std::size_t>(n)) out += std::to_string(gen());
        // A generated number adds up to ten digits, so the loop can overshoot n by as many as
        // nine; the surplus is cut here.
        out.resize(static_cast<std::size_t>(n));
        return out;
    } catch (...) {
        lastCode_ = kUnknown;
        lastMessage_ = "CEzCrypt::CreateRandString UnknownException";
        return {};
    }
}

int32_t CEzCrypt::EnRndAround(const Bytes& str, int32_t nLength, Bytes& ret, std::size_t retSize) {
    try {
        // Both counts are stored as two digits; with nLength at most 99 the filler is at most 95.
        if (nLength <= 4 || nLength > 99)
            return fail("EnRndAround", kInvalidArgument, fmt("invalid nLength value=%d", nLength));
        std::size_t f = static_cast<std::size_t>(nLength - 4);
        std::mt19937 gen(seed());
        // c is the filler in front of the text, from 0 to f inclusive, so the text may also stand
        // first or last.
        std::size_t c = gen() % (f + 1);
        std::string filler = CreateRandString(static_cast<int32_t>(f));
        // f is at least 1 here, so the empty string of a failed CreateRandString shows up as a
        // wrong size.
        if (filler.size() != f) return fail("EnRndAround", lastCode_, lastMessage_);
        Bytes out;
        out.reserve(str.size() + f + 4);
        // The layout is c, c filler digits, the text, the other f - c digits, f. A 10-byte
        // password with nLength 54 has f = 50, giving 2 + 50 + 10 + 2 = 64 bytes.
        appendTwoDigits(out, c);
        out.insert(out.end(), filler.begin(), filler.begin() + static_cast<std::ptrdiff_t>(c));
        out.insert(out.end(), str.begin(), str.end());
        out.insert(out.end(), filler.begin() + static_cast<std::ptrdiff_t>(c), filler.end());
        appendTwoDigits(out, f);
        // Zero is handled apart because retSize - 1 would wrap around to a huge limit.
        if (retSize == 0) out.clear();
        else if (out.size() > retSize - 1) out.resize(retSize - 1);
        ret = std::move(out);
        return ok();
    } catch (...) {
        ret.clear();
        return fail("EnRndAround", kUnknown, "UnknownException");
    }
}

int32_t CEzCrypt::DeRndAround(const Bytes& from, Bytes& ret, std::size_t retSize,
                              std::size_t expectedLength) {
    try {
        const std::size_t n = from.size();
        // At least 4 bytes are needed for the two counts; the subtractions from n below rely on
        // it.
        if ((expectedLength != 0 && n != expectedLength) || n < 4)
            return fail("DeRndAround", kInvalidArgument, fmt("invalid length=%zu", n));
        if (!isDigit(from[0]) || !isDigit(from[1]))
            return fail("DeRndAround", kInvalidArgument, "invalid position");
        if (!isDigit(from[n - 2]) || !isDigit(from[n - 1]))
            return fail("DeRndAround", kInvalidArgument, "invalid filler length");
        std::size_t c = static_cast<std::size_t>((from[0] - '0') * 10 + (from[1] - '0'));
        std::size_t f = static_cast<std::size_t>((from[n - 2] - '0') * 10 + (from[n - 1] - '0'));
        // These two limits keep begin and end between the counts. For "0247abc103", n = 10, c = 2
        // and f = 3, so the text has 10 - 4 - 3 = 3 bytes, from index 4 up to 7: "abc".
        if (f > n - 4 || c > f)
            return fail("DeRndAround", kInvalidArgument, fmt("invalid counts %zu,%zu", c, f));
        const std::size_t len = n - 4 - f;
        const std::size_t begin = 2 + c, end = begin + len;
        for (std::size_t i = 2; i < n - 2; ++i) {
            if ((i < begin || i >= end) && !isDigit(from[i]))
                return fail("DeRndAround", kInvalidArgument, "invalid filler");
        }
        Bytes out(from.begin() + static_cast<std::ptrdiff_t>(begin),
                  from.begin() + static_cast<std::ptrdiff_t>(end));
        if (retSize == 0) out.clear();
        else if (out.size() > retSize - 1) out.resize(retSize - 1);
        ret = std::move(out);
        return ok();
    } catch (...) {
        ret.clear();
        return fail("DeRndAround", kUnknown, "UnknownException");
    }
}

// Returns the sum itself, not a result code. The first character is not counted: "ABC" gives 66 %
// 23 + 67 % 23 = 20 + 21 = 41. Characters above 127 count as negative, so the sum can be negative
// too.
int32_t CEzCrypt::GetKey(std::string_view key) {
    int sum = 0;
    for (std::size_t i = 1; i < key.size(); ++i)
        sum += static_cast<signed char>(key[i]) % kKeyDivisor;
    ok();
    return sum;
}

int32_t CEzCrypt::XorCrypt(const Bytes& from, std::string_view key, Bytes& to) {
    try {
        // The mask maps a negative sum to a byte as well: -1 becomes 255.
        uint8_t k = static_cast<uint8_t>(GetKey(key) & 0xFF);
        Bytes out(from.size());
        // XOR with the same byte undoes itself, so this one routine serves both directions.
        for (std::size_t i = 0; i < from.size(); ++i) out[i] = from[i] ^ k;
        to = std::move(out);
        return ok();
    } catch (...) {
        return fail("XorCrypt", kUnknown, "UnknownException");
    }
}

int32_t CEzCrypt::ToHexStr(const Bytes& from, Bytes& to) {
    try {
        static const char digits[] = "0123456789abcdef";
        Bytes out;
        out.reserve(from.size() * 2);
        for (uint8_t b : from) {
            // High half first, the order ToAsciiStr reads back.
            out.push_back(static_cast<uint8_t>(digits[b >> 4]));
            out.push_back(static_cast<uint8_t>(digits[b & 0x0F]));
        }
        to = std::move(out);
        return ok();
    } catch (...) {
        return fail("ToHexStr", kUnknown, "UnknownException");
    }
}

int32_t CEzCrypt::ToAsciiStr(const Bytes& from, Bytes& to) {
    try {
        // An odd last character is dropped.
        Bytes out(from.size() / 2);
        for (std::size_t i = 0; i < out.size(); ++i) {
            // A character that is not a hex digit ends the number there.
            const int high = hexValue(from[2 * i]);
            const int low = high < 0 ? -1 : hexValue(from[2 * i + 1]);
            // "41" gives 65, "4g" gives 4 and "g4" gives 0. Bad digits raise no error here;
            // Unscramble relies on DeRndAround's checks to notice damage.
            out[i] = static_cast<uint8_t>(high < 0 ? 0 : low < 0 ? high : high * 16 + low);
        }
        to = std::move(out);
        return ok();
    } catch (...) {
        return fail("ToAsciiStr", kUnknown, "UnknownException");
    }
}

int32_t CEzCrypt::EnXorAh(const Bytes& from, Bytes& to) { return EnXorAh(from, keyText_, to); }
int32_t CEzCrypt::DeXorAh(const Bytes& from, Bytes& to) { return DeXorAh(from, keyText_, to); }

int32_t CEzCrypt::EnXorAh(const Bytes& from, std::string_view key, Bytes& to) {
    if (from.size() > kMaxXorLength)
        return fail("EnXorAh", kInvalidArgument,
                    fmt("szFrom too long (%zu > %zu)", from.size(), kMaxXorLength));
    try {
        Bytes work;
        work.reserve(from.size() * 2);
        if (XorCrypt(from, key, work) != kOk) return fail("EnXorAh", lastCode_, lastMessage_);
        if (ToHexStr(work, to) != kOk) return fail("EnXorAh", lastCode_, lastMessage_);
        return ok();
    } catch (const std::bad_alloc&) {
        // XorCrypt and ToHexStr turn their own exceptions into kUnknown, so kNoMemory stands for
        // an allocation made in this routine.
        return fail("EnXorAh", kNoMemory, fmt("malloc(%zu)", from.size() * 2));
    } catch (...) {
        return fail("EnXorAh", kUnknown, "UnknownException");
    }
}

int32_t CEzCrypt::DeXorAh(const Bytes& from, std::string_view key, Bytes& to) {
    try {
        Bytes work;
        if (ToAsciiStr(from, work) != kOk) return fail("DeXorAh", lastCode_, lastMessage_);
        if (XorCrypt(work, key, to) != kOk) return fail("DeXorAh", lastCode_, lastMessage_);
        return ok();
    } catch (...) {
        return fail("DeXorAh", kUnknown, "UnknownException");
    }
}

int32_t CEzCrypt::Scramble(std::string_view password, std::string& stored) {
    Bytes wrapped, hex;
    // A password of 60 bytes or more leaves no room for the filler: nLength <= 4 is refused.
    int64_t length = static_cast<int64_t>(std::min<std::size_t>(password.size(), 1u << 20));
    // The cap on length keeps the difference within 32 bits. 59 bytes give 5, the smallest value
    // accepted, with one filler digit.
    int32_t nLength = static_cast<int32_t>(static_cast<int64_t>(kWrappedLength) - length);
    // The extra 1 offsets the byte EnRndAround holds back, so all 64 bytes are kept.
    if (EnRndAround(toBytes(password), nLength, wrapped, kWrappedLength + 1) != kOk)
        return lastCode_;
    if (EnXorAh(wrapped, hex) != kOk) return lastCode_;
    // Assigned only after both steps succeed; a failure leaves the caller's text as it was.
    stored = toText(hex);
    return kOk;
}

int32_t CEzCrypt::Unscramble(std::string_view stored, std::string& password) {
    // Both hold the password plain: wiped however this ends, and the password written into
    // the caller's text directly, no temporary left behind.
    struct Wiped {
        Bytes wrapped, plain;
        ~Wiped() {
            // Capacity, not size, because a vector shortened by resize still holds the cut bytes
            // behind its end.
            for (Bytes* b : {&wrapped, &plain}) wipe(b->data(), b->capacity());
        }
    } w;
    if (DeXorAh(toBytes(stored), w.wrapped) != kOk) return lastCode_;
    // Requiring exactly 64 bytes refuses a shortened stored text: 126 digits decode to 63 bytes
    // and fail here, before password is touched.
    if (DeRndAround(w.wrapped, w.plain, kWrappedLength + 1, kWrappedLength) != kOk) return lastCode_;
    // From its bytes: an assign from iterators of another type goes through a text of its own.
    password.assign(reinterpret_cast<const char*>(w.plain.data()), w.plain.size());
    return kOk;
}

}  // namespace qel::confstore
