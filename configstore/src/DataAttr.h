#pragma once
// The field registry (one CDataAttr per field of every table) and the field routines that
// move one field between the file and a record.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace qel::confstore {

struct CDataAttr {
    std::string Section;    // table's section, without a machine number
    std::string Key;
    std::string Default;
    int32_t MaxLength = 0;  // most bytes a text field holds; 0 for a number
    int32_t Width = 0;      // bytes of the field in its record
    // A field as wide as its maximum holds a full-length text without a NUL.
    bool FullWidth() const { return MaxLength > 0 && Width == MaxLength; }
};

class FieldRegistry {
public:
    // Creates an attribute, stores it in ref and in the map under the id "%d" of the map's
    // size. Failures are raised as ErrInfo with "SetDataAttr ...".
    void SetDataAttr(CDataAttr*& ref, const char* Section, const char* Key, const char* Default,
                     int32_t MaxLength, int32_t Width);
    std::size_t Size() const { return map_.size(); }
    const CDataAttr* Find(const std::string& id) const;
    void Clear() { map_.clear(); }

private:
    std::map<std::string, std::unique_ptr<CDataAttr>> map_;
};

// Field routines. A McnNo of 1 or more addresses the machine's section, anything else the
// common one. A null Default means the attribute's default. Failures are raised as
// ErrInfo with the routine's name in front.
void ReadString(int32_t McnNo, const CDataAttr* cp, char* Buff, const char* Default);
void ReadLong(int32_t McnNo, const CDataAttr* cp, void* Buff, const char* Default);
void WriteString(int32_t McnNo, const CDataAttr* cp, const char* Buff);
void WriteLong(int32_t McnNo, const CDataAttr* cp, int32_t value);

// The checks of WriteString (length, line break) without writing, failing exactly as
// WriteString would; a table checks every field this way before it writes the first.
void CheckWriteString(const CDataAttr* cp, const char* Buff);

}  // namespace qel::confstore
