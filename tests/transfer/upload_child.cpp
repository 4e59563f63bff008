// One upload through libQelComm.so in a process of its own, for the tests that kill an
// upload half-way:  transfer_upload_child PORT PCFILE NUMBER OPTIONS
// Exits 0 when the upload succeeded, 1 when it failed, 2 on wrong arguments.
#include "QelComm.h"

#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 5) return 2;
    CncConnInfo conn{};
    conn.NodeName = "127.0.0.1";
    conn.TcpPortNo = static_cast<int16_t>(std::atoi(argv[1]));
    conn.TimeOut = 5;
    conn.PathNo = 1;
    const int32_t number = std::atoi(argv[3]);
    const UploadRetryInfo retry{std::atoi(argv[4]), 3, 1};
    return UploadA(conn, 0, argv[2], number, number, &retry) == 1 ? 0 : 1;
}
