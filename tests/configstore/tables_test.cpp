// Reading and writing the tables through the exports: defaults, round trips, length
// limits, refused records, and the failures of a missing Setting folder.
#include "conftest.h"

#include "platform/profile.h"

#include <cerrno>
#include <climits>
#include <functional>
#include <unistd.h>
#include <vector>

using namespace conftest;

namespace {

// An unset HOME gives just the slash, so the expected default stays a valid string.
std::string homeWithSlash() {
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + "/";
}

// Works for machine numbers of one digit, since the expected name puts two zeros in front: 3 gives
// McnName_003. The node name takes the number without padding, 192.168.0.3.
void expectMachineDefaults(int mcn) {
    SCOPED_TRACE("machine " + std::to_string(mcn));
    McnInfoTable mi;
    // Fills the record with the letter Z, so a field that the read leaves out fails its check,
    // where a zeroed record would pass for defaults of 0.
    std::memset(&mi, 0x5A, sizeof mi);
    ASSERT_EQ(GetMcnInfoTable(mcn, &mi), 0) << lastMessage();
    EXPECT_EQ(get(mi.McnName), "McnName_00" + std::to_string(mcn));
    EXPECT_EQ(get(mi.CncType), "OTHER");
    EXPECT_EQ(mi.ControlPath, 1);

    McnLkCommTable lk;
    std::memset(&lk, 0x5A, sizeof lk);
    ASSERT_EQ(GetMcnLkCommTable(mcn, &lk), 0) << lastMessage();
    EXPECT_EQ(lk.Enable, 0);
    EXPECT_EQ(lk.EthernetType, 1);
    EXPECT_EQ(get(lk.NodeName), "192.168.0." + std::to_string(mcn));
    EXPECT_EQ(lk.TcpPortNo, 8193);
    EXPECT_EQ(lk.TimeOut, 10);
    EXPECT_EQ(lk.OnumDigits, 4);
    EXPECT_EQ(get(lk.DataFolderName), "[DATA]");
    EXPECT_EQ(lk.IsUseAccessCode, 0);
    EXPECT_EQ(get(lk.AccessCode), "");

    McnFtpCommTable ftp;
    std::memset(&ftp, 0x5A, sizeof ftp);
    ASSERT_EQ(GetMcnFtpCommTable(mcn, &ftp), 0) << lastMessage();
    EXPECT_EQ(ftp.Enable, 0);
    EXPECT_EQ(get(ftp.NodeName), "192.168.0." + std::to_string(mcn));
    EXPECT_EQ(get(ftp.UserName), "qmbok");
    EXPECT_EQ(get(ftp.Password), "qmbok");
    EXPECT_EQ(get(ftp.LoginFolder), "");
    EXPECT_EQ(ftp.FtpPortNo, 21);

    McnDisplayTable md;
    std::memset(&md, 0x5A, sizeof md);
    ASSERT_EQ(GetMcnDisplayTable(mcn, &md), 0) << lastMessage();
    EXPECT_EQ(get(md.StartupPcFolder), homeWithSlash());
    // Compared as eight raw bytes, because this field may be full and then has no NUL; a default
    // has to clear it to the end.
    EXPECT_EQ(std::string(md.ProgramIconExtension, 8), std::string(8, '\0'));
    EXPECT_EQ(md.StartupDisplayDevice, 0);
}

// The data folder is passed in because it depends on the place of the test run, unlike the other
// defaults here, which are constants.
void expectCommonDefaults(const std::string& dataFolder) {
    ConfigTable conf{};
    ASSERT_EQ(GetConfigTable(&conf), 0) << lastMessage();
    EXPECT_EQ(conf.MaxConfMcn, 255);

    InstallTable inst;
    std::memset(&inst, 0x5A, sizeof inst);
    ASSERT_EQ(GetInstallTable(&inst), 0) << lastMessage();
    EXPECT_EQ(get(inst.ConfVersion), "1.0");
    // The default of these fields is the two characters %s themselves; nothing is filled in for
    // them.
    for (const std::string& s : {get(inst.AppFolder), get(inst.AppVersion), get(inst.ServicePack),
                                 get(inst.OsName), get(inst.OsSp), get(inst.PcName),
                                 get(inst.TempPath), get(inst.UpdateHistory)})
        EXPECT_EQ(s, "%s");
    EXPECT_EQ(get(inst.CommonDataFolder), dataFolder);
    EXPECT_EQ(inst.Language, 0);
    EXPECT_EQ(inst.UpdateCount, 0);
    EXPECT_EQ(GetLanguage(), 0);

    char version[QELCONF_VERSION_SIZE];
    ASSERT_EQ(GetConfVersion(version), 0);
    // The same key has two defaults: this export gives %s, while the install table above gives
    // 1.0.
    EXPECT_STREQ(version, "%s");
    int32_t counts = -1;
    ASSERT_EQ(GetCncTypeCounts(&counts), 0);
    EXPECT_EQ(counts, 0);
    char a[65], b[65], c[65];
    // Without an entry the text is empty, so the split fails at the first separator with code 7.
    EXPECT_EQ(GetCncTypeInfo(1, a, b, c), 7);
    EXPECT_EQ(lastMessage(), "QelConfIO:GetCncTypeInfo Invalid format pos1[]");

    ComDisplayTable cd;
    std::memset(&cd, 0x5A, sizeof cd);
    ASSERT_EQ(GetComDisplayTable(&cd), 0) << lastMessage();
    EXPECT_EQ(cd.DispToolBar, 1);
    EXPECT_EQ(cd.DispStatusBar, 1);
    EXPECT_EQ(std::string(cd.SepBarLeft, 12), std::string(12, '\0'));
    EXPECT_EQ(std::string(cd.FileSepBarTop, 12), std::string(12, '\0'));
    for (int32_t v : {cd.UpperFileListMode, cd.UpperFileListSortItem, cd.UpperFileListAutoArrange,
                      cd.LowerFileListMode, cd.LowerFileListSortItem, cd.LowerFileListAutoArrange})
        EXPECT_EQ(v, 1);

    for (auto getPos : {GetComQelPositionTable, GetComViewerPositionTable,
                        GetComQelConfPositionTable}) {
        ComPositionTable pos;
        std::memset(&pos, 0x5A, sizeof pos);
        ASSERT_EQ(getPos(&pos), 0) << lastMessage();
        EXPECT_EQ(get(pos.Top), "0");
        EXPECT_EQ(get(pos.Left), "0");
        EXPECT_EQ(get(pos.Width), "0");
        EXPECT_EQ(get(pos.Height), "0");
    }

    ComOptionTable opt;
    std::memset(&opt, 0x5A, sizeof opt);
    ASSERT_EQ(GetComOptionTable(&opt), 0) << lastMessage();
    EXPECT_EQ(opt.RefreshBeforeSort, 0);
    EXPECT_EQ(opt.NoMsgPageMove, 0);
    EXPECT_EQ(opt.MaxFileOnePage, 500);
    EXPECT_EQ(opt.UpperFileListDblClick, 0);
    EXPECT_EQ(opt.SpecifyViewer, 0);
    EXPECT_EQ(get(opt.ViewerCommand), "Notepad.exe");
    EXPECT_EQ(opt.SpecifyEditor, 0);
    EXPECT_EQ(get(opt.EditorCommand), "Notepad.exe");
    EXPECT_EQ(opt.NcDispSpeed, 1);
    EXPECT_EQ(opt.FtpDispSpeed, 1);
    EXPECT_EQ(opt.FtpTransferType, 0);
}

}  // namespace

