/*
 * Adapts the communication library object to the service calls declared for other modules. Most
 * calls go straight through with their result unchanged; the directory lookups fetch into a local
 * object first and fill the caller's entry only on success.
 */
#include "comm/qelcommservices.h"

namespace qel::comm {

bool QelCommServices::SysInfo(int32_t mcnNo, int32_t pathNo, foundation::SYSINFO& info) {
    return comm_.QelComm_SysInfo(mcnNo, pathNo, info);
}

bool QelCommServices::ReadOption(int32_t mcnNo, int32_t pathNo, int32_t paramNo, int32_t bitNo,
                                 const std::string& label, bool& value) {
    return comm_.QelComm_ReadOption(mcnNo, pathNo, paramNo, bitNo, label, value);
}

bool QelCommServices::ReadParameterBitByte(int32_t mcnNo, int32_t pathNo, int16_t paramNo, int16_t axis,
                                           std::vector<uint8_t>& buffer) {
    return comm_.QelComm_ReadParameter_BitByte(mcnNo, pathNo, paramNo, axis, buffer);
}

int32_t QelCommServices::EnumDrive(int32_t mcnNo, std::vector<std::string>& drives) {
    return comm_.QelComm_EnumDrive(mcnNo, drives);
}

// Reduces the library's answer to 1 or 0: any nonzero value, negative ones included, becomes 1.
int16_t QelCommServices::McdInsertInfo(int32_t mcnNo, int32_t pathNo) {
    return comm_.QelComm_McdInsertInfo(mcnNo, pathNo) != 0 ? 1 : 0;
}

// Hands out the session state's own table by reference, so later changes to that table show
// through it.
const std::vector<foundation::McdFileInfo>& QelCommServices::gMcdFileTable() const {
    return comm_.state().gMcdFileTable;
}

int32_t QelCommServices::GetProgDirEntryA(int32_t mcnNo, int32_t pathNo, int32_t detail, int32_t progNo,
                                          foundation::ProgDirEntry& entry) {
    clsDirA found;
    const int32_t rc = comm_.QelCommLib_GetProgDirEntryA(mcnNo, pathNo, detail, progNo, found);
    // Only a positive result fills the entry; on zero or a negative code the caller's values stay
    // as they were, so rc must be checked first.
    if (rc > 0) {
        entry.comment = found.sComment;
        entry.length = found.lLength;
        entry.year = found.MdateYear;
        entry.month = found.MdateMonth;
        entry.day = found.MdateDay;
        entry.hour = found.MdateHour;
        entry.minute = found.MdateMinute;
    }
    return rc;
}

int16_t QelCommServices::GetFileInfoB(int32_t mcnNo, int32_t pathNo, int32_t sizeKind, int32_t listType,
                                      bool findFolder, const std::string& cncPath, foundation::clsDirB& entry) {
    std::optional<foundation::clsDirB> found;
    const int16_t rc = comm_.QelComm_GetFileInfoB(mcnNo, pathNo, sizeKind, listType, findFolder, cncPath, found);
    // Both conditions are needed, since found can be empty and must not be dereferenced then.
    // Otherwise entry is left untouched and rc alone tells the outcome.
    if (rc == 1 && found) entry = *found;
    return rc;
}

}  // namespace qel::comm
