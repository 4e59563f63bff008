// A second program for the configuration store tests, run as its own process:
//   configstore_helper write-machine <mcn> <rounds>   writes the machine's four tables
//       <rounds> times (the last time with the sample values), as QelConf saves an entry;
//   configstore_helper dump <file> <mcn>...            reads every common table and the
//       four tables of each machine and writes the raw records to <file>.
// Exit status 0, or 10 + the failing code (capped) with the message on stderr.
#include "conftest.h"

#include <cstdio>
#include <fstream>
#include <string>

using namespace conftest;

namespace {

int fail(int32_t code) {
    std::fprintf(stderr, "%s\n", lastMessage().c_str());
    return 10 + static_cast<int>(code > 100 ? 100 : code);
}

int writeMachine(int mcn, int rounds) {
    for (int r = 1; r <= rounds; ++r) {
        McnInfoTable mi = sampleMcnInfo(mcn);
        McnLkCommTable lk = sampleLkComm(mcn);
        McnFtpCommTable ftp = sampleFtpComm(mcn);
        McnDisplayTable md = sampleMcnDisplay(mcn);
        if (r < rounds) {
            put(mi.McnName, "round " + std::to_string(r));
            lk.TimeOut = r;
            put(ftp.Password, "round " + std::to_string(r));
            md.StartupDisplayDevice = r;
        }
        if (int32_t c = SetMcnInfoTable(mcn, &mi)) return fail(c);
        if (int32_t c = SetMcnLkCommTable(mcn, &lk)) return fail(c);
        if (int32_t c = SetMcnFtpCommTable(mcn, &ftp)) return fail(c);
        if (int32_t c = SetMcnDisplayTable(mcn, &md)) return fail(c);
    }
    return 0;
}

template <class Rec>
void emit(std::ofstream& out, const Rec& rec) {
    out.write(reinterpret_cast<const char*>(&rec), sizeof rec);
}

int dump(const std::string& file, int argc, char** argv) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    ConfigTable conf{};
    InstallTable inst{};
    ComDisplayTable cd{};
    ComPositionTable p1{}, p2{}, p3{};
    ComOptionTable opt{};
    if (int32_t c = GetConfigTable(&conf)) return fail(c);
    if (int32_t c = GetInstallTable(&inst)) return fail(c);
    if (int32_t c = GetComDisplayTable(&cd)) return fail(c);
    if (int32_t c = GetComQelPositionTable(&p1)) return fail(c);
    if (int32_t c = GetComViewerPositionTable(&p2)) return fail(c);
    if (int32_t c = GetComQelConfPositionTable(&p3)) return fail(c);
    if (int32_t c = GetComOptionTable(&opt)) return fail(c);
    emit(out, conf);
    emit(out, inst);
    emit(out, cd);
    emit(out, p1);
    emit(out, p2);
    emit(out, p3);
    emit(out, opt);
    for (int i = 0; i < argc; ++i) {
        int mcn = std::stoi(argv[i]);
        McnInfoTable mi{};
        McnLkCommTable lk{};
        McnFtpCommTable ftp{};
        McnDisplayTable md{};
        if (int32_t c = GetMcnInfoTable(mcn, &mi)) return fail(c);
        if (int32_t c = GetMcnLkCommTable(mcn, &lk)) return fail(c);
        if (int32_t c = GetMcnFtpCommTable(mcn, &ftp)) return fail(c);
        if (int32_t c = GetMcnDisplayTable(mcn, &md)) return fail(c);
        emit(out, mi);
        emit(out, lk);
        emit(out, ftp);
        emit(out, md);
    }
    return out ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    if (int32_t c = Initialize()) return fail(c);
    std::string cmd = argv[1];
    int rc = 2;
    if (cmd == "write-machine" && argc == 4) rc = writeMachine(std::stoi(argv[2]), std::stoi(argv[3]));
    else if (cmd == "dump") rc = dump(argv[2], argc - 3, argv + 3);
    Terminate();
    return rc;
}
