#pragma once

#include <cstdint>

#include "platform/notes/ln_string.h"

namespace vp {

// What kind of value an item holds. Text, text-list and time items have the store's own
// type numbers; a raw item keeps the type number its creator gave it.
enum class NsfItemKind { Text, TextList, Time, Raw };

// The store's type numbers of the items it understands itself.
inline constexpr std::uint16_t kNsfTypeText = 1;
inline constexpr std::uint16_t kNsfTypeTextList = 2;
inline constexpr std::uint16_t kNsfTypeTime = 3;

// Options of LNNote::CreateItem.
// kItemAppend: a further item is added even when the note has items of that name.
// kItemReplace: the new item takes the place of every item of that name the note has.
// With neither, the item is added (as with kItemAppend).
inline constexpr std::uint32_t kItemAppend = 0x10000;
inline constexpr std::uint32_t kItemReplace = 0x20000;

// A holder for an item that LNNote::CreateItem made: its name, kind, type number, flags and
// the size of its stored value in bytes. Empty until an operation fills it.
class LNItem {
public:
    LNItem() = default;

    bool IsNull() const { return name_.IsEmpty(); }
    const LNString& GetName() const { return name_; }
    NsfItemKind GetKind() const { return kind_; }
    std::uint16_t GetType() const { return type_; }
    std::uint32_t GetFlags() const { return flags_; }
    std::uint32_t GetValueSize() const { return size_; }

private:
    friend class LNNote;
    LNString name_;
    NsfItemKind kind_ = NsfItemKind::Text;
    std::uint16_t type_ = 0;
    std::uint32_t flags_ = 0;
    std::uint32_t size_ = 0;
};

}  // namespace vp
