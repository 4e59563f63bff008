#pragma once
// The command log of the loopback FTP server (its --command-log: a line per command, and
// CONNECT for each connection taken), read once the server has handled all that was sent to
// it before: a marker command goes to it on a connection of its own and its answer is
// waited for, so a server stopped and resumed, or started again, is read after it caught up.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qel::test {

// The log's length now: where a later read starts.
std::size_t commandLogMark(const std::string& log);
// The lines logged since mark, once the server on port has answered the marker (at most
// 5 s); the marker's own connection and command are left out. Throws std::runtime_error
// when the server does not answer.
std::vector<std::string> commandsSeenSince(const std::string& log, std::size_t mark, uint16_t port);

}  // namespace qel::test
