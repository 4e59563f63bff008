/*
 * Converts short texts to and from a printable form under a key shared by the installation.
 * Encoding derives a salt from the text, XORs each byte with a stream made from key and salt,
 * appends a check and writes the bytes as six-bit characters; decoding runs the same steps
 * backwards and rejects a result whose check differs. Both directions fetch the key anew for every
 * text that is not empty, so they must find the same key. The C entry points wrap the two
 * functions around the fixed fields of a record.
 */
#include "vexcode.h"

#include "platform/settings.h"

#include <cstddef>
#include <cstring>
#include <vector>

namespace qel::vexcode {
namespace {

// The key lives in the machine-wide settings so every program of an installation uses the
// same one; the default is what an installation starts with.
constexpr const char* kKeyPath = "Software\\Varda\\Vexcode";
constexpr const char* kKeyName = "Key";
constexpr const char* kDefaultKey = "Qelport.Vexcode.1998";

// A character's position is its six-bit value, so reordering the alphabet would make existing
// texts unreadable.
constexpr char kAlphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// nullopt when the settings store exists but cannot be read: a text is then neither
// encoded nor decoded, never with the built-in key in place of the installation's.
std::optional<std::string> key() {
    profile::Status status;
    std::string k =
        settings::getString(settings::Scope::Machine, kKeyPath, kKeyName, kDefaultKey, &status);
    if (!status.ok()) return std::nullopt;
    // An empty setting counts as unset; keystream divides by the key's length, which must not be
    // 0.
    return k.empty() ? std::string(kDefaultKey) : k;
}

// Salt and position select both the key byte and the mask. With a 20-byte key, salt 2 and position
// 1, key byte 3 is XORed with (334 + 31 + 91) & 0xFF = 200.
uint8_t keystream(const std::string& k, uint8_t salt, std::size_t i) {
    return static_cast<uint8_t>(static_cast<uint8_t>(k[(i + salt) % k.size()]) ^
                                ((salt * 167u + i * 31u + 0x5Bu) & 0xFFu));
}

// The second sum adds up the running first one, so swapped bytes are noticed too. For "A" and salt
// 0, a becomes 94 and b 95, which gives 0x5E5F and after the XOR 0xFB05.
uint16_t checksum(std::string_view plain, uint8_t salt) {
    uint32_t a = 0x1D + salt, b = plain.size();
    for (unsigned char c : plain) {
        a = (a + c) % 251;
        b = (b + a) % 251;
    }
    return static_cast<uint16_t>((a << 8 | b) ^ 0xA55A);
}

std::string toText(const std::vector<uint8_t>& raw) {
    std::string out;
    uint32_t acc = 0;
    int bits = 0;
    for (uint8_t byte : raw) {
        acc = (acc << 8) | byte;
        bits += 8;
        while (bits >= 6) {
            bits -= 6;
            out += kAlphabet[(acc >> bits) & 0x3F];
        }
    }
    // Left-over bits are padded with zeros on the right: 4 bytes are 32 bits, so 5 full characters
    // and a sixth holding the last 2 bits.
    if (bits > 0) out += kAlphabet[(acc << (6 - bits)) & 0x3F];
    return out;
}

std::optional<std::vector<uint8_t>> fromText(std::string_view text) {
    // A single character left over carries 6 bits, too few for a byte, so toText never produces
    // such a length.
    if (text.size() % 4 == 1) return std::nullopt;
    std::vector<uint8_t> raw;
    uint32_t acc = 0;
    int bits = 0;
    for (char c : text) {
        const char* pos = std::strchr(kAlphabet, c);
        // strchr also finds the terminator, so a NUL in the text needs its own test.
        if (!pos || c == '\0') return std::nullopt;
        acc = (acc << 6) | static_cast<uint32_t>(pos - kAlphabet);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            raw.push_back(static_cast<uint8_t>((acc >> bits) & 0xFF));
        }
    }
    // toText pads with zeros, so accepting other bits would let several texts decode to the same
    // bytes.
    if ((acc & ((1u << bits) - 1)) != 0) return std::nullopt;  // stray low bits
    return raw;
}

}  // namespace

std::optional<std::string> encode(std::string_view plain) {
    if (plain.size() > kMaxPlainBytes || plain.find('\0') != std::string_view::npos)
        return std::nullopt;
    if (plain.empty()) return std::string();
    // The salt comes from the text, so one text always encodes the same way.
    uint32_t h = 2166136261u;
    for (unsigned char c : plain) h = (h ^ c) * 16777619u;
    // Folds all four bytes of the hash into the one-byte salt.
    uint8_t salt = static_cast<uint8_t>(h ^ (h >> 8) ^ (h >> 16) ^ (h >> 24));
    const std::optional<std::string> key_ = key();
    if (!key_) return std::nullopt;
    const std::string& k = *key_;
    // The layout is salt, data, then the check with its high byte first; decode relies on this
    // order.
    std::vector<uint8_t> raw{salt};
    for (std::size_t i = 0; i < plain.size(); ++i)
        raw.push_back(static_cast<uint8_t>(plain[i]) ^ keystream(k, salt, i));
    uint16_t sum = checksum(plain, salt);
    raw.push_back(static_cast<uint8_t>(sum >> 8));
    raw.push_back(static_cast<uint8_t>(sum & 0xFF));
    return toText(raw);
}

std::optional<std::string> decode(std::string_view encoded) {
    if (encoded.empty()) return std::string();
    auto raw = fromText(encoded);
    // The shortest valid form is a salt, one data byte and two check bytes; the longest is 66
    // bytes.
    if (!raw || raw->size() < 4 || raw->size() > kMaxPlainBytes + 3) return std::nullopt;
    uint8_t salt = (*raw)[0];
    const std::optional<std::string> key_ = key();
    if (!key_) return std::nullopt;
    const std::string& k = *key_;
    std::string plain;
    // Stops ahead of the two check bytes. The stream position is i - 1 because encode counts from
    // the first byte of the text, not from the salt.
    for (std::size_t i = 1; i + 2 < raw->size(); ++i)
        plain += static_cast<char>((*raw)[i] ^ keystream(k, salt, i - 1));
    uint16_t sum = static_cast<uint16_t>((*raw)[raw->size() - 2] << 8 | raw->back());
    if (sum != checksum(plain, salt) || plain.find('\0') != std::string::npos) return std::nullopt;
    return plain;
}

}  // namespace qel::vexcode

namespace {
template <std::size_t In, std::size_t Out>
int32_t convert(const char (&in)[In], char (&out)[Out],
                std::optional<std::string> (*fn)(std::string_view)) {
    // A field without a NUL is taken at its full length; 64 plain bytes are then refused by
    // encode's limit of 63.
    const void* nul = std::memchr(in, 0, In);
    std::size_t len = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - in) : In;
    std::optional<std::string> result = fn(std::string_view(in, len));
    // One byte must remain for the terminator. On failure the output field is left unchanged.
    if (!result || result->size() >= Out) return 1;
    std::memcpy(out, result->data(), result->size());
    out[result->size()] = '\0';
    return 0;
}
}  // namespace

extern "C" int32_t EsEncd(VexcodeRecord* r) {
    if (!r) return 2;
    return convert(r->plain, r->encoded, &qel::vexcode::encode);
}

extern "C" int32_t EsDecd(VexcodeRecord* r) {
    if (!r) return 2;
    return convert(r->encoded, r->plain, &qel::vexcode::decode);
}

// C callers rely on this layout, so a changed field size must fail the build.
static_assert(sizeof(VexcodeRecord) == 192);
static_assert(offsetof(VexcodeRecord, encoded) == 64);
