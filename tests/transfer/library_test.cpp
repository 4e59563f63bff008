// libQelComm.so as the main program uses it: loaded with dlopen, each export bound by
// name. This program links nothing of the library itself.
#include "QelComm.h"

#include "cncsim/sim.h"
#include "testsupport/testenv.h"

#include <cstring>
#include <dlfcn.h>
#include <elf.h>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

std::string libraryPath() { return QELCOMM_LIBRARY_PATH; }

// The names the version script makes global.
std::set<std::string> scriptExports() {
    const std::string text = qel::test::readFile(QELCOMM_EXPORTS_MAP);
    const std::size_t global = text.find("global:");
    const std::size_t local = text.find("local:");
    EXPECT_NE(global, std::string::npos);
    EXPECT_NE(local, std::string::npos);
    // The 7 is the length of "global:". From "global: Initialize; local: *;" this keeps "
    // Initialize; ".
    const std::string part = text.substr(global + 7, local - global - 7);
    std::set<std::string> names;
    // Matches whole identifiers, so blanks and semicolons act as separators. A word in a comment
    // between the two labels would be taken for an export as well.
    const std::regex name("[A-Za-z_][A-Za-z0-9_]*");
    for (auto it = std::sregex_iterator(part.begin(), part.end(), name); it != std::sregex_iterator(); ++it)
        names.insert(it->str());
    return names;
}

// The defined global (or weak) symbols of a shared object's dynamic symbol table.
std::set<std::string> definedDynamicSymbols(const std::string& path) {
    const std::string image = qel::test::readFile(path);
    std::set<std::string> names;
    // An image that is too short or not 64-bit ELF gives an empty set, which then fails the
    // comparison with the version script.
    if (image.size() < sizeof(Elf64_Ehdr)) return names;
    const auto* eh = reinterpret_cast<const Elf64_Ehdr*>(image.data());
    if (std::memcmp(eh->e_ident, ELFMAG, SELFMAG) != 0 || eh->e_ident[EI_CLASS] != ELFCLASS64) return names;
    const auto* sh = reinterpret_cast<const Elf64_Shdr*>(image.data() + eh->e_shoff);
    for (int i = 0; i < eh->e_shnum; ++i) {
        // The dynamic symbol table is the one the loader searches. The ordinary symbol table would
        // also list internal names and may be stripped.
        if (sh[i].sh_type != SHT_DYNSYM) continue;
        // For a symbol table section, sh_link is the index of the section holding its names;
        // st_name is an offset into that section.
        const Elf64_Shdr& strtab = sh[sh[i].sh_link];
        const char* strings = image.data() + strtab.sh_offset;
        const auto* syms = reinterpret_cast<const Elf64_Sym*>(image.data() + sh[i].sh_offset);
        const std::size_t count = sh[i].sh_size / sizeof(Elf64_Sym);
        for (std::size_t k = 0; k < count; ++k) {
            // The binding sits in the upper four bits of st_info: 0x12 gives 1, which is
            // STB_GLOBAL.
            const unsigned bind = ELF64_ST_BIND(syms[k].st_info);
            // Undefined entries are imports, such as functions from the C library, not exports.
            if (syms[k].st_shndx == SHN_UNDEF) continue;
            // Inline functions, templates and their static data often get weak or unique binding
            // in C++. Counting only STB_GLOBAL would let such names leak out unnoticed.
            if (bind != STB_GLOBAL && bind != STB_WEAK && bind != STB_GNU_UNIQUE) continue;
            names.insert(strings + syms[k].st_name);
        }
    }
    return names;
}

// Owns one dlopen handle and closes it on destruction. Copying is disabled because two owners
// would close the same handle twice. Pointers from symbol() and fn() must not be used after the
// library is closed.
class Library {
public:
    // RTLD_NOW resolves all functions at load time, so an unresolved one shows in loaded() and not
    // in the middle of a test. RTLD_LOCAL keeps the library's symbols out of the scope used by
    // libraries loaded later.
    Library() : handle_(::dlopen(libraryPath().c_str(), RTLD_NOW | RTLD_LOCAL)) {}
    ~Library() {
        if (handle_) ::dlclose(handle_);
    }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    bool loaded() const { return handle_ != nullptr; }
    // Returns null for an unknown name. Check loaded() first: with glibc a null handle means a
    // search through the whole program, not an error.
    void* symbol(const char* name) const { return ::dlsym(handle_, name); }
    // F has to match the export's real signature, because nothing checks the cast.
    template <class F>
    F fn(const char* name) const {
        return reinterpret_cast<F>(symbol(name));
    }
    // Closes early so that a test can check the result, where 0 means success. Clearing the handle
    // stops the destructor from closing it again.
    int close() {
        const int rc = ::dlclose(handle_);
        handle_ = nullptr;
        return rc;
    }

private:
    void* handle_;
};

