#pragma once
// The component version list: which files of the suite and of its outside libraries this
// PC has, in which version; kept in gVersionList and written to Setting/Version.txt.
#include <string>
#include <vector>

namespace qel::conftool {

struct ConfContext;
class FileUtil;

// The file names of the component table, in its order (15 rows).
const std::vector<std::string>& comMain_ComponentNames();

// Fills gVersionList (header and one line per component) and writes Version.txt (UTF-8,
// CR LF, through a temporary file renamed into place). Failures are reported and logged
// under "CreateVersionList"; the list in memory stays complete.
void comMain_CreateVersionList(ConfContext& ctx);

// The component line of a file: "name Ver.a.b.c.d (path)", "name (path)" or
// "name is not found".
bool comMain_CheckDllAndGetVersion(ConfContext& ctx, FileUtil& util, const std::string& fileName,
                                   std::string& line);

}  // namespace qel::conftool
