#pragma once
// The journal's record of a name a put makes on a data server (see clsFtpClient::PutFile): its
// text, and its reading back, which takes only what a put itself writes.
#include "trees/proof.h"

#include <string>

namespace qel::trees {

// The kinds of records a put makes.
inline constexpr const char* kLeftTemporary = "temporary";
inline constexpr const char* kLeftProbe = "probe";
inline constexpr const char* kLeftAside = "aside";
inline constexpr const char* kLeftPlain = "plain";

// A record's data: a name a put makes on a server (absolute server paths), with the copies on the
// PC its settling needs ("" for none) and their size and digest, and for a probe of an earlier form
// what it taught of the server.
struct Leftover {
    std::string kind, path, target;
    bool text = false;        // the put was in text type
    std::string sent, older;  // its copies on the PC
    Proof sentProof, olderProof;
    std::string ways;  // "" for none
};

// The record's text in its present form.
std::string recordText(const Leftover& left);
// Reads a record's text (the present form and the earlier ones) into left: "" where it is one a
// put makes (its names the suite's own, beside its program), else why it is not. Never throws.
std::string parseRecord(const std::string& data, Leftover& left);
// Reads what can be read of a record that cannot be used, to tell the user of it: each field of its
// form that reads (a server path only where it is a plain one), the last line left out where it may
// be cut short (cut). Whether it names the program or a copy. Never throws.
bool readLeniently(const std::string& data, bool cut, Leftover& left);

}  // namespace qel::trees