using InitializeFn = int32_t (*)(const LangInitInfo*);
using TerminateFn = int32_t (*)(void);
using GetErrInfoFn = int32_t (*)(CommErrInfo*);
using AllcLibHndlFn = int32_t (*)(const char*, uint16_t, int32_t, uint16_t*);
using FreeLibHndlFn = int32_t (*)(int32_t);
using FreeIdFn = int32_t (*)(int32_t);
using GetFileTransResultFn = int32_t (*)(int32_t, int32_t*, CommErrInfo*, TransSizeInfo*);
using SetCancelFn = int32_t (*)(int32_t);
using CheckFileNameBFn = int32_t (*)(int32_t, int32_t);
using SetNotifyFn = void (*)(QelComm_NotifyFn, void*);

// Names the version script has to contain whatever else it lists. The comparison of the full sets
// below would not notice a name missing from both the script and the library.
const char* const kFrameExports[] = {
    "Initialize", "Terminate", "GetErrInfo", "AllcLibHndl", "FreeLibHndl", "SetCancel",
    "GetFileTransResult", "FreeID", "CheckFileNameB", "QelComm_SetNotifyHandler",
};

class LibraryTest : public qel::test::QelEnvTest {
protected:
    // Copies both language files into the test's own folder, which the tests can then pass as
    // MsgFolder. The base set-up runs first because root() is used right after it.
    void SetUp() override {
        QelEnvTest::SetUp();
        lang_ = root() + "/Language";
        qel::test::makeDirs(lang_);
        for (const char* name : {"QelComm.dll_1033.ini", "QelComm.dll_1041.ini"})
            qel::test::writeFile(lang_ + "/" + name,
                                 qel::test::readFile(std::string(QELCOMM_LANG_DIR) + "/" + name));
    }
    std::string lang_;
};

TEST_F(LibraryTest, TheExportsAreTheOnlyGlobalSymbols) {
    const std::set<std::string> script = scriptExports();
    for (const char* name : kFrameExports) EXPECT_EQ(script.count(name), 1u) << name;
    // Comparing whole sets catches both faults: a listed name that is not defined, and a defined
    // symbol that is not listed.
    EXPECT_EQ(definedDynamicSymbols(libraryPath()), script);

    Library lib;
    ASSERT_TRUE(lib.loaded()) << ::dlerror();
    for (const std::string& name : script) EXPECT_NE(lib.symbol(name.c_str()), nullptr) << name;
    // Nothing of the inside is visible.
    EXPECT_EQ(lib.symbol("_ZN7qelcomm8gLibCoreE"), nullptr);
    // The mangled form of qelcomm::CErr::Reset(), a member function that must stay hidden.
    EXPECT_EQ(lib.symbol("_ZN7qelcomm4CErr5ResetEv"), nullptr);
}

