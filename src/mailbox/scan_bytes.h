#pragma once

// What the scanner's files share: the header fields the .imm rules look for, a window of the
// file held in memory, and small byte tests. Internal to the scanner.

#include <cstdint>
#include <cstring>
#include <string_view>

#include "app/running_flag.h"

namespace vp::scan {

// The three header fields that tell where an .imm message begins and that the raw extractors
// read when the message reader returns them empty.
inline constexpr std::string_view kToField{"To:"};
inline constexpr std::string_view kFromField{"From:"};
inline constexpr std::string_view kSubjectField{"Subject:"};

inline bool StartsWith(std::string_view bytes, std::string_view prefix) {
    return bytes.size() >= prefix.size() &&
           std::memcmp(bytes.data(), prefix.data(), prefix.size()) == 0;
}

// A job without a RunningFlag is never stopped through it.
inline bool Running(const RunningFlag* flag) {
    return flag == nullptr || flag->IsRunning();
}

// Bytes [begin, end) of the file, held in memory at data.
struct Window {
    const char* data;
    std::uint64_t begin;
    std::uint64_t end;

    const char* At(std::uint64_t pos) const { return data + (pos - begin); }
    // True when pattern lies entirely inside the window at pos and matches there.
    bool Matches(std::uint64_t pos, std::string_view pattern) const {
        return pos + pattern.size() <= end &&
               std::memcmp(At(pos), pattern.data(), pattern.size()) == 0;
    }
};

}  // namespace vp::scan
