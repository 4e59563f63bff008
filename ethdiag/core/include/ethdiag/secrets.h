#pragma once
// The secrets the configuration program hands over on an inherited descriptor instead of
// the command line: lines "ACCESS_CODE=<encoded>" and "FTP_PASSWD=<encoded>".
#include <chrono>

namespace qel::ethdiag {

struct ProbeContext;

// Reads the descriptor of SECRETS_FD once (at most 4 KiB, until its end or the wait runs
// out) and closes it; a value found replaces the command line's. Nothing without one. A
// descriptor that is not an inherited pipe open for reading is left alone: the command
// line's secrets are dropped and one line on standard error says so.
void Form1_ReadSecrets(ProbeContext& ctx, std::chrono::milliseconds wait = std::chrono::milliseconds(2000));

}  // namespace qel::ethdiag
