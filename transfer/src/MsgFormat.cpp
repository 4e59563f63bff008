/*
 * Turns a message number and its values into finished text, picking between the text the reader
 * supplies and the compiled-in English table. MessageText drives the rest: it finds the built-in
 * text by binary search, reduces both texts to a signature of their conversions, and formats the
 * reader's text only when the two signatures are equal. The table is therefore both the fallback
 * wording and the contract for how many values a number takes, of which kind and in which order.
 * Formatting is a plain character scan, so no printf function ever sees a text. Nothing here keeps
 * state between calls.
 */
#include "MsgFormat.h"

#include "LangMsgReader.h"

#include <algorithm>

namespace qelcomm {
namespace {

// The English texts; QelComm.dll_1033.ini holds the same keys and wording.
constexpr BuiltinMessage kBuiltin[] = {
    {1, "Specific function which must be executed beforehand has not been executed. Otherwise that function is not available."},
    {2, "Check and correct the data block length or number of data"},
    {3, "Check and correct the data number"},
    {4, "Check and correct the data attribute"},
    {5, "Check and correct the data"},
    {6, "There is no corresponding CNC option"},
    {7, "Edit operation is prohibited"},
    {8, "CNC memory is overflowed"},
    {9, "CNC parameter is set incorrectly"},
    {10, "The buffer is empty or full. Wait until completion of CNC processing, or retry."},
    {11, "A path number (%d) is incorrect"},
    {12, "The CNC mode is incorrect. Correct the CNC mode."},
    {13, "The execution at the CNC is rejected. Check the condition of execution."},
    {14, "Some errors occur at the data server"},
    {15, "The function cannot be executed due to an alarm in CNC. Remove the cause of alarm."},
    {16, "CNC status is stop or emergency"},
    {17, "Data is protected by the CNC data protection function"},
    {20, "Normal termination"},
    {21, "Wait until the completion of CNC processing, or retry"},
    {22, "Call the termination function"},
    {23, "The drivers required for execution are not installed"},
    {24, "A hardware error occurred"},
    {25, "A system error of CNC system occurred"},
    {26, "An unanticipated error occurred"},
    {27, "The CNC/PMC version does not match that of the library. Replace the library or the CNC/PMC control software."},
    {28, "Get the library handle number"},
    {29, "Investigate the serial line or I/F board of Quessa"},
    {30, "A system error (2) of CNC system occurred"},
    {31, "A bus error of CNC system occurred"},
    {35, "There is no library for the CNC series of the specified node (%s, %d, %d)"},
    {36, "Investigate CNC power supply, Ethernet cable and I/F board (%s, %d, %d)"},
    {37, "Data from Ethernet Board is incorrect (%s, %d, %d)"},
    {100, "(Err.%d.%d.%d.%d.%d.%d)"},
    {101, "(Err.%d.%d.%d.%d)"},
    {110, "This application is not customized for the program number 8 digits"},
    {111, "dwnstart3 function has not been executed"},
    {112, "upstart3 function has not been executed"},
    {113, "dwnstart4 function has not been executed"},
    {114, "upstart4 function has not been executed"},
    {120, "The number of readout (%d) is wrong"},
    {121, "The size of character string is zero or negative"},
    {122, "The size of character string is less than 256"},
    {123, "Data size (%d) is wrong"},
    {130, "The start number of program (%d) is wrong"},
    {131, "Subfolder specified by data (req_num=%d) does not exist"},
    {132, "Parameter number (%d) is wrong"},
    {133, "Request number (%d) is wrong, or binary programs exist"},
    {134, "The start data number (%d) or the number of the deleting data (%d) is wrong"},
    {140, "Data type (%d) is wrong"},
    {141, "Data type (%d) or data size (%d) is wrong"},
    {142, "Axis number (%d) is wrong"},
    {151, "A character which is unavailable for CNC data is detected (%s)"},
    {152, "When TV check is effective, a block which includes odd number of characters (including 'LF' at the end of the block) is detected (%s)"},
    {153, "The registered program count is full"},
    {154, "The same program number has already been registered"},
    {155, "The same program number is selected"},
    {156, "Program number (%d, %d) is wrong"},
    {157, "Program is not found within the specified range (%d, %d)"},
    {158, "Memory is broken"},
    {159, "Program (%d) is not found"},
    {160, "There is no corresponding CNC option (%d)"},
    {180, "CNC memory shorts for the registration"},
    {190, "Set 'parameter write enable' state by setting screen"},
    {200, "Retry because the buffer is full"},
    {201, "Retry because the buffer is empty"},
    {220, "This function can be used only in EDIT/MEM mode"},
    {230, "The execution at the CNC is rejected. Check the condition of execution. (%d)"},
    {270, "Data is protected by the CNC data protection function (%d)"},
    {271, "Data is protected by the CNC data protection function (%d, %d)"},
    {272, "Specified program number (%d) cannot be deleted because the data is protected"},
    {273, "Specified parameter (%d) cannot be read because the data is protected"},
    {360, "Binary programs may exist"},
    {380, "Allocation of handle number is failed (%s, %d, %d)"},
    {1150, "The format of file/folder name is wrong (%s)"},
    {1151, "Specified file/folder name cannot be found (%s)"},
    {1152, "Specified file/folder is selected, or the folder is not vacant (%s)"},
    {1153, "The format of file name is wrong (%s)"},
    {1154, "Specified file name cannot be found (%s)"},
    {1155, "The format of folder name is wrong (%s)"},
    {1156, "Specified folder name cannot be found (%s)"},
    {1157, "The file/folder name is wrong (%s)"},
    {1158, "The folder name is wrong (%s)"},
    {1159, "The specified drive name does not exist.(%s)"},
    {1160, "Program is not found within the specified range"},
    {1161, "upstart4 function has been executed"},
    {1162, "The same file/folder name has already been registered(%s)"},
    {1163, "Specified file/folder is selected"},
    {1164, "The format of file/folder name is wrong (%s,%s)"},
    {1165, "Liberation from HANDLE failure(%d)"},
    {1166, "There is no data to read"},
    {1167, "CNC required to stop downloading"},
    {1168, "upstart3 function has been executed"},
    {1169, "cnc_dwnstart3 function has been executed"},
    {1170, "A magazine number is incorrect"},
    {1171, "A pot number is incorrect"},
    {1999, "Return status (%d) is unknown"},
    {2000, "Unknown exception error. Check the arguments."},
    {2001, "Check whether the arguments are NULL"},
    {2002, "The max path number (%d) is wrong."},
    {2003, "A file/folder name is too long.(%s)"},
    {2004, "Writing in the specified file failed (%s)"},
    {2005, "The lock of exclusive control failed"},
    {2006, "Memory allocation failed"},
    {2007, "Identifier ID is not found"},
    {2008, "The execution of the asynchronous process failed"},
    {2009, "The restart of the asynchronous process failed"},
    {2010, "The time-out period of the end waiting of the asynchronous process has passed"},
    {2011, "The end waiting of the asynchronous process failed"},
    {2012, "It is a protocol of the uncorrespondence"},
    {2013, "The value of argument is wrong"},
    {2014, "The CNC sent more data than its memory can hold"},
    {2015, "The card file written in part could not be deleted (%s)"},
    {2016, "The entry leads out of the folder being transferred or into a folder already transferred (%s)"},
    {2100, "There is no unused identifier ID"},
    {2101, "Invalid identifier ID was specified"},
    {2102, "The asynchronous process was canceled"},
    {2103, "The file of the same name as the folder exists (%s)"},
    {2104, "The folder of the same name as the file exists (%s)"},
    {2105, "There was the file or folder which cannot be uploaded"},
    {2106, "There was the file or folder which cannot be downloaded"},
    {2107, "The asynchronous process corresponding to identifier ID is not found"},
    {2108, "The asynchronous process has already ended"},
    {2109, "Error information cannot be acquired though the error occurred by the asynchronous process"},
    {2110, "The asynchronous process is executing"},
    {2111, "The file is not overwritten (%s)"},
    {2112, "The access code was refused by the CNC."},
    {2113, "(Check the access code set for this machine.)"},
};

}  // namespace

// The span is a view of the constant table, not a copy, so it stays valid for the whole run of the
// program.
std::span<const BuiltinMessage> BuiltinMessages() { return kBuiltin; }

// Binary search, so the table must stay in ascending order: a new message has to go in at its
// numeric place, or lookups near it can miss. With a duplicate number only the first entry would
// be found.
const char* BuiltinText(uint16_t number) {
    auto it = std::lower_bound(std::begin(kBuiltin), std::end(kBuiltin), number,
                               [](const BuiltinMessage& m, uint16_t n) { return m.number < n; });
    // lower_bound gives the first entry not below the number, which need not be a match: 18 lands
    // on the entry for 20, and the equality test turns that into nullptr. A number above the last
    // entry gives the end iterator, so that test must come first.
    return (it != std::end(kBuiltin) && it->number == number) ? it->text : nullptr;
}

// Reduces a text to the signature MessageText compares: text 35, with "(%s, %d, %d)", gives "sdd".
// An empty string and nullopt mean different things: the first is a usable text that takes no
// values, the second a text that must not be formatted. "%5d" gives nullopt because the character
// after '%' is '5'.
std::optional<std::string> Conversions(std::string_view text) {
    std::string convs;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') continue;
        // A '%' in last place has no partner, and this test keeps the read below within the text.
        if (i + 1 >= text.size()) return std::nullopt;
        // Stepping over the second character makes "%%d" a literal percent sign followed by a
        // plain "d"; without the step, the second '%' would be taken as the start of "%d".
        char c = text[++i];
        if (c == 'd' || c == 's')
            convs += c;
        else if (c != '%')
            return std::nullopt;
    }
    return convs;
}

