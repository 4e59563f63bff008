/* The public header compiles as C on its own. */
#include "QelComm.h"

int qelcomm_header_check(void);

int qelcomm_header_check(void) {
    CncConnInfo conn = {"127.0.0.1", 8193, 10, 1};
    return (int)(sizeof(CommErrInfo) + sizeof(LangInitInfo) + sizeof(TransSizeInfo) +
                 sizeof(RetryInfo) + sizeof(UploadRetryInfo) + sizeof conn);
}
