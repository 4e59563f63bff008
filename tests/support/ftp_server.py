#!/usr/bin/python3
"""Loopback FTP server for the tests and benchmarks.

Binds 127.0.0.1 (or --bind) on a free port, prints "ftp listening on ADDRESS:PORT" and serves
until it is terminated. The options make it misbehave the way a data server can.

SIGUSR1 takes it down as if it were killed, without letting its port go: every connection is
closed and new ones are refused by the system (the port stays bound, not listening); it then
prints "ftp down". SIGUSR2 brings it back on the same port and prints "ftp up".
"""
import argparse
import fnmatch
import logging
import os
import posixpath
import signal
import socket
import struct
import sys
import time
import warnings

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import ActiveDTP, FTPHandler, ThrottledDTPHandler
from pyftpdlib.ioloop import AsyncChat
from pyftpdlib.servers import FTPServer

PERMS = "elradfmwMT"


def parse_args():
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument("--root", required=True, help="folder served as /")
    p.add_argument("--user", help="user name that may log in")
    p.add_argument("--password", default="", help="password of --user")
    p.add_argument("--password-file", metavar="FILE",
                   help="password of --user, the bytes of FILE (so the process that starts the server "
                        "holds it in no argument)")
    p.add_argument("--anonymous", action="store_true", help="allow anonymous login")
    p.add_argument("--banner", help="greeting text; a literal \\n starts a new line")
    p.add_argument("--login-reply", help="text of the reply to a good login; a literal \\n starts a new line")
    p.add_argument("--bind", default="127.0.0.1", help="address to listen on (loopback by default)")
    p.add_argument("--listen-fd", metavar="FD", type=int,
                   help="listen on this inherited socket, bound by the starter to its port, in "
                        "place of a free port of --bind")
    p.add_argument("--fail-426", metavar="TEXT",
                   help="answer 426 after the data of a STOR whose data starts with TEXT (a client "
                        "may store under a name of its own and rename the file afterwards)")
    p.add_argument("--keep-rename-target", action="store_true",
                   help="refuse RNTO onto an existing file with 550, as a server that never "
                        "replaces a file by a rename")
    p.add_argument("--refuse-dot-names", action="store_true",
                   help="refuse STOR, APPE and RNTO of a name that starts with a dot with 553, as a "
                        "server that keeps users from making hidden files")
    p.add_argument("--hide-dot-names", action="store_true",
                   help="answer SIZE, RETR, RNFR and DELE of a name that starts with a dot with 550, "
                        "as if there were none, as a server that hides such names (STOR and RNTO "
                        "still make them)")
    p.add_argument("--refuse-rename", metavar="FILE",
                   help="answer RNFR of a file whose name matches a pattern of FILE with that line's "
                        "reply; a line is a pattern, a blank, and the reply (read at each RNFR; "
                        "without FILE nothing is refused)")
    p.add_argument("--refuse-cwd", metavar="PATH", action="append", default=[],
                   help="refuse CWD into this server path (repeatable)")
    p.add_argument("--refuse-list", metavar="FILE",
                   help="answer LIST and NLST with 550 in the server folders FILE names, one a line "
                        "(read at each listing; without FILE nothing is refused)")
    p.add_argument("--cut-list", metavar="FILE",
                   help="a LIST in the server folders FILE names, one a line, sends the folder's first "
                        "entry and then ends with 426, the transfer cut short (read at each listing)")
    p.add_argument("--drop-after", metavar="N", type=int, default=0,
                   help="close the first control connection after answering N commands")
    p.add_argument("--dos-list", action="store_true", help="LIST in the DOS form")
    p.add_argument("--raw-name", metavar="NAME", action="append", default=[],
                   help="a name added to every folder listing as it stands (repeatable)")
    p.add_argument("--raw-line", metavar="TEXT", action="append", default=[],
                   help="a line added to every folder listing as it stands (repeatable)")
    p.add_argument("--listing", metavar="FILE",
                   help="every folder listing sends the bytes of FILE as they stand, in place of "
                        "its entries (the files it names are fetched from the folder as usual)")
    p.add_argument("--root-alias", metavar="PATH",
                   help="CWD / enters this server folder, as a data server's root does")
    p.add_argument("--login-folder", metavar="PATH",
                   help="the folder a session starts in (default: --root-alias, else /)")
    p.add_argument("--perm", default=PERMS, help="the rights of the user and of anonymous logins (pyftpdlib letters)")
    p.add_argument("--folder-perm", nargs=2, action="append", default=[], metavar=("PATH", "PERM"),
                   help="the rights in the server folder PATH and below, in place of --perm "
                        "(repeatable; the folder must exist)")
    p.add_argument("--throttle", metavar="BYTES", type=int, default=0,
                   help="send and receive data at about BYTES per second, in small pieces")
    p.add_argument("--endless", metavar="PATTERN",
                   help="a RETR of a file whose name matches sends data without end")
    p.add_argument("--mute-after", metavar="PATTERN",
                   help="a RETR of a file whose name matches sends its data, and then the control "
                        "connection answers nothing more (no final reply)")
    p.add_argument("--refuse-passive", metavar="N", type=int, default=0,
                   help="refuse the first N EPSV and the first N PASV commands")
    p.add_argument("--wire-text-store", action="store_true",
                   help="a STOR in text type stores the bytes as they came, in the wire's form")
    p.add_argument("--active-source", metavar="ADDRESS",
                   help="open active-mode data connections from this address")
    p.add_argument("--passive-on-control-port", action="store_true",
                   help="a passive reply names the control connection's port, and the control "
                        "listener hands the next connection from the session's address to that "
                        "session as its data connection (so its peer is the server's control port)")
    p.add_argument("--bare-list-only", action="store_true",
                   help="a LIST or NLST with an argument lists nothing, as a server that reads "
                        "the argument as options and a pattern")
    p.add_argument("--exit-with-parent", action="store_true",
                   help="end when the process that started the server ends")
    p.add_argument("--command-log", metavar="FILE",
                   help="append the name of every command received to FILE, one a line, as it "
                        "comes, and CONNECT for every connection taken (a test waits there for "
                        "the server to see a command; RESET for a data connection a fault reset)")
    p.add_argument("--fault-file", metavar="FILE",
                   help="faults from the moment FILE names them, one a line (read at every "
                        "connection and command): refuse-login answers every login with 530 and "
                        "closes a session that logged in before at its next command; cut-replies "
                        "sends only the first two bytes of every reply, the greeting too, and "
                        "then closes the connection; reply-421 answers every command with 421 "
                        "and closes the connection; refuse-size answers SIZE with 502; slow-size MS "
                        "answers each SIZE after MS milliseconds; slow MS CMD... answers each of the commands "
                        "named after MS milliseconds; hold CMD... answers each of the commands named "
                        "only once the fault file no longer holds that line (the test releases them); "
                        "refuse-delete answers DELE with 550; answer CMD "
                        "PATTERN COUNT REPLY answers the commands CMD whose argument's last name matches "
                        "PATTERN with REPLY in place of doing them: the first COUNT of them (0: every "
                        "one), or with COUNT as FIRST-LAST the FIRST-th to the LAST-th (LAST 0: on), a "
                        "literal \\n in REPLY starting a new line of it; answer-wire CMD PATTERN "
                        "COUNT BYTES does the same with BYTES as they stand (as for reset-data-wire), "
                        "and the command log gets WIRE once the last of them went out; "
                        "answer-opened CMD PATTERN COUNT REPLY does the same after a 150, its data "
                        "connection reset and 100 ms (a transfer the server took, then refused); "
                        "cut-store PATTERN COUNT REPLY cuts the file a STOR of a matching name made to "
                        "half once its data is in (an empty one is left alone), and answers REPLY in "
                        "place of 226, for the STORs COUNT names as for answer; short-retr PATTERN COUNT BYTES "
                        "sends only the first BYTES bytes of a matching file to a RETR and answers 226, "
                        "for the RETRs COUNT names as for answer; reset-data CMD PATTERN COUNT MS REPLY "
                        "resets the data connection of a STOR or RETR (CMD) of a matching name once its "
                        "first data went through (a RETR's once 8 MB went, more than the connection "
                        "buffers unread: the client reads), removes what a STOR stored (as a server refusing it "
                        "for a quota does), and answers REPLY in place of 226 MS milliseconds after "
                        "the reset (REPLY -: no reply, and nothing more on that control connection), for "
                        "the commands COUNT names as for answer; reply-reset-data CMD PATTERN COUNT REPLY "
                        "answers REPLY once the first data went through, and resets the data connection "
                        "once the reply is sent (a STOR's part stays, as on a full disk); in the REPLY of "
                        "either a literal \\r\\n starts a new line in the same segment (a second "
                        "preliminary reply before the refusal, the start of another reply after it); "
                        "reset-data-wire CMD PATTERN COUNT MS BYTES does what reset-data does, and sends "
                        "BYTES as they stand in place of the reply: a literal \\r is a CR, \\n an LF "
                        "(so replies may end in a bare LF), and \\p ends a segment, the rest following "
                        "50 ms later (a STOR whose data all came at once too, as its data ends); "
                        "reset-refuse CMD PATTERN COUNT REPLY answers a RETR or STOR (CMD) of a "
                        "matching name by resetting its data connection at once (before any data; in "
                        "active mode one the client has yet to accept) and sending its preliminary "
                        "reply and REPLY at the same moment, for the commands COUNT names as for "
                        "answer; reset-refuse-sent CMD PATTERN COUNT BYTES REPLY does the same after "
                        "sending the first BYTES bytes of the file (a RETR's; none for a STOR) over the "
                        "data connection, so they wait unread with the reset in one the client has yet "
                        "to accept; reset-refuse-ended CMD PATTERN COUNT BYTES REPLY also ends the data "
                        "connection (its FIN: the bytes are all there is) before the reset; "
                        "reset-refuse-late CMD PATTERN COUNT BYTES REPLY sends the preliminary reply "
                        "first, then the bytes, and resets the data connection at the loop's next turn "
                        "before REPLY (the reset races the client's accept). The command log gets RESET "
                        "for each data connection so reset. Lines no command asked for: stray-banner "
                        "PLACE sends the greeting twice; stray-every PLACE sends 250 OK. with every reply, "
                        "the greeting and preliminary replies too; stray-login PLACE sends 250 OK. with "
                        "the reply to a good login (230) only; stray-pwd PLACE sends a PWD's 257 twice; "
                        "PLACE is after (in the reply's segment, after it), before (in its segment, "
                        "before it) or apart (a segment of its own after the reply, at the loop's next "
                        "turn); keep-alive MS sends 200 Still here. MS milliseconds after every reply; "
                        "stray-before CMD PATTERN COUNT sends 250 OK. in a segment of its own just "
                        "before the final reply to the commands CMD whose argument's last name matches "
                        "PATTERN (COUNT as for answer), and that reply 100 ms later, reading nothing "
                        "meanwhile so that the replies keep their order; keep-alive-every MS sends 200 "
                        "Still here. every MS milliseconds from the next reply on. Neither of the last "
                        "two sends a line where one no command asked for went since the last reply, "
                        "nor a keep-alive while a reply is held. The command log gets STRAY once a line "
                        "sent apart, before a reply, or a keep-alive went out")
    p.add_argument("--verbose", action="store_true", help="log every command to stderr")
    return p.parse_args()


