// Memory card: directory by entry number, file read and write, check and delete. The card
// is the root of drive MEMCARD; its names are compared without case and stored upper-case.
#include <algorithm>
#include <cstring>

#include "impl.h"
#include "noxlib32.h"
#include "platform/textutil.h"

namespace cncsim {

namespace proto = nox::proto;

namespace {

void malformed(CallContext& c) { malformedRequest(c); }

Node* cardRoot(CallContext& c) { return c.sim.storage.folder("//MEMCARD/"); }

// The card's files in listing order (byte order of their names).
std::vector<std::pair<const std::string*, Node*>> cardListing(CallContext& c) {
    // The pairs point into the storage tree, so use them before a file is added or removed. A
    // missing root gives an empty list.
    std::vector<std::pair<const std::string*, Node*>> out;
    if (Node* root = cardRoot(c))
        for (auto& [name, child] : root->children)
            if (!child->folder) out.emplace_back(&name, child.get());
    return out;
}

// Common refusals of the card calls: 1 without a card, 13 while it is not ready.
bool cardUnavailable(CallContext& c) {
    // The comma operator sets the reply and then yields true, so the caller only has to return.
    // The missing card is tested first and wins over the not-ready fault.
    if (!c.sim.cfg.card_inserted) return c.fail(1), true;
    if (c.fx.cardNotReady) return c.fail(13), true;
    return false;
}

int64_t cardBytes(CallContext& c) {
    int32_t files = 0;
    int64_t bytes = 0;
    c.sim.storage.usage(kCardDrive, files, bytes);
    return bytes;
}

// Expects the name already in upper case, as the map lookup is exact. A folder of that name counts
// as no file.
Node* cardFile(CallContext& c, const std::string& upper) {
    Node* root = cardRoot(c);
    if (!root) return nullptr;
    auto it = root->children.find(upper);
    return it == root->children.end() || it->second->folder ? nullptr : it->second.get();
}

// Resets the listing cursor; a following request for entry -1 then fails with 1 until an entry has
// been asked for by number.
void onCanMcdFInfo(CallContext& c) { c.s.mcdLast = 0; }

// Answers one entry per call. Numbers start at 1, and -1 means the entry after the last one asked
// for, a position the session keeps in mcdLast. The listing is rebuilt on each call, so files
// added or deleted in between shift the numbers.
void onRdMcdFInfo(CallContext& c) {
    proto::Reader rd(c.rq.payload);
    int32_t n = rd.i32();
    if (!rd.done()) return malformed(c);
    c.rp.args = "n=" + std::to_string(n);
    if (cardUnavailable(c)) return;
    if (n == -1) {
        if (c.s.mcdLast == 0) return c.fail(1);
        n = c.s.mcdLast + 1;
    } else if (n < 1) {
        return c.fail(3);
    }
    // The cursor moves before the listing is looked at, so an entry past the end counts too: after
    // asking for 3, -1 reads 4 even if the card holds two files.
    c.s.mcdLast = n;
    auto files = cardListing(c);
    // Only the request for entry 1 of an empty card can be refused, and only when configured so;
    // otherwise an empty card gives the all-zero end entry.
    if (files.empty() && n == 1 && c.sim.cfg.empty_card_rc == 5) return c.fail(5, 0);
    nox::McdFileEntry e{};  // past the end: all zero, an empty name marks the end
    if (static_cast<std::size_t>(n) <= files.size()) {
        const auto& [name, node] = files[static_cast<std::size_t>(n - 1)];
        const DateTime& d = node->file.modified;
        e.Size = static_cast<int32_t>(std::min<std::size_t>(node->file.bytes.size(), INT32_MAX));
        e.Minute = static_cast<uint8_t>(d.minute);
        e.Hour = static_cast<uint8_t>(d.hour);
        e.Day = static_cast<uint8_t>(d.day);
        e.Month = static_cast<uint8_t>(d.month);
        e.Year = d.year;
        // Copying at most one byte less than the field leaves the last zero of the initialised
        // entry as terminator.
        std::memcpy(e.Name, name->data(), std::min(name->size(), sizeof e.Name - 1));
    }
    c.rp.payload.assign(reinterpret_cast<const char*>(&e), sizeof e);
}

// Opens a read transfer and claims the card for this session. The type is recorded in the journal
// but has no effect on the result.
void onFileReadStart(CallContext& c) {
    proto::Reader rd(c.rq.payload);
    int16_t type = rd.i16();
    std::string name(rd.text());
    if (!rd.done()) return malformed(c);
    c.rp.args = "type=" + std::to_string(type) + ",name=" + name;
    if (cardUnavailable(c)) return;
    // One transfer runs at a time for the whole simulator, 0 meaning free. The session that owns
    // the card is refused as well until its transfer has been released.
    if (c.sim.cardOwner != 0) return c.fail(-1);
    std::string upper = qel::text::asciiUpper(name);
    if (!validCardName(upper)) return c.fail(5, 1);
    if (!cardFile(c, upper)) return c.fail(5, 2);
    c.s.card = CardState{CardTransfer::Read, upper, 0};
    c.sim.cardOwner = c.s.id;
}

// Sends the next piece of the open file and advances the session's position. Refusals come before
// the position moves, so a client can repeat a busy read without losing data.
void onFileRead(CallContext& c) {
    proto::Reader rd(c.rq.payload);
    int32_t room = rd.i32();
    if (!rd.done()) return malformed(c);
    c.rp.args = "length=" + std::to_string(room);
    if (c.s.card.mode != CardTransfer::Read) return c.fail(1);
    if (cardUnavailable(c)) return;
    if (c.fx.busy) return c.fail(10);
    if (room <= 0) return c.fail(2);
    // The file is looked up by name on each call, not kept as a pointer, since it may be deleted
    // between calls; a vanished file reads as empty and ends with -2.
    Node* f = cardFile(c, c.s.card.name);
    const std::string empty;
    const std::string& bytes = f ? f->file.bytes : empty;
    // The end of data does not close the transfer: the card stays claimed until the session ends
    // the read or is otherwise released.
    if (c.s.card.pos >= bytes.size()) return c.fail(-2, 0);
    // For a file of 1000 bytes at position 900 and a room of 256, 100 bytes go out and the next
    // call reports the end.
    std::size_t n = std::min<std::size_t>({static_cast<std::size_t>(room), bytes.size() - c.s.card.pos,
                                           proto::kMaxPayload});
    c.rp.payload = bytes.substr(c.s.card.pos, n);
    c.s.card.pos += n;
}

// The card's state is not asked here, so a transfer can be closed, and the card released, after
// the card was taken out.
void onFileReadEnd(CallContext& c) {
    if (c.s.card.mode != CardTransfer::Read) return c.fail(1);
    c.sim.releaseCardLocked(c.s);
}

// Creates or empties the file and claims the card. Mode 0 refuses a name that exists, mode 1
// overwrites it; a protected file is refused in both modes.
void onFileWriteStart(CallContext& c) {
    proto::Reader rd(c.rq.payload);
    int16_t type = rd.i16();
    std::string name(rd.text());
    int16_t mode = rd.i16();
    if (!rd.done()) return malformed(c);
    c.rp.args = "type=" + std::to_string(type) + ",name=" + name + ",mode=" + std::to_string(mode);
    if (cardUnavailable(c)) return;
    if (c.sim.cardOwner != 0) return c.fail(-1);
    if (mode != 0 && mode != 1) return c.fail(4);
    std::string upper = qel::text::asciiUpper(name);
    if (!validCardName(upper)) return c.fail(5, 2);
    Node* root = cardRoot(c);
    auto it = root->children.find(upper);
    FileData f;
    f.created = f.modified = c.sim.commitTime();
    if (it != root->children.end()) {
        if (it->second->folder) return c.fail(5, 1);
        if (it->second->file.protect) return c.fail(5, 3);
        if (mode == 0) return c.fail(5, 1);
        // Overwriting keeps the creation date while the rest of the file data starts afresh. The
        // limit on the number of files concerns new names only, hence the else branch.
        f.created = it->second->file.created;
    } else {
        auto files = cardListing(c);
        if (static_cast<int64_t>(files.size()) >= c.sim.cfg.capacity.card_files) return c.fail(5, 4);
    }
    // The file exists (emptied) from here on; what has been written stays on the card even
    // when the connection drops before the end.
    c.sim.storage.put(*Storage::parse("//MEMCARD/" + upper), f);
    c.s.card = CardState{CardTransfer::Write, upper, 0};
    c.sim.cardOwner = c.s.id;
}

void onFileWrite(CallContext& c) {
    proto::Reader rd(c.rq.payload);
    int32_t offered = rd.i32();
    std::string_view data = rd.rest();
    if (rd.failed()) return malformed(c);
    c.rp.args = "length=" + std::to_string(offered);
    if (c.s.card.mode != CardTransfer::Write) return c.fail(1);
    if (cardUnavailable(c)) return;
    if (c.fx.busy) return c.fail(10);
    if (offered <= 0) return c.fail(2);
    // Takes the smallest of the offered length, the bytes that really came and the injected limit.
    // With 1000 offered and sent and a limit of 256, 256 are stored and reported, and the client
    // has to send the rest again.
    std::size_t accept = std::min<std::size_t>(static_cast<std::size_t>(offered), data.size());
    if (c.fx.partial >= 0) accept = std::min<std::size_t>(accept, static_cast<std::size_t>(c.fx.partial));
    // The sum covers the whole card, including what this transfer has already written. A block
    // that does not fit is refused as a whole, with nothing appended.
    if (cardBytes(c) + static_cast<int64_t>(accept) > c.sim.cfg.capacity.card_bytes) return c.fail(8);
    Node* f = cardFile(c, c.s.card.name);
    if (!f) return c.fail(5, 2);  // deleted under way by the test API
    f->file.bytes.append(data.data(), accept);
    c.rp.payload = proto::Writer().i32(static_cast<int32_t>(accept)).take();
}

void onFileWriteEnd(CallContext& c) {
    if (c.s.card.mode != CardTransfer::Write) return c.fail(1);
    // The modification date is set again at the end; a file deleted meanwhile is passed over so
    // that the card is still released.
    if (Node* f = cardFile(c, c.s.card.name)) f->file.modified = c.sim.commitTime();
    c.sim.releaseCardLocked(c.s);
}

void onChkMcdFile(CallContext& c) {
    proto::Reader rd(c.rq.payload);
    std::string name(rd.text());
    if (!rd.done()) return malformed(c);
    c.rp.args = "name=" + name;
    if (!c.sim.cfg.card_inserted) return c.fail(1);
    // Does not use cardUnavailable because a card that is not ready has to answer 13 together with
    // a payload byte of 0.
    if (c.fx.cardNotReady) {
        c.rp.payload = proto::Writer().u8(0).take();
        return c.fail(13);
    }
    std::string upper = qel::text::asciiUpper(name);
    if (!validCardName(upper)) return c.fail(5, 1);
    // A missing file is a successful answer of 0 here, whereas a read or delete fails with 5/2.
    c.rp.payload = proto::Writer().u8(cardFile(c, upper) ? 1 : 0).take();
}

void onDelMcdFile(CallContext& c) {
    proto::Reader rd(c.rq.payload);
    std::string name(rd.text());
    if (!rd.done()) return malformed(c);
    c.rp.args = "name=" + name;
    if (cardUnavailable(c)) return;
    std::string upper = qel::text::asciiUpper(name);
    if (!validCardName(upper)) return c.fail(5, 1);
    Node* f = cardFile(c, upper);
    if (!f) return c.fail(5, 2);
    // The open transfer is tested before protection, so a file that is both open and protected
    // gives -1, not 7.
    if (c.sim.cardFileOpen(upper)) return c.fail(-1);
    if (f->file.protect) return c.fail(7);
    c.sim.storage.remove(*Storage::parse("//MEMCARD/" + upper));
}

}  // namespace

// The name must be in upper case, the form both start calls store in the session. It holds for
// reads as well as writes, and an owner whose session is gone blocks nothing.
bool Sim::Impl::cardFileOpen(const std::string& name) const {
    if (cardOwner == 0) return false;
    auto owner = sessions.find(cardOwner);
    return owner != sessions.end() && owner->second->card.name == name;
}

// Assigning through the index replaces a handler already registered under the same opcode.
void registerCardHandlers(std::unordered_map<uint16_t, Handler>& t) {
    t[op::CanMcdFInfo] = onCanMcdFInfo;
    t[op::RdMcdFInfo] = onRdMcdFInfo;
    t[op::FileReadStart] = onFileReadStart;
    t[op::FileRead] = onFileRead;
    t[op::FileReadEnd] = onFileReadEnd;
    t[op::FileWriteStart] = onFileWriteStart;
    t[op::FileWrite] = onFileWrite;
    t[op::FileWriteEnd] = onFileWriteEnd;
    t[op::ChkMcdFile] = onChkMcdFile;
    t[op::DelMcdFile] = onDelMcdFile;
}

}  // namespace cncsim