TEST_F(ConfStoreTest, EmptyFileGivesEveryDefault) {
    qel::test::writeFile(confFile(), "");
    expectMachineDefaults(3);
    expectMachineDefaults(7);
    expectCommonDefaults(dataFolder());
}

// A read treats the missing folder like an empty file, so the same two helpers apply. A write
// needs the folder and fails with code 6.
TEST_F(NoSettingFolderTest, GetsGiveDefaultsAndSetsFailWithTheFileAccessChain) {
    expectMachineDefaults(3);
    expectCommonDefaults(dataFolder());

    McnInfoTable mi = sampleMcnInfo(1);
    McnLkCommTable lk = sampleLkComm(1);
    McnFtpCommTable ftp = sampleFtpComm(1);
    McnDisplayTable md = sampleMcnDisplay(1);
    ConfigTable conf = sampleConfig();
    InstallTable inst = sampleInstall("");
    ComDisplayTable cd = sampleComDisplay();
    ComPositionTable pos = samplePosition(10);
    ComOptionTable opt = sampleComOption();
    struct Case {
        std::function<int32_t()> call;
        // Names the export, the table step and the first key written, since the first failing
        // write ends the call. The sample's machine name is not spelled out: that head stops at
        // the comma in front of it.
        std::string head;  // the message up to the file-access text
    } cases[] = {
        {[&] { return SetMcnInfoTable(1, &mi); },
         "SetMcnInfoTable McnInfo_IO WriteString\nCDataIO::WriteMcn(1,McnInfo,McnName,"},
        {[&] { return SetMcnLkCommTable(1, &lk); },
         "SetMcnLkCommTable McnLkComm_IO WriteLong\nCDataIO::WriteMcn(1,McnLkComm,Enable,1)"},
        {[&] { return SetMcnFtpCommTable(1, &ftp); },
         "SetMcnFtpCommTable McnFtpComm_IO WriteLong\nCDataIO::WriteMcn(1,McnFtpComm,Enable,1)"},
        {[&] { return SetMcnDisplayTable(1, &md); },
         "SetMcnDisplayTable McnDisplay_IO WriteString\nCDataIO::WriteMcn(1,McnDisplay,"
         "StartupPcFolder,/srv/nc programs/1)"},
        {[&] { return SetConfigTable(&conf); },
         "SetConfigTable ConfigTable_IO WriteLong\nCDataIO::WriteCommon(Config,MaxConfMcn,7)"},
        {[&] { return SetInstallTable(&inst); },
         "SetInstallTable InstallTable_IO WriteString\nCDataIO::WriteCommon(Install,ConfVersion,1.7)"},
        {[&] { return CreateInstallerInfo(); },
         "CreateInstallerInfo InstallTable_IO WriteString\nCDataIO::WriteCommon(Install,"
         "ConfVersion,1.0)"},
        {[&] { return SetComDisplayTable(&cd); },
         "ComDisplay_IO WriteLong\nCDataIO::WriteCommon(ComDisplay,DispToolBar,0)"},
        {[&] { return SetComQelPositionTable(&pos); },
         "SetComQelPositionTable ComQelPosition_IO WriteString\nCDataIO::WriteCommon("
         "ComQelPosition,Top,10)"},
        {[&] { return SetComViewerPositionTable(&pos); },
         "SetComViewerPositionTable ComViewerPosition_IO WriteString\nCDataIO::WriteCommon("
         "ComViewerPosition,Top,10)"},
        {[&] { return SetComQelConfPositionTable(&pos); },
         "SetComQelConfPositionTable ComQelConfPositionTable_IO WriteString\nCDataIO::"
         "WriteCommon(ComQelConfPosition,Top,10)"},
        {[&] { return SetComOptionTable(&opt); },
         "SetComOptionTable ComOption_IO WriteLong\nCDataIO::WriteCommon(ComOption,"
         "RefreshBeforeSort,1)"},
        {[&] { return SetConfVersion("2.5"); },
         "SetConfVersion\nCDataIO::WriteCommon(Install,ConfVersion,2.5)"},
        {[&] { return SetCncTypeCounts(4); },
         "SetCncTypeCounts\nCDataIO::WriteCommon(CncTypes,Counts,4)"},
        {[&] { return SetCncTypeInfo(2, "Lathe", "KX64e-T", "T"); },
         "SetCncTypeInfo\nCDataIO::WriteCommon(CncTypes,002,Lathe@KX64e-T@T)"},
    };
    // The lock file is the first thing a writer needs in the folder.
    const std::string tail = " WritePrivateProfileString Error\n" + std::to_string(ENOENT) +
                             ":" + std::strerror(ENOENT) + ": " + confFile() + ".lock";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.head);
        EXPECT_EQ(c.call(), 6);
        std::string msg = lastMessage();
        // Searching backwards from position 0 can match only at the start, which makes this a test
        // for a prefix.
        EXPECT_EQ(msg.rfind("QelConfIO:" + c.head, 0), 0u) << msg;
        // The smaller of the two lengths keeps the subtraction from wrapping below zero when a
        // message is shorter than the tail; the whole message is then compared and printed.
        EXPECT_EQ(msg.substr(msg.size() - std::min(msg.size(), tail.size())), tail) << msg;
    }
    EXPECT_EQ(lastMessage(),
              "QelConfIO:SetCncTypeInfo\nCDataIO::WriteCommon(CncTypes,002,Lathe@KX64e-T@T)" + tail);
    // Neither the reads nor the failed writes may create the folder.
    EXPECT_FALSE(qel::test::fileExists(settingFolder()));
}

