// The FTP library is loaded when the program first uses it, not when it starts: it brings
// some thirty libraries of its own (TLS, Kerberos, LDAP, ...), whose mapping and relocation
// would otherwise come before the window can show. The program defines the library's
// functions that the FTP transport calls; each one loads the library once and passes the
// call on. The program is linked "as needed", so the library is no longer among the ones
// the loader maps at the start.
#include <curl/curl.h>

#include <cstdarg>
#include <dlfcn.h>
#include <string>

namespace {

// The library's own soname: its interface has kept this number since 2006. A test build
// names a file that cannot be loaded instead.
#ifndef QEL_CURL_LIBRARY
#define QEL_CURL_LIBRARY "libcurl.so.4"
#endif
constexpr const char* kLibrary = QEL_CURL_LIBRARY;

struct Library {
    void* handle = nullptr;
    // Why it could not be loaded: the loader's own words, taken at the one attempt (the
    // loader keeps them only until its next call on that thread).
    std::string failure;
};

const Library& library() {
    static const Library loaded = [] {
        Library l;
        l.handle = ::dlopen(kLibrary, RTLD_LAZY | RTLD_LOCAL);
        if (!l.handle) {
            const char* reason = ::dlerror();
            l.failure = std::string("The FTP library ") + kLibrary +
                        " cannot be loaded: " + (reason ? reason : "the loader gives no reason") + ".";
        }
        return l;
    }();
    return loaded;
}

// The library's function of that name (looked up in the library itself, never these
// stand-ins); null when the library cannot be loaded.
template <class Fn>
Fn entry(const char* name) {
    void* handle = library().handle;
    return handle ? reinterpret_cast<Fn>(::dlsym(handle, name)) : nullptr;
}

}  // namespace

#define QEL_CURL_ENTRY(name) static const auto real = entry<decltype(&::name)>(#name)

extern "C" {

CURLcode curl_global_init(long flags) {
    QEL_CURL_ENTRY(curl_global_init);
    return real ? real(flags) : CURLE_FAILED_INIT;
}

CURLcode curl_global_init_mem(long flags, curl_malloc_callback m, curl_free_callback f,
                              curl_realloc_callback r, curl_strdup_callback s, curl_calloc_callback c) {
    QEL_CURL_ENTRY(curl_global_init_mem);
    return real ? real(flags, m, f, r, s, c) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init(void) {
    QEL_CURL_ENTRY(curl_easy_init);
    return real ? real() : nullptr;
}

void curl_easy_cleanup(CURL* curl) {
    QEL_CURL_ENTRY(curl_easy_cleanup);
    if (real) real(curl);
}

CURLcode curl_easy_perform(CURL* curl) {
    QEL_CURL_ENTRY(curl_easy_perform);
    return real ? real(curl) : CURLE_FAILED_INIT;
}

// The option's number says the type of its one argument.
CURLcode curl_easy_setopt(CURL* curl, CURLoption option, ...) {
    QEL_CURL_ENTRY(curl_easy_setopt);
    if (!real) return CURLE_FAILED_INIT;
    va_list args;
    va_start(args, option);
    CURLcode rc;
    if (option < CURLOPTTYPE_OBJECTPOINT)
        rc = real(curl, option, va_arg(args, long));
    else if (option < CURLOPTTYPE_FUNCTIONPOINT)
        rc = real(curl, option, va_arg(args, void*));
    else if (option < CURLOPTTYPE_OFF_T)
        rc = real(curl, option, va_arg(args, void (*)()));
    else if (option < CURLOPTTYPE_BLOB)
        rc = real(curl, option, va_arg(args, curl_off_t));
    else
        rc = real(curl, option, va_arg(args, void*));
    va_end(args);
    return rc;
}

// Every piece of information is handed back through a pointer.
CURLcode curl_easy_getinfo(CURL* curl, CURLINFO info, ...) {
    QEL_CURL_ENTRY(curl_easy_getinfo);
    if (!real) return CURLE_FAILED_INIT;
    va_list args;
    va_start(args, info);
    const CURLcode rc = real(curl, info, va_arg(args, void*));
    va_end(args);
    return rc;
}

const char* curl_easy_strerror(CURLcode code) {
    QEL_CURL_ENTRY(curl_easy_strerror);
    return real ? real(code) : library().failure.c_str();
}

curl_slist* curl_slist_append(curl_slist* list, const char* data) {
    QEL_CURL_ENTRY(curl_slist_append);
    return real ? real(list, data) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
    QEL_CURL_ENTRY(curl_slist_free_all);
    if (real) real(list);
}

CURLM* curl_multi_init(void) {
    QEL_CURL_ENTRY(curl_multi_init);
    return real ? real() : nullptr;
}

CURLMcode curl_multi_add_handle(CURLM* multi, CURL* curl) {
    QEL_CURL_ENTRY(curl_multi_add_handle);
    return real ? real(multi, curl) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* curl) {
    QEL_CURL_ENTRY(curl_multi_remove_handle);
    return real ? real(multi, curl) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_perform(CURLM* multi, int* running) {
    QEL_CURL_ENTRY(curl_multi_perform);
    return real ? real(multi, running) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_poll(CURLM* multi, curl_waitfd extraFds[], unsigned int extraCount, int timeoutMs,
                          int* ready) {
    QEL_CURL_ENTRY(curl_multi_poll);
    return real ? real(multi, extraFds, extraCount, timeoutMs, ready) : CURLM_BAD_HANDLE;
}

CURLMsg* curl_multi_info_read(CURLM* multi, int* queued) {
    QEL_CURL_ENTRY(curl_multi_info_read);
    return real ? real(multi, queued) : nullptr;
}

CURLMcode curl_multi_cleanup(CURLM* multi) {
    QEL_CURL_ENTRY(curl_multi_cleanup);
    return real ? real(multi) : CURLM_BAD_HANDLE;
}

}  // extern "C"
