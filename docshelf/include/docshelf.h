/* Docshelf: writes the sorted listing of a folder into a list file, one record a line.
 *
 * Record fields, separated by ",", each present when its bit of the field mask is set:
 *   name (always; in double quotes, quotes doubled, when it holds ",", a quote or blanks
 *   at either end), 1 extension (quoted the same way), 2 the number 0, 4 size in bytes,
 *   8 local date "YYYY/MM/DD" and time "HH:MM:SS", 16 attribute letters ("D" folder,
 *   "R" read-only, "H" hidden), 256 an empty text. Lines end in CR LF.
 *
 * Selection: the last part of the pattern matches names with "*" and "?" (ASCII case
 * ignored; "*.*" also matches names without a dot). Folders ("." and ".." included) only
 * with attribute bit 16, hidden entries (a leading ".") only with bit 2; names holding CR
 * or LF are never listed.
 *
 * Sorting: key 0 name, 1 extension, 2 the record's number (0 for all, so name order),
 * 4 size, 8 date; "." and ".." first, then the folders, names compared ignoring case and
 * breaking ties; option bit 4 sorts in descending order.
 *
 * The list file is written beside itself (mode 0600) and renamed into place.
 */
#ifndef DOCSHELF_H
#define DOCSHELF_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define DOCSHELF_API __attribute__((visibility("default")))
#else
#define DOCSHELF_API
#endif

/* Negative results of Docshelf_GetDirectoryList. */
enum {
    DOCSHELF_E_IDS = -1,       /* 0x10070001 */
    DOCSHELF_E_MEMORY = -2,    /* 0x10070002 */
    DOCSHELF_E_OPEN = -3,      /* 0x10070003: the folder cannot be listed */
    DOCSHELF_E_ACCESS = -4,    /* 0x10070004: the list file cannot be written */
    DOCSHELF_E_SORT = -5       /* 0x10070005: unknown sort key */
};

/* The number of records written, or a negative error. */
DOCSHELF_API int32_t Docshelf_GetDirectoryList(const char* pattern, int32_t attributes, int32_t fieldMask,
                                               int32_t sortKey, int32_t sortOptions, const char* listFile);

/* The system error code of a negative result (0x1007FFFF for an unknown one). */
DOCSHELF_API int32_t Docshelf_GetSystemError(int32_t result);

#ifdef __cplusplus
}
#endif

#endif