// The records of a group are written before the first is read back, so a table that overwrote
// another's keys would be found as well.
TEST_F(ConfStoreTest, EveryTableRoundTrips) {
    McnInfoTable mi = sampleMcnInfo(12), miBack{};
    McnLkCommTable lk = sampleLkComm(12), lkBack{};
    McnFtpCommTable ftp = sampleFtpComm(12), ftpBack{};
    McnDisplayTable md = sampleMcnDisplay(12), mdBack{};
    ASSERT_EQ(SetMcnInfoTable(12, &mi), 0) << lastMessage();
    ASSERT_EQ(SetMcnLkCommTable(12, &lk), 0) << lastMessage();
    ASSERT_EQ(SetMcnFtpCommTable(12, &ftp), 0) << lastMessage();
    ASSERT_EQ(SetMcnDisplayTable(12, &md), 0) << lastMessage();
    ASSERT_EQ(GetMcnInfoTable(12, &miBack), 0);
    ASSERT_EQ(GetMcnLkCommTable(12, &lkBack), 0);
    ASSERT_EQ(GetMcnFtpCommTable(12, &ftpBack), 0);
    ASSERT_EQ(GetMcnDisplayTable(12, &mdBack), 0);
    // Compares whole records, so the read has to restore the unused bytes behind a text as well
    // and not just the text.
    EXPECT_EQ(std::memcmp(&mi, &miBack, sizeof mi), 0);
    EXPECT_EQ(std::memcmp(&lk, &lkBack, sizeof lk), 0);
    EXPECT_EQ(std::memcmp(&ftp, &ftpBack, sizeof ftp), 0);
    EXPECT_EQ(std::memcmp(&md, &mdBack, sizeof md), 0);

    ConfigTable conf = sampleConfig(), confBack{};
    // Needs the real data folder, because the store writes that path whatever the record says;
    // another path would fail the comparison.
    InstallTable inst = sampleInstall(dataFolder()), instBack{};
    ComDisplayTable cd = sampleComDisplay(), cdBack{};
    ComOptionTable opt = sampleComOption(), optBack{};
    ASSERT_EQ(SetConfigTable(&conf), 0) << lastMessage();
    ASSERT_EQ(SetInstallTable(&inst), 0) << lastMessage();
    ASSERT_EQ(SetComDisplayTable(&cd), 0) << lastMessage();
    ASSERT_EQ(SetComOptionTable(&opt), 0) << lastMessage();
    ASSERT_EQ(GetConfigTable(&confBack), 0);
    ASSERT_EQ(GetInstallTable(&instBack), 0);
    ASSERT_EQ(GetComDisplayTable(&cdBack), 0);
    ASSERT_EQ(GetComOptionTable(&optBack), 0);
    EXPECT_EQ(std::memcmp(&conf, &confBack, sizeof conf), 0);
    EXPECT_EQ(std::memcmp(&inst, &instBack, sizeof inst), 0);
    EXPECT_EQ(std::memcmp(&cd, &cdBack, sizeof cd), 0);
    EXPECT_EQ(std::memcmp(&opt, &optBack, sizeof opt), 0);
    EXPECT_EQ(GetLanguage(), 1041);

    // The three positions share a record but not a section.
    struct {
        int32_t (*set)(ComPositionTable*);
        int32_t (*get)(ComPositionTable*);
        // A different base for each table, so a value read from the wrong section is recognised:
        // with one shared section the first read would give 300 in place of 100.
        int base;
    } positions[] = {{SetComQelPositionTable, GetComQelPositionTable, 100},
                     {SetComViewerPositionTable, GetComViewerPositionTable, 200},
                     {SetComQelConfPositionTable, GetComQelConfPositionTable, 300}};
    for (auto& p : positions) {
        ComPositionTable pos = samplePosition(p.base);
        ASSERT_EQ(p.set(&pos), 0) << lastMessage();
    }
    for (auto& p : positions) {
        ComPositionTable want = samplePosition(p.base), back{};
        ASSERT_EQ(p.get(&back), 0);
        EXPECT_EQ(std::memcmp(&want, &back, sizeof want), 0) << p.base;
    }
}