def unix_line(name, is_dir, size, mtime):
    perms = "drwxr-xr-x" if is_dir else "-rw-r--r--"
    stamp = time.strftime("%b %d %H:%M", time.localtime(mtime))
    return "%s   1 owner    group    %8d %s %s\r\n" % (perms, size, stamp, name)


def dos_line(name, is_dir, size, mtime):
    stamp = time.strftime("%m-%d-%y  %I:%M%p", time.localtime(mtime))
    middle = "%-14s" % "<DIR>" if is_dir else "%14d" % size
    return "%s       %s %s\r\n" % (stamp, middle, name)


def make_fs(options):
    class TestFS(AbstractedFS):
        def __init__(self, root, cmd_channel):
            AbstractedFS.__init__(self, root, cmd_channel)
            start = options.login_folder or options.root_alias
            if start:
                self._cwd = start

        def format_list(self, basedir, listing, ignore_err=True):
            if options.listing and getattr(self, "listing_folder", False):
                with open(options.listing, "rb") as f:
                    return iter([f.read()])
            lines = []
            if options.dos_list:
                for name in listing:
                    try:
                        st = os.lstat(os.path.join(basedir, name))
                    except OSError:
                        continue
                    lines.append(dos_line(name, os.path.isdir(os.path.join(basedir, name)),
                                          st.st_size, st.st_mtime).encode("utf8", "replace"))
            else:
                lines = list(AbstractedFS.format_list(self, basedir, listing, ignore_err))
            if getattr(self, "listing_folder", False):
                now = time.time()
                form = dos_line if options.dos_list else unix_line
                for raw in options.raw_name:
                    lines.append(form(raw, False, 5, now).encode("utf8", "replace"))
                for raw in options.raw_line:
                    lines.append((raw + "\r\n").encode("utf8", "replace"))
            return iter(lines)

    return TestFS


