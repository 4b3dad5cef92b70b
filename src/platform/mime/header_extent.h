#pragma once

// How far a message's header block reaches, found by a pass over its bytes that holds none of
// them. The parser holds a whole header block in memory (and doubles its buffer as it grows),
// so a block beyond kLongestHeaderBlock is refused before anything reads it whole. Without
// GMime: the scanner asks the same question of a block still in the file.

#include <cstddef>
#include <cstdint>

namespace vp::mime {

// Far beyond any real header block (mail servers refuse a header of a few hundred kilobytes)
// and small enough that holding it, and the parser's doubled copy, costs little.
inline constexpr std::uint64_t kLongestHeaderBlock = 16u * 1024u * 1024u;

// Fed the bytes of a message (or of a mailbox block: a line end, an mbox separator line and
// then the message) from its first byte, in pieces of any size. The header block ends with
// the first empty line (nothing, or a carriage return, before the line feed) that follows a
// line with more than blanks on it; the blank lines before the first header do not end it.
class HeaderExtent {
public:
    // Takes the next piece; true once the end of the header block is found (the rest of the
    // piece is not looked at).
    bool Feed(const char* bytes, std::size_t size) {
        for (std::size_t i = 0; i < size && !ended_; ++i) {
            const char c = bytes[i];
            ++length_;
            if (c == '\n') {
                if (lineLength_ == 0 || (lineLength_ == 1 && lineStartsWithReturn_)) {
                    ended_ = sawContent_;
                }
                sawContent_ = sawContent_ || !lineBlank_;
                lineLength_ = 0;
                lineStartsWithReturn_ = false;
                lineBlank_ = true;
                continue;
            }
            if (lineLength_ == 0) {
                lineStartsWithReturn_ = c == '\r';
            }
            lineBlank_ = lineBlank_ && (c == ' ' || c == '\t' || c == '\r');
            ++lineLength_;
        }
        return ended_;
    }

    bool Ended() const { return ended_; }
    // Bytes fed up to and including the line feed that ends the header block (all bytes fed
    // while it has not ended).
    std::uint64_t Length() const { return length_; }

private:
    std::uint64_t length_ = 0;
    std::uint64_t lineLength_ = 0;
    bool lineStartsWithReturn_ = false;
    bool lineBlank_ = true;
    bool sawContent_ = false;
    bool ended_ = false;
};

}  // namespace vp::mime
