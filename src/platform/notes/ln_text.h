#pragma once

#include <cstddef>
#include <vector>

#include "platform/notes/ln_string.h"
#include "platform/notes/nsf_status.h"

namespace vp {

// A text value: a list of strings. With one entry it is stored as a text item, with any other
// number of entries as a text list.
class LNText {
public:
    LNText() = default;

    // Appends one entry.
    LNText& operator<<(const LNString& entry);

    // With replaceAll (what callers normally pass, 1) the value becomes exactly this one
    // entry; without it only the first entry is set and further entries are kept.
    NsfStatus SetValue(const LNString& value, bool replaceAll = true);

    std::size_t GetCount() const { return entries_.size(); }
    const LNString& operator[](std::size_t index) const { return entries_[index]; }
    const std::vector<LNString>& Entries() const { return entries_; }

private:
    std::vector<LNString> entries_;
};

}  // namespace vp
