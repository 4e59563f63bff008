#pragma once
// The CNC-side folder source: the drives, folders and files of one control path of a CNC
// with folder memory, as name lists for the trees and as listing events for the lists. It
// keeps nothing between calls; every call asks the CNC again through the communication
// wrappers, which report their own failures.
#include "trees/observers.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qel::comm {
class QelCommLib;
}
namespace qel::foundation {
struct NcProgEnv;
}

namespace qel::trees {

// What a source tells its owners; every argument by reference.
class clsSxEvents {
public:
    virtual ~clsSxEvents() = default;
    virtual void BeginEnumFiles(int32_t& FileCnt) {}
    // Declared for the sinks; never raised.
    virtual void EnumFile(int32_t& DirType, std::string& szFileName, std::string& szSize, int32_t& Attr,
                          std::string& szComment, std::string& szDate) {}
    virtual void EndEnumFile(bool& Enumerse) {}
    virtual void SetCurrentDirectories(std::vector<std::string>& szGetDir) {}
    virtual void EnumFile2(int32_t& DirType, std::string& szFileName, std::string& szSize, int32_t& Attr,
                           std::string& szComment, std::string& szDate, std::string& szSelect) {}
    virtual void EnumDrive(std::string& szDriveName) {}
};

class clsSx {
public:
    // Attribute bits of the listings: folders, files and the third kind of the PC text file.
    static constexpr int32_t kAttrFolder = 16;
    static constexpr int32_t kAttrFile = 1;
    static constexpr int32_t kAttrThird = 2;
    // The path number under which SearchFile records the folder it was asked for.
    static constexpr int32_t kTargetPathNo = 99;

    // env gives the session's values (data folder, open machine, memory-card mode) and the
    // CNC calls of the extended-memory test.
    clsSx(comm::QelCommLib& comm, foundation::NcProgEnv& env);

    void addObserver(clsSxEvents* observer) { observers_.add(observer); }
    void removeObserver(clsSxEvents* observer) { observers_.remove(observer); }

    int32_t McnNo() const { return mcnNo_; }
    void McnNo(int32_t value) { mcnNo_ = value; }
    int32_t HeadNo() const { return headNo_; }
    void HeadNo(int32_t value) { headNo_ = value; }
    const std::string& IniFilePath() const { return iniFilePath_; }
    void IniFilePath(const std::string& value) { iniFilePath_ = value; }
    const std::string& ForeFolder() const { return foreFolder_; }
    void ForeFolder(const std::string& value) { foreFolder_ = value; }

    // The folders the PC text file lists for strPath, then the event with them.
    int32_t SetCurrentDirectories(const std::string& strPath, std::vector<std::string>& szGetDir);
    // The CNC folder's subfolders, then the event with them.
    int32_t SetCurrentDirectories2(const std::string& strPath, std::vector<std::string>& szGetDir);
    // The drive and area names, then the event with them.
    int32_t SetDrives(std::vector<std::string>& szGetDir);
    // EnumDrive; true when the drives were read.
    bool SetCurrentDrives();

    // The names of the PC text file that stands for the CNC folder, after the CNC answered
    // for it. Output arrays grow by one element per stored name; with none stored they stay
    // as they were. Each returns the number stored.
    int32_t SearchFile(const std::string& strPathName, std::vector<std::string>& pstrGetFile, int32_t pathNo,
                       int32_t enumAttr);
    int32_t SearchFile2(const std::string& strPathName, std::vector<std::string>& pstrGetFile, int32_t enumAttr);
    // The data folder (when the machine has one), "CNC_MEM", and the memory card as its area.
    int32_t SearchDrive(std::vector<std::string>& pstrGetFile);

    // A folder's entries as events: BeginEnumFiles, EnumFile2 per entry, EndEnumFile. The
    // events tell an empty folder from a failed listing by nothing; the result does: true
    // when the folder was read, an empty one too.
    bool EnumFile2(const std::string& strPath, int32_t sizeKind, int32_t lDirType, int32_t enumAttr);
    // The names SearchDrive gives, as events; true when the drives were read.
    bool EnumDrive();
    // The CNC's foreground and background folders, memory-card paths as their area. Non-zero
    // when they were read.
    int16_t ReadCurrDir(int32_t lDirType, std::string& szForeDir, std::string& szBackDir);

    // "M" + machine in three digits + "_P" + path in two: the key of both INI sections.
    static std::string IniKey(int32_t mcnNo, int32_t pathNo);
    // A folder path in its stored form: "//" + the path + "/" ("/" alone stays "/").
    static std::string StoredFolderPath(const std::string& path);
    // The attribute bit of a PC text file kind ("00", "01", "11"), 0 for any other.
    static int32_t TextKindAttribute(const std::string& kind);
    // The names of a PC text file's lines whose kind meets enumAttr, in file order, up to
    // the end or the first empty line.
    static std::vector<std::string> ReadPcDirFile(const std::string& file, int32_t enumAttr);

private:
    void raiseDirectories(std::vector<std::string>& names);
    // SearchDrive's names appended to names; false when the drives cannot be read.
    bool readDrives(std::vector<std::string>& names);
    // BeginEnumFiles(0) and EndEnumFile(false).
    void raiseNoListing();

    comm::QelCommLib& comm_;
    foundation::NcProgEnv& env_;
    ObserverList<clsSxEvents> observers_;
    int32_t mcnNo_ = 0;
    int32_t headNo_ = 0;
    std::string iniFilePath_;
    std::string foreFolder_;
};

}  // namespace qel::trees
