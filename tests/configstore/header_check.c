/* The public header is plain C as well: this file only has to compile. */
#include "QelConfIO.h"

int qelconfio_header_is_c(void) {
    McnFtpCommTable ftp = {0};
    return (int)sizeof ftp + (int)offsetof(ComOptionTable, FtpTransferType);
}