// Walks the text once and takes the values from left to right; only %d and %s use one up. Values
// are appended to the output and never scanned again, so a file name that contains "%d" appears as
// it is. Surplus values are ignored.
std::string SubstituteChecked(std::string_view text, std::span<const MsgArg> args) {
    std::string out;
    // Only a starting capacity to save reallocations; longer values simply make the string grow.
    out.reserve(text.size() + 32);
    std::size_t next = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A '%' at the very end also lands here and is copied as an ordinary character, so the
        // read of the next character below stays in range.
        if (text[i] != '%' || i + 1 >= text.size()) {
            out += text[i];
            continue;
        }
        char c = text[++i];
        if (c == '%') {
            out += '%';
        } else if (c == 'd') {
            // The pointer is null once the values have run out. The index moves on even when the
            // value is of the wrong kind, which keeps the later conversions lined up with their
            // own values: for "%d, %d" with a text and then 5, the result is "0, 5".
            const MsgArg* a = next < args.size() ? &args[next] : nullptr;
            ++next;
            out += std::to_string(a && !a->isText ? a->number : 0);
        } else if (c == 's') {
            const MsgArg* a = next < args.size() ? &args[next] : nullptr;
            ++next;
            // A number is accepted here because its decimal form is always printable; with no
            // value left, nothing is appended.
            if (a) out += a->isText ? std::string(a->text) : std::to_string(a->number);
        } else {
            // Checked texts hold no other conversion; keep the characters as they are.
            out += '%';
            out += c;
        }
    }
    return out;
}