TEST_F(LibraryTest, ExportsBoundByNameWorkAndTheLibraryUnloads) {
    cncsim::Sim sim;
    const uint16_t port = sim.start();
    // The second round loads the library again after a full use and unload, and must see the same
    // results from the start.
    for (int round = 0; round < 2; ++round) {
        Library lib;
        ASSERT_TRUE(lib.loaded()) << ::dlerror();
        auto initialize = lib.fn<InitializeFn>("Initialize");
        auto terminate = lib.fn<TerminateFn>("Terminate");
        auto getErrInfo = lib.fn<GetErrInfoFn>("GetErrInfo");
        auto allc = lib.fn<AllcLibHndlFn>("AllcLibHndl");
        auto freeHandle = lib.fn<FreeLibHndlFn>("FreeLibHndl");
        auto freeId = lib.fn<FreeIdFn>("FreeID");
        auto result = lib.fn<GetFileTransResultFn>("GetFileTransResult");
        auto cancel = lib.fn<SetCancelFn>("SetCancel");
        auto checkName = lib.fn<CheckFileNameBFn>("CheckFileNameB");
        auto setNotify = lib.fn<SetNotifyFn>("QelComm_SetNotifyHandler");

        std::vector<std::pair<std::string, std::string>> notices;
        // A lambda without captures converts to the plain function pointer the export takes; the
        // vector therefore travels through the context pointer.
        setNotify(
            [](void* ctx, const char* caption, const char* text) {
                static_cast<std::vector<std::pair<std::string, std::string>>*>(ctx)->emplace_back(caption, text);
            },
            &notices);

        LangInitInfo init;
        std::memset(&init, 0, sizeof init);
        init.LanguageId = 1033;
        // This folder was never created, so Initialize has to return 0 and send exactly one
        // notice. The next call with the real folder must succeed despite the earlier failure.
        std::strcpy(init.MsgFolder, (root() + "/nowhere").c_str());
        EXPECT_EQ(0, initialize(&init));
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0].first, "QelComm.dll");
        std::strcpy(init.MsgFolder, lang_.c_str());
        EXPECT_EQ(1, initialize(&init));

        uint16_t handle = 0;
        ASSERT_EQ(1, allc("127.0.0.1", port, 5, &handle));
        CommErrInfo info;
        std::memset(&info, 0, sizeof info);
        // Success is recorded too: ErrKind is 0 and the user function code is 83, the one for
        // AllcLibHndl.
        ASSERT_EQ(1, getErrInfo(&info));
        EXPECT_EQ(info.ErrKind, 0);
        EXPECT_EQ(info.UserFuncCode, 83);
        EXPECT_EQ(1, freeHandle(handle));

        int32_t state = 0;
        TransSizeInfo size{};
        // No job was started, so id 3 is unknown to all three calls. Each replaces the error
        // record, which is why the last one, FreeID with code 82, is found below.
        EXPECT_EQ(0, result(3, &state, &info, &size));
        EXPECT_EQ(0, cancel(3));
        EXPECT_EQ(0, freeId(3));
        ASSERT_EQ(1, getErrInfo(&info));
        EXPECT_EQ(info.ErrKind, 100);
        EXPECT_EQ(info.LibCode, -3);
        EXPECT_EQ(info.UserFuncCode, 82);
        EXPECT_STREQ(info.Message, "FreeID:(Err.100.82.804.-3)Invalid identifier ID was specified");

        EXPECT_EQ(0, checkName(1, 2));
        ASSERT_EQ(1, getErrInfo(&info));
        EXPECT_EQ(info.UserFuncCode, 82);  // untouched

        // The null argument is recorded as an error of GetErrInfo itself, and the next valid call
        // returns that record. A successful GetErrInfo does not overwrite what it reads.
        EXPECT_EQ(0, getErrInfo(nullptr));
        ASSERT_EQ(1, getErrInfo(&info));
        EXPECT_STREQ(info.Message, "GetErrInfo:(Err.3.99.199.-3)Check whether the arguments are NULL");

        EXPECT_EQ(1, terminate());
        // The library must not keep a pointer to notices, which ends with this round.
        setNotify(nullptr, nullptr);
        EXPECT_EQ(0, lib.close());
    }
    EXPECT_TRUE(sim.waitForSessionCount(0, std::chrono::seconds(5)));
}

TEST_F(LibraryTest, TheProgramNumberExportsBindByName) {
    cncsim::Sim sim;
    const uint16_t port = sim.start();
    // Path 1 holds just this program, number 12. It accounts for the UsedPrograms count of 1 and
    // is the one DeleteA removes.
    ASSERT_TRUE(sim.putProgram(1, 12, "O12\nM30\n"));
    Library lib;
    ASSERT_TRUE(lib.loaded()) << ::dlerror();
    for (const char* name : {"DirectoryA", "DownloadA", "DownloadAEx", "UploadA", "UploadAEx", "DeleteA",
                             "SelectA", "ReadProgNumA", "ReadProgInfoA"})
        EXPECT_NE(lib.symbol(name), nullptr) << name;
    using ReadProgInfoAFn = int32_t (*)(CncConnInfo, ProgInfoRecord*);
    using DeleteAFn = int32_t (*)(CncConnInfo, int32_t);
    // The braces zero the members that are not set below. The record is passed by value, so the
    // pointer types above must use the same structure as the library.
    CncConnInfo conn{};
    conn.NodeName = "127.0.0.1";
    conn.TcpPortNo = port;
    conn.TimeOut = 5;
    conn.PathNo = 1;
    ProgInfoRecord info{};
    ASSERT_EQ(lib.fn<ReadProgInfoAFn>("ReadProgInfoA")(conn, &info), 1);
    EXPECT_EQ(info.UsedPrograms, 1);
    EXPECT_EQ(lib.fn<DeleteAFn>("DeleteA")(conn, 12), 1);
    EXPECT_FALSE(sim.program(1, 12).has_value());
    // Terminate runs while the library is still loaded; lib is closed only at the end of the test.
    EXPECT_EQ(lib.fn<TerminateFn>("Terminate")(), 1);
    EXPECT_TRUE(sim.waitForSessionCount(0, std::chrono::seconds(5)));
}

}  // namespace
