// Handshake (HELLO, AUTH) and BYE, and the machine identity calls.
#include <algorithm>
#include <cstring>

#include "impl.h"
#include "noxlib32.h"

namespace cncsim {

namespace proto = nox::proto;

namespace {

// Each handler reads the request payload and fills in the response, which the session loop
// journals and sends. A connection becomes ready either straight from a plain Hello or, in access
// mode, by a nonce in the Hello reply and a matching proof in Auth; before that the loop refuses
// other opcodes. The identity calls then answer from the configuration, those that depend on a
// path using the one the session last selected.
constexpr uint8_t kHelloPlain = 0;
constexpr uint8_t kHelloAccess = 1;

// The reply still goes out with its code, but the session loop ends the session before sending it,
// so nothing more is read from this connection.
void malformed(CallContext& c) {
    c.fail(-17, 5);
    c.rp.close = true;
}

// Connections still in their handshake are not counted, so they cannot use up the session limit.
int readySessions(const Sim::Impl& sim, uint64_t except) {
    int n = 0;
    for (const auto& [id, s] : sim.sessions)
        if (id != except && s->ready) ++n;
    return n;
}

void onHello(CallContext& c) {
    proto::Reader rd(c.rq.payload);
    uint16_t handle = rd.u16();
    uint8_t mode = rd.u8();
    c.rp.args = "handle=" + std::to_string(handle) + ",mode=" + std::to_string(mode);
    // Hello is taken once per connection: a second one, also while a proof is due, counts as
    // malformed. The arguments are set first, so the journal shows them for a refusal too.
    if (!rd.done() || c.s.ready || c.s.awaitingAuth || mode > kHelloAccess) return malformed(c);
    c.s.handle = handle;
    c.rp.close = true;  // unless accepted below
    if (c.fx.seriesRefused) return c.fail(-15, 1);
    // With a limit of 2 and two other ready sessions, 2 >= 2 refuses this one; the limit itself
    // goes back in err_dtno.
    if (c.fx.sessionLimit || readySessions(c.sim, c.s.id) >= c.sim.cfg.session_limit)
        return c.fail(-8, 1, static_cast<int16_t>(c.sim.cfg.session_limit));
    if (mode == kHelloPlain) {
        if (!c.sim.cfg.access_code.empty()) return c.fail(7, 1);
        c.s.ready = true;
        c.rp.close = false;
        return;
    }
    c.s.nonce = proto::makeNonce();
    // Close is still true here, so a failed nonce also ends the connection.
    if (c.s.nonce.empty()) return c.fail(-16, 7);
    c.s.awaitingAuth = true;
    c.rp.payload = c.s.nonce;
    c.rp.close = false;
}

void onAuth(CallContext& c) {
    // Neither the proof nor anything derived from the code goes into the journal.
    if (!c.s.awaitingAuth || c.rq.payload.size() != proto::kProofSize) return malformed(c);
    // Cleared before the proof is checked, so each Hello allows one attempt.
    c.s.awaitingAuth = false;
    const std::string& code = c.sim.cfg.access_code;
    bool ok = code.empty() || proto::proofEquals(proto::accessProof(code, c.s.nonce), c.rq.payload);
    c.s.nonce.clear();  // one proof per nonce: a replayed proof never matches again
    if (!ok) {
        c.rp.close = true;
        return c.fail(7, 2);
    }
    c.s.ready = true;
}

// The session loop itself ends the session on this opcode, which leaves only an empty success
// reply to give.
void onBye(CallContext& c) { c.rp.args = ""; }

// Fields are padded with spaces and have no terminator: "AB" in a width of 4 becomes "AB" and two
// spaces, and longer text is cut at the width.
void copyText(char* field, std::size_t width, const std::string& s) {
    std::memset(field, ' ', width);
    std::memcpy(field, s.data(), std::min(width, s.size()));
}

// Needs at least one configured path. A session path beyond the last one reads the last one's
// identity.
const PathIdentity& identity(CallContext& c) {
    int p = std::clamp(c.s.path, 1, c.sim.pathCount());
    return c.sim.cfg.paths[static_cast<std::size_t>(p - 1)];
}

void onSetPath(CallContext& c) {
    proto::Reader rd(c.rq.payload);
    int16_t p = rd.i16();
    if (!rd.done()) return malformed(c);
    c.rp.args = "path=" + std::to_string(p);
    // Path 0 selects path 1, while the journal keeps the 0 as sent. A refused number leaves the
    // session's path as it was.
    if (p == 0) p = 1;
    if (p < 1 || p > c.sim.pathCount()) return c.fail(11);
    c.s.path = p;
}

void onSysInfo(CallContext& c) {
    const PathIdentity& id = identity(c);
    nox::SysInfo info{};
    info.addinfo = id.addinfo;
    info.max_axis = id.max_axis;
    copyText(info.cnc_type, sizeof info.cnc_type, id.cnc_type);
    copyText(info.mt_type, sizeof info.mt_type, id.mt_type);
    copyText(info.series, sizeof info.series, id.series);
    copyText(info.version, sizeof info.version, id.version);
    // The count is right-aligned in two characters, 3 giving " 3" and 12 giving "12", unless the
    // configuration supplies its own text.
    std::string axes = std::to_string(id.axes);
    if (axes.size() < 2) axes.insert(0, 2 - axes.size(), ' ');
    if (!id.axes_text.empty()) axes = id.axes_text;
    copyText(info.axes, sizeof info.axes, axes);
    // The struct's bytes are the reply, so its layout is the wire format.
    c.rp.payload.assign(reinterpret_cast<const char*>(&info), sizeof info);
}

void onSysInfoEx(CallContext& c) {
    const PathIdentity& id = identity(c);
    nox::SysInfoEx info{};
    info.max_axis = id.max_axis;
    info.max_spdl = id.spindles;
    info.max_path = 15;
    info.ctrl_path = static_cast<int16_t>(c.sim.pathCount());
    c.rp.payload.assign(reinterpret_cast<const char*>(&info), sizeof info);
}

void onGetOption(CallContext& c) { c.rp.payload = proto::Writer().i32(c.sim.cfg.option_bits).take(); }

int valueSize(ParamType t) { return t == ParamType::Byte ? 1 : t == ParamType::Word ? 2 : 4; }

void onRdParam(CallContext& c) {
    proto::Reader rd(c.rq.payload);
    int16_t number = rd.i16();
    int16_t axis = rd.i16();
    int16_t length = rd.i16();
    if (!rd.done()) return malformed(c);
    c.rp.args = "number=" + std::to_string(number) + ",axis=" + std::to_string(axis) +
                ",length=" + std::to_string(length);
    const Parameter* p = c.sim.parameter(c.s.path, number);
    // The order of the checks decides the code a client sees: unknown number, then axis, then
    // length, and protection last.
    if (!p) return c.fail(3);
    const int axes = std::clamp<int>(identity(c).max_axis, 1, 32);
    // An axis parameter takes 1 and up, or -1 for all axes; a plain one takes only 0 or -1.
    bool wrongAxis = p->axis ? (axis == 0 || axis < -1) : (axis != 0 && axis != -1);
    if (axis > axes) wrongAxis = true;
    if (wrongAxis) return c.fail(4);
    const int size = valueSize(p->type);
    const int slots = axis == -1 ? 32 : 1;
    // Four bytes hold the number and type. A word parameter needs 4 + 2 * 1 = 6 for one axis and 4
    // + 2 * 32 = 68 for all.
    if (length < 4 + size * slots) return c.fail(2);
    if (c.sim.cfg.protected_parameters.count(number)) return c.fail(17);

    proto::Writer w;
    w.i16(number).i16(static_cast<int16_t>(static_cast<int>(p->type) | (p->axis ? 0x100 : 0)));
    auto valueAt = [&](int slot) -> int32_t {
        // slot: 0-based axis index for axis parameters; a plain parameter has slot 0 only.
        if (static_cast<std::size_t>(slot) < p->values.size()) return p->values[static_cast<std::size_t>(slot)];
        return 0;
    };
    // A request for all axes gets 32 slots whatever the axis count; slots without a stored value
    // are 0, as are those after the first of a plain parameter.
    for (int i = 0; i < slots; ++i) {
        int32_t v = 0;
        if (p->axis) {
            v = axis == -1 ? valueAt(i) : valueAt(axis - 1);
        } else if (i == 0) {
            v = valueAt(0);
        }
        if (size == 1) w.u8(static_cast<uint8_t>(v));
        else if (size == 2) w.i16(static_cast<int16_t>(v));
        else w.i32(v);
    }
    c.rp.payload = w.take();
}

}  // namespace

void registerSessionHandlers(std::unordered_map<uint16_t, Handler>& t) {
    t[op::Hello] = onHello;
    t[op::Auth] = onAuth;
    t[op::Bye] = onBye;
}

void registerIdentityHandlers(std::unordered_map<uint16_t, Handler>& t) {
    t[op::SetPath] = onSetPath;
    t[op::SysInfo] = onSysInfo;
    t[op::SysInfoEx] = onSysInfoEx;
    t[op::GetOption] = onGetOption;
    t[op::RdParam] = onRdParam;
}

}  // namespace cncsim