// Text values are held as views, so the strings behind them must live until this call returns; the
// result is a string of its own. A number that is missing from the built-in table can still show
// the reader's text, provided that text needs no values.
std::string MessageText(LangMsgReader& reader, uint16_t number,
                        std::initializer_list<MsgArg> args) {
    const char* builtin = BuiltinText(number);
    // A number without a built-in text gets the empty signature, so it is treated like a message
    // that takes no values.
    std::string builtinConvs = builtin ? Conversions(builtin).value_or("") : std::string();
    std::span<const MsgArg> values(args.begin(), args.size());

    std::string fileText;
    if (!reader.GetText(number, fileText, true)) {
        // The suffix formats always have a form; any other missing text shows the reader's
        // own bracketed error, which is never formatted.
        if ((number == 100 || number == 101) && builtin)
            return SubstituteChecked(builtin, values);
        return fileText;
    }
    // Nothing is formatted on this path, so any percent sign in the reader's text comes out
    // exactly as it stands, "%%" included. If values were passed, the text goes through the
    // signature check even when the built-in one has no conversions.
    if (builtinConvs.empty() && args.size() == 0) return fileText;
    std::optional<std::string> fileConvs = Conversions(fileText);
    // The order counts as well as the number of conversions. For text 35 the built-in signature is
    // "sdd"; a translation that puts a number first reads "dsd" and is passed over, since the
    // values would land under the wrong conversions. A nullopt signature fails here too.
    if (fileConvs && *fileConvs == builtinConvs) return SubstituteChecked(fileText, values);
    // The result is empty when the number has no built-in text and the reader's text holds
    // conversions, because nothing then confirms which values it expects.
    return builtin ? SubstituteChecked(builtin, values) : std::string();
}

}  // namespace qelcomm
