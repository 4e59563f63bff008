#pragma once
// The command line of the diagnosis program. Each argument of the program is one token:
// options are "-NAME" or "/NAME" (any letter case) with their value in the next token, and
// the last token is the target, "host" or "host;encoded access code".
//
//   PING_N n        echo requests per address (16-bit)
//   TCP_PORT n      CNC-library port (1-65535)
//   UDP_PORT x      ignored
//   NOXLIB_TMOUT n  CNC-library time-out in seconds (16-bit)
//   Q7SERVER_HOST h connection-server host
//   LANGID n        language mode (-1 message file, 0 Japanese, else English)
//   X n             option bits, ORed into OptionMask
//   LOCALEID n      language id of the message file
//   FTP_USER u      FTP user name
//   FTP_PASSWD p    encoded FTP password
//   FTP_PORT n      FTP port (1-65535)
//   SECRETS_FD n    an inherited pipe to read ACCESS_CODE= and FTP_PASSWD= lines from
//
// A number that is not decimal or not in its range is ignored; an unknown option ends the
// parse (the target included).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qel::ethdiag {

struct ProbeContext;

// The maximal runs of characters none of which is in delimiters; returns their number.
int32_t Common_SplitString(const std::string& text, std::vector<std::string>& parts, const std::string& delimiters);

// Parses the arguments after the program's name into the context.
void Form1_ReadCommandLineOptions(ProbeContext& ctx, const std::vector<std::string>& args);

// The text up to its first NUL.
std::string TrimNull(const std::string& text);

// A decimal number (optional sign, digits, nothing else) within [min, max].
std::optional<int64_t> Probe_ParseNumber(const std::string& text, int64_t min, int64_t max);

}  // namespace qel::ethdiag