TEST_F(ConfStoreTest, SectionsAndKeysAsTheFileHoldsThem) {
    McnInfoTable mi = sampleMcnInfo(7);
    ASSERT_EQ(SetMcnInfoTable(7, &mi), 0);
    // The machine number is padded to three digits but not cut: 7 becomes 007 and 1000 keeps its
    // four.
    ASSERT_EQ(SetMcnInfoTable(1000, &mi), 0);
    McnFtpCommTable ftp = sampleFtpComm(7);
    ASSERT_EQ(SetMcnFtpCommTable(7, &ftp), 0);
    using qel::profile::sectionEntries;
    auto info = sectionEntries(confFile(), "McnInfo_007");
    // Entries come in file order, so the indexes below also fix the order in which the keys are
    // written.
    ASSERT_EQ(info.size(), 3u);
    EXPECT_EQ(info[0].first, "McnName");
    EXPECT_EQ(info[0].second, get(mi.McnName));
    EXPECT_EQ(info[1], (std::pair<std::string, std::string>{"CncType", "KR64e"}));
    EXPECT_EQ(info[2], (std::pair<std::string, std::string>{"ControlPath", "2"}));
    EXPECT_EQ(sectionEntries(confFile(), "McnInfo_1000").size(), 3u);

    // The password is written last, in its stored form of 128 hex digits.
    auto entries = sectionEntries(confFile(), "McnFtpComm_007");
    ASSERT_EQ(entries.size(), 6u);
    std::vector<std::string> keys;
    for (auto& [k, v] : entries) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"Enable", "NodeName", "UserName", "LoginFolder",
                                              "FtpPortNo", "Password"}));
    // A leading space belongs to the value and has to survive the write.
    EXPECT_EQ(entries[2].second, " operator 7");
    const std::string& stored = entries[5].second;
    EXPECT_EQ(stored.size(), 128u);
    EXPECT_EQ(stored.find_first_not_of("0123456789abcdef"), std::string::npos);
    // Searches the whole file, so the plain text would be found under any other key or section
    // too.
    EXPECT_EQ(confText().find("s3cret"), std::string::npos);
}

