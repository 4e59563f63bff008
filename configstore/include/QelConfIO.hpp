#pragma once
// C++ additions to the configuration store's C interface.
#include "QelConfIO.h"

#include <cstdint>
#include <string>

namespace qel::confio {

// One row of the CNC type table.
struct CncTypeInfo {
    std::string DispName;
    std::string RegistName;
    std::string CncType;
};

// GetCncTypeInfo with the parts as strings, so no part is cut by a caller's buffer.
// Same codes and messages (under the name "GetCncTypeInfo") as the C function; on failure
// info is left as it was.
QELCONFIO_API int32_t GetCncTypeInfo(int32_t CncTypeNo, CncTypeInfo& info);

}  // namespace qel::confio