class EndlessProducer(object):
    """Data without end."""
    chunk = b"\0" * 65536

    def more(self):
        return self.chunk


def make_active_dtp(source):
    class SourcedActiveDTP(ActiveDTP):
        def connect_af_unspecified(self, addr, source_address=None):
            return ActiveDTP.connect_af_unspecified(self, addr, (source, 0))

    return SourcedActiveDTP


# A RETR's reset-data and reply-reset-data faults act once this much went through: more than a
# connection buffers that its client has not read, so the client took the preliminary reply and reads.
RETR_FAULT_AFTER = 8 << 20


def make_faulty_dtp(base):
    """A data channel that tells its control channel when data went through it (see reset-data)."""
    class FaultyDTP(base):
        def handle_read(self):
            base.handle_read(self)
            if self.tot_bytes_received:
                self.cmd_channel.data_went_through(self)

        handle_read_event = handle_read

        def use_sendfile(self):
            # Sent through send() below, which sees the data go.
            return self.cmd_channel.data_fault is None and base.use_sendfile(self)

        def send(self, data):
            sent = base.send(self, data)
            if self.tot_bytes_sent > RETR_FAULT_AFTER and self.cmd_channel.data_fault is not None:
                # Not inside the sending loop, which goes on with this channel.
                self.ioloop.call_later(0, self.cmd_channel.data_went_through, self)
            return sent

        def close(self):
            # A STOR whose data all came (and ended) in the read that took it: a reset-data-wire fault
            # acts as it ends, in place of its 226.
            fault = self.cmd_channel.data_fault
            if not self._closed and self.receive and self.tot_bytes_received and fault is not None and \
                    fault[0] == "reset-data-wire":
                self.cmd_channel.data_went_through(self)
                return
            base.close(self)

    return FaultyDTP


