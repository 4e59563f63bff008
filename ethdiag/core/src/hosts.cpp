/*
 * Turns host names and dotted text into IPv4 addresses, and system errors into Winsock numbers
 * with their texts. Names go through a HostResolver, which returns 0 or an error code and fills a
 * list of addresses. TcpIpHost shows a prompt on failure and returns an empty string, while
 * basWinSock_GetHostAddress stays silent and returns nullopt. Addresses travel as uint32_t in
 * network byte order, so they fit s_addr without conversion.
 */
#include "ethdiag/hosts.h"

#include "foundation/promptservice.h"

#include <arpa/inet.h>
#include <cerrno>
#include <map>
#include <netdb.h>
#include <unistd.h>

namespace qel::ethdiag {

namespace {

// A number with a leading blank when not negative, as the classic boxes wrote it.
std::string signedText(int32_t n) { return (n >= 0 ? " " : "") + std::to_string(n); }

}  // namespace

// A value without a case comes back unchanged, so the result can also be a plain errno;
// basWinSock_GetErrorText then prints it as a number in parentheses.
int32_t Probe_SocketErrorCode(int err) {
    switch (err) {
    case 0: return 0;
    case EINTR: return 10004;
    case EACCES: return 10013;
    case EFAULT: return 10014;
    case EINVAL: return 10022;
    case EMFILE: return 10024;
    case EAGAIN: return 10035;
    case EINPROGRESS: return 10036;
    case EALREADY: return 10037;
    case ENOTSOCK: return 10038;
    case EDESTADDRREQ: return 10039;
    case EMSGSIZE: return 10040;
    case EADDRINUSE: return 10048;
    case EADDRNOTAVAIL: return 10049;
    case ENETDOWN: return 10050;
    case ENETUNREACH: return 10051;
    case ECONNRESET: return 10054;
    case ENOBUFS: return 10055;
    case ETIMEDOUT: return 10060;
    case ECONNREFUSED: return 10061;
    case EHOSTDOWN: return 10064;
    case EHOSTUNREACH: return 10065;
    default: return err;
    }
}

int32_t Probe_ResolverErrorCode(int eaiResult) {
    switch (eaiResult) {
    case 0: return 0;
    case EAI_NONAME: return 11001;
    case EAI_AGAIN: return 11002;
    case EAI_FAIL: return 11003;
#ifdef EAI_NODATA
    case EAI_NODATA: return 11004;
#endif
    // EAI_SYSTEM means the cause is in errno, so this mapping has to run before another call can
    // change errno.
    case EAI_SYSTEM: return Probe_SocketErrorCode(errno);
    default: return 11003;
    }
}

int32_t SystemResolver::resolve(const std::string& name, std::vector<uint32_t>& addresses) {
    addresses.clear();
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // One socket type, so each address comes once.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    const int rc = ::getaddrinfo(name.c_str(), nullptr, &hints, &list);
    if (rc != 0) return Probe_ResolverErrorCode(rc);
    for (addrinfo* a = list; a; a = a->ai_next)
        if (a->ai_family == AF_INET)
            addresses.push_back(reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr);
    ::freeaddrinfo(list);
    // Success without an IPv4 address becomes 11004, so a result of 0 promises at least one entry.
    return addresses.empty() ? 11004 : 0;
}

std::string Form1_IpAddrToString(uint32_t address) {
    in_addr a{};
    a.s_addr = address;
    char text[INET_ADDRSTRLEN] = {};
    return ::inet_ntop(AF_INET, &a, text, sizeof text) ? text : "";
}

std::string TcpIpHost::HostName() {
    // gethostname need not terminate a name it cuts short. It is told of 256 bytes, so the last
    // zero of the 257 stays in place.
    char name[257] = {};
    if (::gethostname(name, 256) != 0) {
        prompt_.show("Windows Sockets error" + signedText(Probe_SocketErrorCode(errno)), "", foundation::kPromptOk);
        return "";
    }
    return name;
}

std::string TcpIpHost::IpAddr(const std::string& name) {
    std::vector<uint32_t> addresses;
    const int32_t rc = resolver_.resolve(name, addresses);
    if (rc != 0 || addresses.empty()) {
        prompt_.show("gethostbyname(" + name + ")=" + signedText(rc != 0 ? rc : 11004), "", foundation::kPromptOk);
        return "";
    }
    // With several addresses the last one is taken here, while basWinSock_GetHostAddress takes the
    // first, so the two can differ for one name.
    return Form1_IpAddrToString(addresses.back());
}

bool TcpIpHost::IsIpAddr(const std::string& text) {
    if (text.find_first_not_of("0123456789.") != std::string::npos) return false;
    int parts = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = text.find('.', start);
        const std::string part = text.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (part.empty() || part.size() > 3 || std::stoi(part) > 255) return false;
        ++parts;
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    return parts == 4;
}

std::optional<uint32_t> basWinSock_GetHostAddress(HostResolver& resolver, const std::string& text) {
    // Leading zeros are allowed and read as decimal.
    if (TcpIpHost::IsIpAddr(text)) {
        uint32_t v = 0;
        std::size_t start = 0;
        for (int i = 0; i < 4; ++i) {
            const std::size_t dot = text.find('.', start);
            v = v << 8 | static_cast<uint32_t>(std::stoi(text.substr(start, dot - start)));
            start = dot + 1;
        }
        return htonl(v);
    }
    std::vector<uint32_t> addresses;
    if (resolver.resolve(text, addresses) != 0 || addresses.empty()) return std::nullopt;
    return addresses.front();
}

std::string basWinSock_GetErrorText(int32_t code) {
    static const std::map<int32_t, const char*> texts = {
        {10004, "呼び出しが取り消された。"},
        {10013, "指定されたアドレスは、ブロードキャストパケットの送信をサポートしていない。"},
        {10014, "32ビットインターネットアドレス指定に誤りがあります。"},
        {10022, "関数の呼び出し順番に誤りがある。"},
        {10024, "利用可能なファイル番号が存在しない。"},
        {10035, "このソケットはノンブロッキング型である。"},
        {10036, "ブロッキング呼び出し進行中。"},
        {10037, "ノンブロッキング型の処理を処理中。"},
        {10038, "ソケット以外を指定した。"},
        {10039, "リモートアドレスが指定されていない。"},
        {10040, "データがバッファより大きいので切りつめられた。"},
        {10041, "ソケットは指定されたプロトコルをサポートしていない。"},
        {10042, "プロトコルのオプションに誤りがある。"},
        {10043, "指定されたプロトコルはサポートされていない。"},
        {10044, "指定されたソケットタイプはサポートされていない。"},
        {10045, "指定されたソケットがサポートしていない操作である。"},
        {10046, "指定されたアドレスファミリがサポートされていない。"},
        {10047, "指定されたプロトコルでは、指定されたアドレスファミリがサポートされていない。"},
        {10048, "指定されたアドレスは使用中。"},
        {10049, "指定されたアドレスは使用できない。"},
        {10050, "ネットワークがダウンしている。"},
        {10051, "リモートホストのネットワークに接続できない。"},
        {10052, "ネットワークから切断された。"},
        {10053, "ネットワーク不良で接続が中止された。"},
        {10054, "リモートホストから切断された。"},
        {10055, "バッファ領域不足。"},
        {10056, "ソケットはすでに接続されている。"},
        {10057, "ソケットが接続されていない。"},
        {10058, "ソケットがシャットダウンされている。"},
        {10060, "接続処理タイムアウト。"},
        {10061, "接続が拒否された。"},
        {10064, "リモートホストがダウンしている。"},
        {10065, "ホストへのルートが存在しない。"},
        {10067, "プロセスが多すぎます。"},
        {10091, "ネットワークサブシステムに通信するための準備ができていない。"},
        {10092, "指定されたバージョンがサポートされていない。"},
        {10093, "WSAStartup関数を呼び出していないか、失敗しています。"},
        {11001, "ホストが見つからない。"},
        {11002, "権限があるホストが見つからない。"},
        {11003, "修復不可能なエラーが発生した。"},
        {11004, "データレコードの型が要求されていない。"},
    };
    if (code == 0) return "";
    const auto it = texts.find(code);
    // An unlisted code is still shown: 12345 gives "(12345)".
    return it != texts.end() ? it->second : "(" + std::to_string(code) + ")";
}

}  // namespace qel::ethdiag
