#pragma once
// The table routines: each moves one whole record according to its IOMode
// (1 define the field attributes, 2 read the record, 3 write it). A failure is raised as
// ErrInfo with the routine's name in front; ComDisplay_IO alone keeps its failure as the
// last error and returns the code.
#include "QelConfIO.h"

#include <cstdint>

namespace qel::confstore {

enum IoMode : int32_t { kDefine = 1, kRead = 2, kWrite = 3 };

void McnInfo_IO(int32_t McnNo, int32_t IOMode, McnInfoTable* pConf);
void McnLkComm_IO(int32_t McnNo, int32_t IOMode, McnLkCommTable* pConf);
void McnFtpComm_IO(int32_t McnNo, int32_t IOMode, McnFtpCommTable* pConf);
void McnDisplay_IO(int32_t McnNo, int32_t IOMode, McnDisplayTable* pConf);

void InstallTable_IO(int32_t IOMode, InstallTable* pConf);
void GetCncType_IO(int32_t IOMode, void* pConf);
void ConfigTable_IO(int32_t IOMode, ConfigTable* pConf);
int32_t ComDisplay_IO(int32_t IOMode, ComDisplayTable* pConf);
void ComQelPosition_IO(int32_t IOMode, ComPositionTable* pConf);
void ComViewerPosition_IO(int32_t IOMode, ComPositionTable* pConf);
void ComQelConfPositionTable_IO(int32_t IOMode, ComPositionTable* pConf);
void ComOption_IO(int32_t IOMode, ComOptionTable* pConf);

// Attributes of the CNC type section, used directly by the exports.
const struct CDataAttr* CncTypeCountsAttr();
const struct CDataAttr* CncTypeEntryAttr();
// Attribute of ConfVersion, used by the version exports.
const struct CDataAttr* ConfVersionAttr();

}  // namespace qel::confstore