def make_handler(options):
    state = {"first_connection_taken": False, "epsv_refused": 0, "pasv_refused": 0, "answered": {}}

    def faults():
        if not options.fault_file:
            return set()
        try:
            with open(options.fault_file, encoding="utf8") as f:
                return set(line.strip() for line in f)
        except OSError:
            return set()

    def delay_of(current, cmd):
        for fault in current:
            words = fault.split()
            if words[:1] == ["slow-size"] and cmd == "SIZE":
                return int(words[1]) / 1000.0
            if words[:1] == ["slow"] and cmd in words[2:]:
                return int(words[1]) / 1000.0
        return 0

    def held(current, cmd):
        """Whether a hold fault holds the command's reply now."""
        return any(fault.split()[:1] == ["hold"] and cmd in fault.split()[1:] for fault in current)

    def counted(fault, count):
        """Whether the fault applies to the command that matches it now (see answer)."""
        seen = state["answered"].get(fault, 0) + 1
        state["answered"][fault] = seen
        first, dash, last = count.partition("-")
        first, last = (int(first), int(last or 0)) if dash else (1, int(first))
        return seen >= first and (not last or seen <= last)

    def answer_of(current, cmd, arg, kind="answer"):
        """The reply an answer fault (or another kind of its form) gives in place of the command,
        or None."""
        for fault in sorted(current):
            words = fault.split(" ", 4)
            if len(words) != 5 or words[0] != kind or words[1] != cmd:
                continue
            if fnmatch.fnmatch(posixpath.basename(arg or ""), words[2]) and counted(fault, words[3]):
                return words[4] if kind == "answer-wire" else words[4].replace("\\n", "\r\n")
        return None

    def data_fault(current, cmd, path):
        """(kind, milliseconds, reply) of a reset-data, reset-data-wire or reply-reset-data fault that
        applies to the command on path now, or None."""
        for fault in sorted(current):
            words = fault.split(" ")
            if words[:1] in (["reset-data"], ["reset-data-wire"]) and len(words) >= 6:
                kind, what, name, count, ms, reply = words[0], words[1], words[2], words[3], words[4], \
                    " ".join(words[5:])
            elif words[:1] == ["reply-reset-data"] and len(words) >= 5:
                kind, what, name, count, ms, reply = words[0], words[1], words[2], words[3], "0", \
                    " ".join(words[4:])
            else:
                continue
            if what == cmd and fnmatch.fnmatch(os.path.basename(path), name) and counted(fault, count):
                return kind, int(ms) / 1000.0, reply
        return None

    def refusal_at_once(current, cmd, path):
        """(kind, bytes sent first, REPLY) of a reset-refuse fault, or one of its -sent, -ended or
        -late forms, that applies to the command on path now, or None."""
        for fault in sorted(current):
            words = fault.split(" ", 4)
            if len(words) == 5 and words[0] == "reset-refuse" and words[1] == cmd and \
                    fnmatch.fnmatch(os.path.basename(path), words[2]) and counted(fault, words[3]):
                return words[0], 0, words[4]
            words = fault.split(" ", 5)
            if len(words) == 6 and words[0] in ("reset-refuse-sent", "reset-refuse-ended",
                                                "reset-refuse-late") and \
                    words[1] == cmd and fnmatch.fnmatch(os.path.basename(path), words[2]) and \
                    counted(fault, words[3]):
                return words[0], int(words[4]), words[5]
        return None

    def stray_before(current, cmd, arg):
        """Whether a stray-before fault applies to the command now."""
        for fault in sorted(current):
            words = fault.split(" ")
            if len(words) == 4 and words[0] == "stray-before" and words[1] == cmd and \
                    fnmatch.fnmatch(posixpath.basename(arg or ""), words[2]) and counted(fault, words[3]):
                return True
        return False

    def keep_alive_every(current):
        """The milliseconds of a keep-alive-every fault, or None."""
        for fault in current:
            words = fault.split()
            if len(words) == 2 and words[0] == "keep-alive-every":
                return int(words[1])
        return None

    def path_fault(current, kind, path):
        """The last word of a fault "KIND PATTERN COUNT WORD" that applies to path now, or None."""
        for fault in sorted(current):
            words = fault.split(" ", 3)
            if len(words) == 4 and words[0] == kind and \
                    fnmatch.fnmatch(os.path.basename(path), words[1]) and counted(fault, words[2]):
                return words[3]
        return None

    class TestHandler(FTPHandler):
        def handle(self):
            if options.command_log:
                with open(options.command_log, "a") as log:
                    log.write("CONNECT\n")
            FTPHandler.handle(self)

        def on_connect(self):
            self.commands_answered = 0
            self.drop_after = 0
            if options.drop_after and not state["first_connection_taken"]:
                self.drop_after = options.drop_after
            state["first_connection_taken"] = True
            self.fail_next_226 = False
            self.stored = None
            self.cut_reply = None
            self.mute_after_data = False
            self.muted = False
            self.gone = False
            self.data_fault = None
            self.greeted = False
            self.answering = None
            self.stray_first = False     # a stray-before fault's line goes ahead of the next final reply
            self.holding = False         # a final reply is held back
            self.unasked = False         # a line no command asked for went since the last reply
            self.ticking = False         # a keep-alive-every fault's timer runs

        def close(self):
            # A reply that comes later finds the connection gone.
            self.gone = True
            FTPHandler.close(self)

        def process_command(self, cmd, *args, **kwargs):
            FTPHandler.process_command(self, cmd, *args, **kwargs)
            self.commands_answered += 1
            if self.drop_after and self.commands_answered >= self.drop_after:
                self.close_when_done()

        def pre_process_command(self, line, cmd, arg):
            self.answering = cmd
            if options.command_log:
                with open(options.command_log, "a") as log:
                    log.write(cmd + "\n")
            if "refuse-login" in faults():
                if self.authenticated:
                    self.close()
                    return None
                if cmd in ("USER", "PASS"):
                    self.respond("530 Login refused.")
                    return None
            if "reply-421" in faults():
                self.respond("421 Service not available, closing control connection.")
                self.close_when_done()
                return None
            if cmd == "SIZE" and "refuse-size" in faults():
                self.respond("502 SIZE not available here.")
                return None
            if cmd == "DELE" and "refuse-delete" in faults():
                self.respond("550 Deleting is not allowed here.")
                return None
            if options.hide_dot_names and cmd in ("SIZE", "RETR", "RNFR", "DELE") and \
                    posixpath.basename(arg or "").startswith("."):
                self.respond("550 %s: No such file or directory" % arg)
                return None
            current = faults()
            self.stray_first = stray_before(current, cmd, arg)
            answer = answer_of(current, cmd, arg)
            if answer is not None:
                self.respond(answer)
                return None
            answer = answer_of(current, cmd, arg, "answer-wire")
            if answer is not None:
                self.send_wire(answer.replace("\r\n", "\\n"))
                return None
            answer = answer_of(current, cmd, arg, "answer-opened")
            if answer is not None:
                # Once the client's data connection is taken (it may come after the command), so
                # that it is reset, not left open.
                def answer_opened(tries):
                    if self.gone:
                        return
                    if self.data_channel is None and tries > 0:
                        self.ioloop.call_later(0.02, answer_opened, tries - 1)
                        return
                    self.respond("150 File status okay. About to open data connection.")
                    if self.data_channel is not None:
                        self.reset(self.data_channel)
                    # The refusal a moment after the reset, as a server that refuses a transfer
                    # under way sends it.
                    self.ioloop.call_later(0.1, lambda: None if self.gone else self.respond(answer))
                answer_opened(500)
                return None
            if held(current, cmd):
                def answer_once_released():
                    if self.gone:
                        return
                    if held(faults(), cmd):
                        self.ioloop.call_later(0.02, answer_once_released)
                        return
                    FTPHandler.pre_process_command(self, line, cmd, arg)
                answer_once_released()
                return None
            delay = delay_of(current, cmd)
            if delay:
                def answer():
                    if not self.gone:
                        FTPHandler.pre_process_command(self, line, cmd, arg)
                self.ioloop.call_later(delay, answer)
                return None
            self.list_argument = bool(arg and arg.strip()) and cmd in ("LIST", "NLST")
            return FTPHandler.pre_process_command(self, line, cmd, arg)

        def _on_dtp_close(self):
            self.data_fault = None
            # The library keeps an active connection's connector after it handed its socket on, and
            # closes it with the session, unregistering the descriptor number the data connection
            # had: by then another session may have it (a client that drops its connection and
            # opens a new one at once), which would never be read again. Its socket is closed.
            connector, channel = self._dtp_connector, self.data_channel
            if connector is not None and channel is not None and connector.socket is channel.socket:
                connector._fileno = None
                self._dtp_connector = None
            FTPHandler._on_dtp_close(self)

        def log_command(self, text):
            if options.command_log:
                with open(options.command_log, "a") as log:
                    log.write(text + "\n")

        def reset(self, dtp):
            """Closes the data connection with a reset, sending no reply of its own."""
            dtp._resp = ()
            try:
                dtp.socket.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            except OSError:
                pass
            dtp.close()
            self.log_command("RESET")

        def send_wire(self, wire):
            """Sends wire as it stands, a literal \\r a CR, \\n an LF, and \\p ending a segment (the
            rest 50 ms later); WIRE in the command log once the last byte went out."""
            def send_pieces(rest):
                if self.gone:
                    return
                self.push(rest[0].replace("\\r", "\r").replace("\\n", "\n"))
                if len(rest) > 1:
                    self.ioloop.call_later(0.05, send_pieces, rest[1:])
                    return
                def once_sent():
                    if self.gone:
                        return
                    if self.producer_fifo:
                        self.ioloop.call_later(0.005, once_sent)
                        return
                    self.log_command("WIRE")
                once_sent()
            send_pieces(wire.split("\\p"))

        def data_went_through(self, dtp):
            """A reset-data, reset-data-wire or reply-reset-data fault of the running transfer acts now."""
            fault, self.data_fault = self.data_fault, None
            if fault is None or dtp._closed:
                return
            self.stored = None
            kind, delay, reply = fault
            reply = reply.replace("\\r\\n", "\r\n")
            if kind in ("reset-data", "reset-data-wire"):
                stored = dtp.file_obj.name if dtp.receive and dtp.file_obj is not None else None
                self.reset(dtp)
                if stored is not None:
                    try:
                        os.remove(stored)
                    except OSError:
                        pass
                if kind == "reset-data-wire":
                    self.ioloop.call_later(delay, self.send_wire, reply)
                    return
                if reply == "-":
                    self.muted = True
                    return

                def answer():
                    if not self.gone:
                        self.respond(reply)
                self.ioloop.call_later(delay, answer)
                return

            # The reply first: the reset once its bytes are on their way.
            self.respond(reply)

            def reset_once_sent():
                if dtp._closed:
                    return
                if self.producer_fifo and not self.gone:
                    self.ioloop.call_later(0.005, reset_once_sent)
                    return
                self.reset(dtp)
            reset_once_sent()

        def refusing_with_reset(self, cmd, path):
            """A reset-refuse fault (or its -sent, -ended or -late form): the transfer taken, its
            data connection reset and the refusal sent, all at once (-late: the reset and the
            refusal at the loop's next turn)."""
            refusal = refusal_at_once(faults(), cmd, path)
            if refusal is None:
                return False
            kind, count, reply = refusal
            dtp = self.data_channel
            if kind == "reset-refuse-late":
                self.respond("150 Opening data connection.")
            if dtp is not None:
                try:
                    if count and cmd == "RETR":
                        with open(path, "rb") as f:
                            data = f.read(count)
                        # Straight onto the socket, not through the channel's producer: on their way
                        # before the reset.
                        dtp.socket.sendall(data)
                    if kind == "reset-refuse-ended":
                        dtp.socket.shutdown(socket.SHUT_WR)
                except OSError:
                    pass
            if kind == "reset-refuse-late":
                def reset_and_refuse():
                    if dtp is not None and not dtp._closed:
                        self.reset(dtp)
                    if not self.gone:
                        self.respond(reply)
                self.ioloop.call_later(0, reset_and_refuse)
                return True
            if dtp is not None:
                self.reset(dtp)
            self.respond("150 Opening data connection.")
            self.respond(reply)
            return True

        def refusing_list(self, path):
            if not options.refuse_list:
                return False
            try:
                with open(options.refuse_list, encoding="utf8") as f:
                    refused = set(line.rstrip("\r\n") for line in f)
            except OSError:
                return False
            if self.fs.fs2ftp(path) not in refused:
                return False
            self.respond("550 Cannot list this folder now.")
            return True

        def cutting_list(self, path):
            if not options.cut_list:
                return False
            try:
                with open(options.cut_list, encoding="utf8") as f:
                    cut = set(line.rstrip("\r\n") for line in f)
            except OSError:
                return False
            return self.fs.fs2ftp(path) in cut

        def ftp_LIST(self, path):
            if self.refusing_list(path):
                return None
            if self.cutting_list(path):
                lines = list(self.fs.format_list(path, sorted(self.fs.listdir(path))))
                self.fail_next_226 = True
                self.push_dtp_data(b"".join(lines[:1]), cmd="LIST")
                return path
            if options.bare_list_only and self.list_argument:
                self.push_dtp_data(b"", cmd="LIST")
                return path
            self.fs.listing_folder = self.fs.isdir(path)
            return FTPHandler.ftp_LIST(self, path)

        def ftp_NLST(self, path):
            if self.refusing_list(path):
                return None
            if options.bare_list_only and self.list_argument:
                self.push_dtp_data(b"", cmd="NLST")
                return path
            return FTPHandler.ftp_NLST(self, path)

        def ftp_EPSV(self, line):
            if state["epsv_refused"] < options.refuse_passive:
                state["epsv_refused"] += 1
                self.respond("502 EPSV not available here.")
                return None
            return FTPHandler.ftp_EPSV(self, line)

        def ftp_PASV(self, line):
            if state["pasv_refused"] < options.refuse_passive:
                state["pasv_refused"] += 1
                self.respond("502 PASV not available here.")
                return None
            return FTPHandler.ftp_PASV(self, line)

        def ftp_RETR(self, file):
            if self.refusing_with_reset("RETR", file):
                return None
            self.data_fault = data_fault(faults(), "RETR", file)
            if options.mute_after and fnmatch.fnmatch(os.path.basename(file), options.mute_after):
                self.mute_after_data = True
            if options.endless and fnmatch.fnmatch(os.path.basename(file), options.endless):
                self.push_dtp_data(EndlessProducer(), isproducer=True, cmd="RETR")
                return file
            short = path_fault(faults(), "short-retr", file)
            if short is not None:
                try:
                    with open(file, "rb") as f:
                        data = f.read(int(short))
                except OSError as err:
                    self.respond("550 %s." % err.strerror)
                    return None
                self.push_dtp_data(data, cmd="RETR")
                return file
            return FTPHandler.ftp_RETR(self, file)

        def ftp_CWD(self, path):
            if options.root_alias and self.fs.fs2ftp(path) == "/":
                path = self.fs.ftp2fs(options.root_alias)
            if self.fs.fs2ftp(path) in options.refuse_cwd:
                self.respond("550 Not allowed here.")
                return None
            return FTPHandler.ftp_CWD(self, path)

        def refusing_dot_name(self, path):
            if not options.refuse_dot_names or not os.path.basename(path).startswith("."):
                return False
            self.respond("553 Prohibited file name: %s" % self.fs.fs2ftp(path))
            return True

        def ftp_STOR(self, file, mode="w"):
            if self.refusing_dot_name(file) or self.refusing_with_reset("STOR", file):
                return None
            self.stored = file
            self.cut_reply = path_fault(faults(), "cut-store", file)
            self.data_fault = data_fault(faults(), "STOR", file)
            return FTPHandler.ftp_STOR(self, file, mode)

        def ftp_RNFR(self, path):
            if options.refuse_rename:
                try:
                    with open(options.refuse_rename, encoding="utf8") as f:
                        rules = [line.rstrip("\r\n").split(" ", 1) for line in f]
                except OSError:
                    rules = []
                for rule in rules:
                    if len(rule) == 2 and fnmatch.fnmatch(os.path.basename(path), rule[0]):
                        self.respond(rule[1])
                        return None
            return FTPHandler.ftp_RNFR(self, path)

        def stored_starts_with(self, text):
            try:
                with open(self.stored, "rb") as f:
                    return f.read(len(text)) == text
            except OSError:
                return False

        def ftp_RNTO(self, path):
            if self.refusing_dot_name(path):
                return None
            if options.keep_rename_target and os.path.isfile(path):
                self.respond("550 A file of that name exists.")
                return None
            return FTPHandler.ftp_RNTO(self, path)

        def respond(self, resp, logfun=logging.debug):
            if self.stray_first and not resp.startswith("1"):
                self.stray_first = False
                # Never two lines no command asked for between two replies.
                if not self.unasked:
                    self.send_stray("250 OK.")
                # The reply apart, a moment later. Nothing is read meanwhile: the next command's
                # reply cannot go ahead of it.
                self.holding = True
                self.del_channel()

                def release():
                    self.holding = False
                    if self.gone:
                        return
                    self.add_channel()
                    self.respond(resp, logfun)
                self.ioloop.call_later(0.1, release)
                return
            if "cut-replies" in faults():
                self.push(resp[:2])
                self.close_when_done()
                return
            if self.mute_after_data and resp[:1] in ("2", "4", "5"):
                self.muted = True
            if self.muted:
                return
            if resp.startswith("226") and self.stored is not None:
                # The data of the STOR is in: its first bytes decide.
                if options.fail_426 and self.stored_starts_with(options.fail_426.encode("utf8")):
                    self.fail_next_226 = True
                if self.cut_reply is not None and os.path.getsize(self.stored) > 0:
                    os.truncate(self.stored, os.path.getsize(self.stored) // 2)
                    resp = self.cut_reply
                self.cut_reply = None
                self.stored = None
            if self.fail_next_226 and resp.startswith("226"):
                self.fail_next_226 = False
                resp = "426 Connection closed; transfer aborted."
            current = faults()
            apart = []
            for place, line in self.strays_with(current, resp):
                if place == "after":
                    resp = resp + "\r\n" + line
                elif place == "before":
                    resp = line + "\r\n" + resp
                else:
                    apart.append(line)
            # One push: the reply and what goes in its segment leave in one send.
            FTPHandler.respond(self, resp, logfun)
            self.unasked = False
            if keep_alive_every(current) and not self.ticking:
                self.ticking = True
                self.ioloop.call_later(keep_alive_every(current) / 1000.0, self.keep_alive)
            for line in apart:
                self.ioloop.call_later(0, self.send_stray, line)
            for fault in current:
                words = fault.split()
                if len(words) == 2 and words[0] == "keep-alive":
                    self.ioloop.call_later(int(words[1]) / 1000.0, self.send_stray, "200 Still here.")

        def strays_with(self, current, resp):
            """(PLACE, line) of each stray-... fault that sends a line with this reply."""
            greeting, self.greeted = not self.greeted, True
            strays = []
            for fault in sorted(current):
                words = fault.split()
                if len(words) != 2 or words[1] not in ("after", "before", "apart"):
                    continue
                if words[0] == "stray-banner" and greeting:
                    strays.append((words[1], resp))
                elif words[0] == "stray-every":
                    strays.append((words[1], "250 OK."))
                elif words[0] == "stray-login" and resp.startswith("230"):
                    strays.append((words[1], "250 OK."))
                elif words[0] == "stray-pwd" and self.answering == "PWD" and resp.startswith("257"):
                    strays.append((words[1], resp))
            return strays

        def send_stray(self, line):
            """A line no command asked for, in a segment of its own; STRAY in the command log."""
            if self.gone or self.muted:
                return
            self.push(line + "\r\n")
            self.unasked = True
            self.log_command("STRAY")

        def keep_alive(self):
            """A keep-alive-every fault's tick: it ends with the fault."""
            every = None if self.gone else keep_alive_every(faults())
            if every is None:
                self.ticking = False
                return
            if not self.holding and not self.unasked:
                self.send_stray("200 Still here.")
            self.ioloop.call_later(every / 1000.0, self.keep_alive)

    return TestHandler


def make_control_port_passive(base, waiting):
    """A passive data connection whose reply names the control port (see --passive-on-control-port):
    it waits in waiting until the control listener hands it a connection."""
    class ControlPortPassiveDTP(base):
        def __init__(self, cmd_channel, extmode=False):
            control_port = cmd_channel.server.socket.getsockname()[1]
            respond = cmd_channel.respond

            def naming_control_port(resp, *args, **kwargs):
                if resp.startswith("229 "):
                    resp = "229 Entering extended passive mode (|||%d|)." % control_port
                elif resp.startswith("227 "):
                    ip = resp[resp.index("(") + 1:resp.rindex(")")].split(",")[:4]
                    resp = "227 Entering passive mode (%s,%d,%d)." % (
                        ",".join(ip), control_port // 256, control_port % 256)
                return respond(resp, *args, **kwargs)
            # Registered before the reply goes: the client connects only once it has it.
            waiting.append(self)
            cmd_channel.respond = naming_control_port
            try:
                base.__init__(self, cmd_channel, extmode)
            finally:
                del cmd_channel.respond

        def close(self):
            if self in waiting:
                waiting.remove(self)
            base.close(self)

    return ControlPortPassiveDTP


def make_control_port_server(waiting):
    """The control listener that hands a connection to a session waiting for its passive data
    connection from that address (see --passive-on-control-port)."""
    class ControlPortServer(FTPServer):
        def handle_accepted(self, sock, addr):
            for dtp in list(waiting):
                if dtp.cmd_channel.remote_ip == addr[0]:
                    waiting.remove(dtp)
                    return dtp.handle_accepted(sock, addr)
            return FTPServer.handle_accepted(self, sock, addr)

    return ControlPortServer


BACKLOG = 100


def bound_socket(address):
    """A socket bound to a free port by its number, not listening yet. Bound so, it keeps the
    port when it stops listening. A second socket finds the port and holds it until this one
    is bound."""
    family, kind, proto, _, where = socket.getaddrinfo(address, 0, 0, socket.SOCK_STREAM, 0,
                                                       socket.AI_PASSIVE)[0]
    probe = socket.socket(family, kind, proto)
    probe.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    probe.bind(where)
    sock = socket.socket(family, kind, proto)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.bind((where[0], probe.getsockname()[1]) + tuple(where[2:]))
    probe.close()
    return sock


def keep_port_while_down(server):
    """SIGUSR1 and SIGUSR2 (see above), applied by the server's loop, never inside a handler."""
    wanted = {"down": False}
    state = {"down": False, "keeper": None, "quiet": None}
    signal.signal(signal.SIGUSR1, lambda *_: wanted.update(down=True))
    signal.signal(signal.SIGUSR2, lambda *_: wanted.update(down=False))

    def apply():
        if wanted["down"] == state["down"]:
            return
        state["down"] = wanted["down"]
        if state["down"]:
            server.del_channel()
            # Connections are refused from here on; the port stays this socket's, and without
            # address reuse nobody else can bind it meanwhile.
            server.socket.shutdown(socket.SHUT_RD)
            server.socket.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 0)
            for channel in list(server.ioloop.socket_map.values()):
                channel.close()
            # The loop ends once it watches nothing: it watches a socket that stays quiet.
            keeper, quiet = socket.socketpair()
            state["keeper"], state["quiet"] = AsyncChat(keeper, ioloop=server.ioloop), quiet
            print("ftp down", flush=True)
        else:
            state["keeper"].close()
            state["quiet"].close()
            server.socket.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            server.socket.listen(BACKLOG)
            server.add_channel()
            print("ftp up", flush=True)

    server.ioloop.call_every(0.05, apply)


def main():
    options = parse_args()
    logging.basicConfig(level=logging.INFO if options.verbose else logging.ERROR, stream=sys.stderr)

    warnings.simplefilter("ignore")  # anonymous users with write rights are the point here
    authorizer = DummyAuthorizer()
    root = os.path.realpath(options.root)
    if options.user:
        password = options.password
        if options.password_file:
            with open(options.password_file, "rb") as f:
                password = f.read().decode("utf-8", "surrogateescape")
        authorizer.add_user(options.user, password, root, perm=options.perm)
    if options.anonymous:
        authorizer.add_anonymous(root, perm=options.perm)
    for folder, perm in options.folder_perm:
        inside = os.path.join(root, folder.lstrip("/"))
        for name in ([options.user] if options.user else []) + (["anonymous"] if options.anonymous else []):
            authorizer.override_perm(name, inside, perm, recursive=True)
    if options.login_reply:
        # A reply longer than one line goes out as a multi-line 230 reply.
        text = options.login_reply.replace("\\n", "\r\n")
        for name in list(authorizer.user_table):
            authorizer.user_table[name]["msg_login"] = text

    handler = make_handler(options)
    if options.throttle:
        class Throttled(ThrottledDTPHandler):
            read_limit = options.throttle
            write_limit = options.throttle
            ac_in_buffer_size = 512
            ac_out_buffer_size = 512
        handler.dtp_handler = Throttled
    if options.wire_text_store:
        base = handler.dtp_handler

        class WireStore(base):
            def enable_receiving(self, type, cmd):
                base.enable_receiving(self, type, cmd)
                self._data_wrapper = None
        handler.dtp_handler = WireStore
    handler.dtp_handler = make_faulty_dtp(handler.dtp_handler)
    if options.active_source:
        handler.active_dtp = make_active_dtp(options.active_source)
    handler.authorizer = authorizer
    handler.abstracted_fs = make_fs(options)
    handler.use_gmt_times = False
    handler.timeout = 600
    handler.auth_failed_timeout = 0
    if options.banner:
        handler.banner = options.banner.replace("\\n", "\r\n")

    server_class = FTPServer
    if options.passive_on_control_port:
        waiting = []
        handler.passive_dtp = make_control_port_passive(handler.passive_dtp, waiting)
        server_class = make_control_port_server(waiting)
    if options.listen_fd is not None:
        listener = socket.socket(fileno=options.listen_fd)
    else:
        listener = bound_socket(options.bind)
    server = server_class(listener, handler, backlog=BACKLOG)
    host, port = server.socket.getsockname()[:2]
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    keep_port_while_down(server)
    if options.exit_with_parent:
        parent = os.getppid()

        def check_parent():
            if os.getppid() != parent:
                sys.exit(0)

        server.ioloop.call_every(0.5, check_parent)
    print("ftp listening on %s:%d" % (host, port), flush=True)
    try:
        server.serve_forever(timeout=0.25, handle_exit=True)
    finally:
        server.close_all()


if __name__ == "__main__":
    main()
