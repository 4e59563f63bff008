// The wire codec shared by the library and the simulated CNC.
#include <gtest/gtest.h>

#include <cstdio>

#include "noxproto/wire.h"

namespace proto = nox::proto;

namespace {

// Two lowercase digits a byte; `b` holds them and the terminator. The loop variable is unsigned
// because a signed char of 0x80 would widen to ffffff80 and be cut to "ff".
std::string hex(const std::string& s) {
    std::string out;
    char b[3];
    for (unsigned char c : s) {
        std::snprintf(b, sizeof b, "%02x", c);
        out += b;
    }
    return out;
}

}  // namespace

TEST(Wire, HeadersRoundTripAndRejectWrongMagic) {
    proto::RequestHeader rq{0x0031, 7, 0xA1B2C3D4, 1024};
    char buf[proto::kRequestHeaderSize];
    proto::encodeRequestHeader(rq, buf);
    EXPECT_EQ(std::string(buf, 4), "NXS1");
    proto::RequestHeader back;
    ASSERT_TRUE(proto::decodeRequestHeader(buf, back));
    EXPECT_EQ(back.opcode, rq.opcode);
    EXPECT_EQ(back.flags, rq.flags);
    EXPECT_EQ(back.sequence, rq.sequence);
    EXPECT_EQ(back.length, rq.length);
    // Little-endian on the wire: the sequence's low byte comes first.
    EXPECT_EQ(static_cast<unsigned char>(buf[8]), 0xD4);

    // Every field differs from its neighbours, so two swapped ones would show, and the negative rc
    // checks that the sign survives the trip.
    proto::ReplyHeader rp{0x0031, 9, -16, 6, 104, 4};
    char rbuf[proto::kReplyHeaderSize];
    proto::encodeReplyHeader(rp, rbuf);
    proto::ReplyHeader rback;
    ASSERT_TRUE(proto::decodeReplyHeader(rbuf, rback));
    EXPECT_EQ(rback.rc, -16);
    EXPECT_EQ(rback.err_no, 6);
    EXPECT_EQ(rback.err_dtno, 104);
    EXPECT_EQ(rback.length, 4u);

    rbuf[3] = '2';
    EXPECT_FALSE(proto::decodeReplyHeader(rbuf, rback));
    EXPECT_FALSE(proto::decodeRequestHeader(rbuf, back));  // a reply is no request
}

TEST(Wire, ReaderNeverReadsPastTheEnd) {
    std::string data = proto::Writer().i16(-2).i32(70000).text("abc").take();
    proto::Reader r(data);
    EXPECT_EQ(r.i16(), -2);
    EXPECT_EQ(r.i32(), 70000);
    EXPECT_EQ(r.text(), "abc");
    EXPECT_TRUE(r.done());
    // A read past the end gives 0, which could also be real data, so `failed()` is what tells the
    // two apart.
    EXPECT_EQ(r.u32(), 0u);
    EXPECT_TRUE(r.failed());

    // A text whose length claims more than there is fails without reading.
    std::string bad = proto::Writer().u32(0xFFFFFFF0).bytes("xy").take();
    // The prefix claims 0xFFFFFFF0 bytes and two follow; taken as a signed 32-bit number it would
    // be -16.
    proto::Reader rb(bad);
    EXPECT_TRUE(rb.text().empty());
    EXPECT_TRUE(rb.failed());
}

TEST(Wire, AccessProofKnownAnswersAndComparison) {
    // HMAC-SHA256(key = code, "NXS1-ACCESS" || nonce): fixed, so any two builds interoperate.
    std::string zero(32, '\0'), counting;
    // Bytes 0 to 31 in order: a nonce read backwards, or cut at its leading zero byte, would give
    // another proof.
    for (int i = 0; i < 32; ++i) counting += static_cast<char>(i);
    EXPECT_EQ(hex(proto::accessProof("7391", zero)), "70cc3041cce3e220f6650dd74a33c4bb01084477c5b6d903b74d892f0f077eb0");
    EXPECT_EQ(hex(proto::accessProof("", counting)), "02150b26fcffeb443b77038232cf6f516f6a7785bbecb3041b04f0299bd209c2");

    std::string p = proto::accessProof("7391", zero);
    EXPECT_TRUE(proto::proofEquals(p, proto::accessProof("7391", zero)));
    EXPECT_FALSE(proto::proofEquals(p, proto::accessProof("7392", zero)));
    EXPECT_FALSE(proto::proofEquals(p, proto::accessProof("7391", counting)));
    // The 31 bytes all agree with the 32-byte proof, so the length alone must make the comparison
    // fail.
    EXPECT_FALSE(proto::proofEquals(p, p.substr(0, 31)));

    // A nonce has no expected value; its size and the difference between two draws are what can be
    // checked.
    std::string n1 = proto::makeNonce(), n2 = proto::makeNonce();
    EXPECT_EQ(n1.size(), proto::kNonceSize);
    EXPECT_NE(n1, n2);
}

TEST(Wire, OpcodeNames) {
    EXPECT_EQ(proto::opName(static_cast<uint16_t>(proto::Op::Download3)), "cnc_download3");
    EXPECT_EQ(proto::opName(static_cast<uint16_t>(proto::Op::PmcRdPmcRng)), "pmc_rdpmcrng");
    // An unknown opcode is named by its decimal number: 0x7777 is 30583.
    EXPECT_EQ(proto::opName(0x7777), "op#30583");
    EXPECT_FALSE(proto::isKnownOp(0x7777));
}