TEST_F(ConfStoreTest, NumbersAndTextsReadFromAHandEditedFile) {
    qel::test::writeFile(confFile(),
                         "[McnLkComm_001]\n"
                         "TcpPortNo=12abc\n"
                         "TimeOut=abc\n"
                         "OnumDigits=-5\n"
                         "EthernetType=99999999999\n"
                         "Enable=-99999999999\n"
                         "[McnInfo_001]\n"
                         "McnName=" + std::string(50, 'N') + "\n"
                         "CncType=\xE6\x97\x8B\xE7\x9B\xA4\xE6\x97\x8B\xE7\x9B\xA4\n");
    McnLkCommTable lk{};
    ASSERT_EQ(GetMcnLkCommTable(1, &lk), 0);
    // The leading digits of 12abc count and the rest is ignored. A text without leading digits
    // gives 0, as TimeOut shows; its default 10 applies to a missing key.
    EXPECT_EQ(lk.TcpPortNo, 12);
    EXPECT_EQ(lk.TimeOut, 0);
    // The read does not check ranges, so a negative number comes through as stored.
    EXPECT_EQ(lk.OnumDigits, -5);
    EXPECT_EQ(lk.EthernetType, INT32_MAX);  // saturates, never wraps
    EXPECT_EQ(lk.Enable, INT32_MIN);
    McnInfoTable mi{};
    ASSERT_EQ(GetMcnInfoTable(1, &mi), 0);
    // Fifty characters are cut to the 40 that a save accepts, so a name read from such a file can
    // be stored again.
    EXPECT_EQ(get(mi.McnName), std::string(40, 'N'));
    // Four three-byte characters: a cut at 10 bytes keeps three whole ones.
    EXPECT_EQ(get(mi.CncType), "\xE6\x97\x8B\xE7\x9B\xA4\xE6\x97\x8B");
}

// An editor that ends lines with a lone CR: the CR ends the line, so what is read can be
// saved again unchanged.
TEST_F(ConfStoreTest, ALoneCrInAHandEditedFileEndsTheLine) {
    // Mixes CR LF and lone CR. The stray 5 becomes a line of its own without an equals sign and is
    // passed over, and ControlPath is found though no LF stands before it.
    qel::test::writeFile(confFile(), "[McnInfo_001]\r\nMcnName=Lathe\r5\r\nCncType=KR8\rControlPath=2\r");
    McnInfoTable mi{};
    ASSERT_EQ(GetMcnInfoTable(1, &mi), 0);
    EXPECT_EQ(get(mi.McnName), "Lathe");
    EXPECT_EQ(get(mi.CncType), "KR8");
    EXPECT_EQ(mi.ControlPath, 2);
    // A name still holding the CR would be refused here for its line break.
    EXPECT_EQ(SetMcnInfoTable(1, &mi), 0) << lastMessage();
}

TEST_F(ConfStoreTest, MachineNameOfFortyOneCharactersIsRefusedWithTheWorkedMessage) {
    McnInfoTable mi{};
    put(mi.McnName, std::string(41, 'M'));
    put(mi.CncType, "KR8eV");
    mi.ControlPath = 1;
    EXPECT_EQ(SetMcnInfoTable(1, &mi), 4);
    EXPECT_EQ(lastMessage(),
              "QelConfIO:SetMcnInfoTable McnInfo_IO WriteString [McnInfo] McnName is too long > 40");
    // The length is checked before the file is touched, so a refused first save does not even
    // create it.
    EXPECT_FALSE(qel::test::fileExists(confFile()));
    put(mi.McnName, std::string(40, 'M'));
    EXPECT_EQ(SetMcnInfoTable(1, &mi), 0);
}

