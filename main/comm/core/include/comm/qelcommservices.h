/*
 * Carries the foundation's CNC requests over to a QelCommLib, so that code written against
 * CncCommServices can ask for system data, options, drives, card state and directory entries. The
 * transfer dialog and the CNC data dialog each keep one as a member.
 */
#pragma once
// The CNC communication the foundation's common routines reach, over the matching wrappers.
#include "comm/commlib.h"

#include "foundation/ncservices.h"

namespace qel::comm {

class QelCommServices : public foundation::CncCommServices {
public:
    // Only a reference is kept, so the QelCommLib has to outlive this object.
    explicit QelCommServices(QelCommLib& comm) : comm_(comm) {}

    bool SysInfo(int32_t mcnNo, int32_t pathNo, foundation::SYSINFO& info) override;
    bool ReadOption(int32_t mcnNo, int32_t pathNo, int32_t paramNo, int32_t bitNo, const std::string& label,
                    bool& value) override;
    bool ReadParameterBitByte(int32_t mcnNo, int32_t pathNo, int16_t paramNo, int16_t axis,
                              std::vector<uint8_t>& buffer) override;
    int32_t EnumDrive(int32_t mcnNo, std::vector<std::string>& drives) override;
    int16_t McdInsertInfo(int32_t mcnNo, int32_t pathNo) override;
    const std::vector<foundation::McdFileInfo>& gMcdFileTable() const override;
    int32_t GetProgDirEntryA(int32_t mcnNo, int32_t pathNo, int32_t detail, int32_t progNo,
                             foundation::ProgDirEntry& entry) override;
    int16_t GetFileInfoB(int32_t mcnNo, int32_t pathNo, int32_t sizeKind, int32_t listType, bool findFolder,
                         const std::string& cncPath, foundation::clsDirB& entry) override;
    // Asks the wrapper afresh at each call; no copy is held here that could go stale.
    bool linkLost() const override { return comm_.linkLost(); }

private:
    QelCommLib& comm_;
};

}  // namespace qel::comm
