#pragma once

// How far the .imm rules look around a "MIME-Version: 1.0" marker. Internal to the scanner.

namespace vp::scan {

// Lines HeaderFollows reads from the marker's line feed: the rest of that line end, the
// marker line and the eight lines after it. A message's own "To:", "From:" or "Subject:"
// line sits close to its MIME-Version line; looking further would take a field in the
// previous message's body for this message's header.
inline constexpr int kHeaderLines = 10;

// CR LF line ends FindMessageStart walks back over above a marker: enough to pass a
// message's header fields above its MIME-Version line, few enough that the walk does not
// run into the body of the message before.
inline constexpr int kWalkBackLineEnds = 10;

}  // namespace vp::scan