// A record with one bad field in the middle writes nothing at all.
TEST_F(ConfStoreTest, RefusedRecordWritesNothing) {
    // Good records are stored first, so that a partial write would change something in the
    // snapshot taken below.
    McnLkCommTable lk0 = sampleLkComm(2);
    ComOptionTable opt0 = sampleComOption();
    InstallTable inst0 = sampleInstall("");
    ASSERT_EQ(SetMcnLkCommTable(2, &lk0), 0);
    ASSERT_EQ(SetComOptionTable(&opt0), 0);
    ASSERT_EQ(SetInstallTable(&inst0), 0);
    const std::string before = confText();

    McnLkCommTable lk = sampleLkComm(2);
    // This field is valid and differs from the stored one. If fields were checked one at a time
    // while writing, the new address could be in the file before the bad folder name is reached.
    put(lk.NodeName, "127.0.0.99");
    put(lk.DataFolderName, std::string(16, 'D'));  // full field, no NUL, over its maximum 15
    ComOptionTable optLong = sampleComOption();
    optLong.MaxFileOnePage = 42;
    put(optLong.EditorCommand, std::string(129, 'e'));
    ComOptionTable optBreak = sampleComOption();
    optBreak.MaxFileOnePage = 42;
    // Written as it stands, this text would end the ViewerCommand line and add an EditorCommand
    // line of its own.
    put(optBreak.ViewerCommand, "less\nEditorCommand=rm -rf /");
    InstallTable inst = sampleInstall("");
    put(inst.AppFolder, "/opt/other");
    put(inst.OsSp, std::string(32, 's'));
    McnInfoTable mi = sampleMcnInfo(2);
    put(mi.McnName, "name\rwith return");

    struct Case {
        std::function<int32_t()> call;
        int32_t code;
        std::string message;
    } cases[] = {
        {[&] { return SetMcnLkCommTable(2, &lk); }, 4,
         "SetMcnLkCommTable McnLkComm_IO WriteString [McnLkComm] DataFolderName is too long > 15"},
        {[&] { return SetComOptionTable(&optLong); }, 4,
         "SetComOptionTable ComOption_IO WriteString [ComOption] EditorCommand is too long > 128"},
        {[&] { return SetComOptionTable(&optBreak); }, 3,
         "SetComOptionTable ComOption_IO WriteString [ComOption] ViewerCommand has a line break"},
        {[&] { return SetInstallTable(&inst); }, 4,
         "SetInstallTable InstallTable_IO WriteString [Install] OsSp is too long > 31"},
        {[&] { return SetMcnInfoTable(2, &mi); }, 3,
         "SetMcnInfoTable McnInfo_IO WriteString [McnInfo] McnName has a line break"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(c.call(), c.code);
        EXPECT_EQ(lastMessage(), "QelConfIO:" + c.message);
        EXPECT_EQ(confText(), before);
    }
}

TEST_F(ConfStoreTest, TextLimitsAtTheirEdges) {
    ComOptionTable opt = sampleComOption();
    put(opt.ViewerCommand, std::string(128, 'v'));
    EXPECT_EQ(SetComOptionTable(&opt), 0) << lastMessage();
    put(opt.ViewerCommand, std::string(129, 'v'));
    // The refused save must leave the 128 characters of the first one in place, which the read
    // below confirms.
    EXPECT_EQ(SetComOptionTable(&opt), 4);

    ComOptionTable back;
    std::memset(&back, 0x5A, sizeof back);
    ASSERT_EQ(GetComOptionTable(&back), 0);
    EXPECT_EQ(get(back.ViewerCommand), std::string(128, 'v'));
    // The NULs reach one past the maximum; the rest of the wide field is not touched.
    EXPECT_EQ(back.ViewerCommand[128], '\0');
    // A maximum of 128 means that bytes 0 to 128 are written: the text, then NULs. Byte 129 still
    // holds the fill value, so callers must not expect the whole field to be cleared.
    EXPECT_EQ(back.ViewerCommand[129], 0x5A);
    EXPECT_EQ(back.SpecifyEditor, 1);
}

TEST_F(ConfStoreTest, FullWidthFieldsKeepTheirNeighbours) {
    // The guard bytes follow the record directly, so a read that writes past the end of the record
    // would change them.
    struct Guarded {
        ComPositionTable pos;
        char after[8];
    } g;
    ComPositionTable full{};
    // Twelve characters fill a field completely and leave no room for a NUL. A different digit in
    // each field shows which neighbour a wrong copy came from.
    put(full.Top, "111111111111");
    put(full.Left, "222222222222");
    put(full.Width, "333333333333");
    put(full.Height, "444444444444");
    ASSERT_EQ(SetComQelPositionTable(&full), 0) << lastMessage();
    // The newline right after the twelfth 4 proves that the write stops at the end of the field
    // although it finds no NUL there.
    EXPECT_NE(confText().find("Height=444444444444\n"), std::string::npos);
    std::memset(&g, 0x5A, sizeof g);
    ASSERT_EQ(GetComQelPositionTable(&g.pos), 0);
    EXPECT_EQ(std::memcmp(&g.pos, &full, sizeof full), 0);
    EXPECT_EQ(std::string(g.after, 8), std::string(8, 0x5A));

    // A longer value in the file is cut to the field, still without touching what follows.
    qel::test::writeFile(confFile(), "[ComQelPosition]\nTop=1234567890123456\n");
    std::memset(&g, 0x5A, sizeof g);
    ASSERT_EQ(GetComQelPositionTable(&g.pos), 0);
    // Built with an explicit length: all 12 bytes are used, 3456 is cut off, and no NUL ends the
    // text.
    EXPECT_EQ(std::string(g.pos.Top, 12), "123456789012");
    EXPECT_EQ(get(g.pos.Left), "0");

    McnDisplayTable md = sampleMcnDisplay(4), mdBack;
    ASSERT_EQ(SetMcnDisplayTable(4, &md), 0);
    std::memset(&mdBack, 0x5A, sizeof mdBack);
    ASSERT_EQ(GetMcnDisplayTable(4, &mdBack), 0);
    EXPECT_EQ(std::string(mdBack.ProgramIconExtension, 8), "ABCDEFGH");
    EXPECT_EQ(mdBack.StartupDisplayDevice, 3);

    ComDisplayTable cd = sampleComDisplay(), cdBack;
    ASSERT_EQ(SetComDisplayTable(&cd), 0);
    std::memset(&cdBack, 0x5A, sizeof cdBack);
    ASSERT_EQ(GetComDisplayTable(&cdBack), 0);
    EXPECT_EQ(std::string(cdBack.SepBarLeft, 12), "123456789012");
    EXPECT_EQ(get(cdBack.FileSepBarTop), "-4200");
}

TEST_F(ConfStoreTest, PortNumbersRoundTrip) {
    // 1 and 65535 are the ends of the range of TCP ports. 65535 also shows that the number does
    // not pass through a signed 16-bit value, where it would turn into -1.
    for (int32_t port : {1, 21, 8193, 65535}) {
        McnLkCommTable lk = sampleLkComm(5), lkBack{};
        McnFtpCommTable ftp = sampleFtpComm(5), ftpBack{};
        lk.TcpPortNo = port;
        ftp.FtpPortNo = port;
        ASSERT_EQ(SetMcnLkCommTable(5, &lk), 0);
        ASSERT_EQ(SetMcnFtpCommTable(5, &ftp), 0);
        ASSERT_EQ(GetMcnLkCommTable(5, &lkBack), 0);
        ASSERT_EQ(GetMcnFtpCommTable(5, &ftpBack), 0);
        EXPECT_EQ(lkBack.TcpPortNo, port);
        EXPECT_EQ(ftpBack.FtpPortNo, port);
    }
}

TEST_F(ConfStoreTest, MachineNumberBelowOneIsRefused) {
    McnInfoTable mi = sampleMcnInfo(1);
    EXPECT_EQ(SetMcnInfoTable(0, &mi), 3);
    EXPECT_EQ(lastMessage(), "QelConfIO:SetMcnInfoTable McnNo < 1");
    // Both arguments are bad here, and the message shows that the null record is reported before
    // the machine number.
    EXPECT_EQ(GetMcnFtpCommTable(-1, nullptr), 3);
    EXPECT_EQ(lastMessage(), "QelConfIO:GetMcnFtpCommTable pConf is NULL");
    EXPECT_FALSE(qel::test::fileExists(confFile()));
}

TEST_F(ConfStoreTest, InstallTableAlwaysCarriesTheComputedFolder) {
    InstallTable inst = sampleInstall("/somewhere/else");
    ASSERT_EQ(SetInstallTable(&inst), 0) << lastMessage();
    // The save writes the computed folder back into the caller's record as well, so the record
    // changes under the caller.
    EXPECT_EQ(get(inst.CommonDataFolder), dataFolder());
    // The ? is the fallback for a missing key, which keeps that case apart from a wrong path.
    EXPECT_EQ(qel::profile::readString(confFile(), "Install", "CommonDataFolder", "?"), dataFolder());
    // The file's value is never read.
    qel::test::writeFile(confFile(), "[Install]\nCommonDataFolder=/tmp/elsewhere\nLanguage=1033\n");
    InstallTable back{};
    ASSERT_EQ(GetInstallTable(&back), 0);
    EXPECT_EQ(get(back.CommonDataFolder), dataFolder());
    // Proves that the edited file was read at all, so the folder above was really passed over.
    EXPECT_EQ(GetLanguage(), 1033);
}

TEST_F(ConfStoreTest, CreateInstallerInfoCompletesTheInstallSection) {
    qel::test::writeFile(confFile(), "[Install]\nLanguage=1041\nOsName=Debian\n");
    // Keys already in the section keep their values, and the missing ones are added with their
    // defaults.
    ASSERT_EQ(CreateInstallerInfo(), 0) << lastMessage();
    auto entries = qel::profile::sectionEntries(confFile(), "Install");
    // Counted before the entries go into the map, which would hide a key written twice.
    ASSERT_EQ(entries.size(), 12u);
    std::map<std::string, std::string> values(entries.begin(), entries.end());
    EXPECT_EQ(values["Language"], "1041");
    EXPECT_EQ(values["OsName"], "Debian");
    EXPECT_EQ(values["ConfVersion"], "1.0");
    EXPECT_EQ(values["AppFolder"], "%s");
    EXPECT_EQ(values["UpdateCount"], "0");
    EXPECT_EQ(values["CommonDataFolder"], dataFolder());
}

TEST_F(ConfStoreTest, ConfigTable) {
    // Zero machines is refused before any write. The 300 further down shows that 255 is the
    // default and not a limit.
    ConfigTable conf{0};
    EXPECT_EQ(SetConfigTable(&conf), 3);
    EXPECT_EQ(lastMessage(), "QelConfIO:SetConfigTable Invalid MaxConfMcn");
    EXPECT_FALSE(qel::test::fileExists(confFile()));
    conf.MaxConfMcn = 300;
    ASSERT_EQ(SetConfigTable(&conf), 0);
    int32_t max = 0;
    ASSERT_EQ(GetMaxMcnNum(&max), 0);
    EXPECT_EQ(max, 300);
    EXPECT_EQ(GetMaxMcnNum(nullptr), 3);
    EXPECT_EQ(lastMessage(), "QelConfIO:GetMaxMcnNum MaxMcnNum = NULL");
}

TEST_F(ConfStoreTest, VersionExports) {
    // Twenty characters fit the version export but not the install table, whose field keeps 15:
    // that read gives 1.2.3.4.5.6.7.8.
    const std::string twenty = "1.2.3.4.5.6.7.8.9.10";
    ASSERT_EQ(SetConfVersion(twenty.c_str()), 0) << lastMessage();
    char version[QELCONF_VERSION_SIZE];
    ASSERT_EQ(GetConfVersion(version), 0);
    EXPECT_EQ(std::string(version), twenty);
    InstallTable inst{};
    ASSERT_EQ(GetInstallTable(&inst), 0);
    EXPECT_EQ(get(inst.ConfVersion), twenty.substr(0, 15));

    const std::string max(31, '9');
    EXPECT_EQ(SetConfVersion(max.c_str()), 0);
    // With 32 characters the text and its NUL would need 33 bytes, one more than the caller's
    // buffer.
    EXPECT_EQ(SetConfVersion((max + "9").c_str()), 4);
    EXPECT_EQ(lastMessage(), "QelConfIO:SetConfVersion [Install] ConfVersion is too long > 31");
    // Written as it stands, the text after the line break would read as a section header.
    EXPECT_EQ(SetConfVersion("2.0\n[Config]"), 3);
    EXPECT_EQ(lastMessage(), "QelConfIO:SetConfVersion [Install] ConfVersion has a line break");
    EXPECT_EQ(SetConfVersion(nullptr), 3);
    EXPECT_EQ(lastMessage(), "QelConfIO:SetConfVersion Version is NULL");
    // None of the three refused calls changed the stored 31 nines.
    ASSERT_EQ(GetConfVersion(version), 0);
    EXPECT_EQ(std::string(version), max);

    // A longer hand-edited value is cut to the caller's 32 bytes.
    qel::test::writeFile(confFile(), "[Install]\nConfVersion=" + std::string(40, '7') + "\n");
    // A fill without NULs, so the terminator in byte 31 has to come from the read.
    std::memset(version, 'x', sizeof version);
    ASSERT_EQ(GetConfVersion(version), 0);
    EXPECT_EQ(std::string(version), std::string(31, '7'));
}

// A settings store that cannot be read is no missing one: the start fails and says why,
// rather than scrambling passwords with the built-in key text in place of the store's.
TEST_F(ConfStoreTest, AnUnreadableSettingsStoreStopsTheStart) {
    // The fixture has already started the library, and the settings store is looked at on a start,
    // so it has to be stopped first.
    Terminate();
    const std::string store = appData() + "/Varda/registry.ini";
    qel::test::makeDirs(store);  // a folder in its place: even root cannot read it as a file
    EXPECT_EQ(Initialize(), 6);
    EXPECT_NE(lastMessage().find(store), std::string::npos) << lastMessage();
    ::rmdir(store.c_str());
    // With the folder gone the store is simply missing, which is no error, and the failed start
    // does not stand in the way of a new one.
    EXPECT_EQ(Initialize(), 0) << lastMessage();
}

TEST_F(ConfStoreTest, OtherFtpDefaultsFromTheSettingsStore) {
    Terminate();
    qel::test::makeDirs(appData() + "/Varda");
    qel::test::writeFile(appData() + "/Varda/registry.ini",
                         "[Software\\Varda\\QelConfIO]\n"
                         "FtpDefaultUserName=anonymous\n"
                         "FtpDefaultPassword=guest\n"
                         "PasswordKeyText=Another key\n");
    ASSERT_EQ(Initialize(), 0);
    McnFtpCommTable ftp{};
    // Machine 1 has no section yet, so user name and password come from the store's defaults
    // instead of the built-in ones.
    ASSERT_EQ(GetMcnFtpCommTable(1, &ftp), 0) << lastMessage();
    EXPECT_EQ(get(ftp.UserName), "anonymous");
    EXPECT_EQ(get(ftp.Password), "guest");
    McnFtpCommTable mine = sampleFtpComm(1), back{};
    ASSERT_EQ(SetMcnFtpCommTable(1, &mine), 0);
    ASSERT_EQ(GetMcnFtpCommTable(1, &back), 0);
    // The password went to the file and back under the other key text, so both directions use the
    // same one.
    EXPECT_EQ(get(back.Password), get(mine.Password));
}
