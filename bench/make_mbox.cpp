// Writes a generated MBOX file of at least the given size for the scan benchmark: messages
// of a few hundred bytes to tens of kilobytes with headers, text bodies (some with a quoted
// ">From " line) and base64 attachments. The same arguments give the same file.
//
//   vp_make_mbox MEGABYTES PATH
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// A xorshift generator: each Next applies three shift-and-xor steps to the 64-bit state and
// returns the new state. The state carries from call to call, so the order of draws fixes every
// choice made in the file.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t Next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return state_;
    }
    // Maps a draw into [0, n) by remainder. For example, Below(4) == 0 picks roughly one draw in
    // four, which is the attachment choice in AppendMessage.
    int Below(int n) { return static_cast<int>(Next() % static_cast<std::uint64_t>(n)); }

private:
    std::uint64_t state_;
};

// The word pool for body lines. AppendTextLine takes its size from sizeof, so words can be added
// here without touching any count.
const char* const kWords[] = {
    "the",     "message", "from",    "report", "meeting", "please", "attached", "regards",
    "project", "update",  "quarter", "budget", "review",  "thanks", "schedule", "customer",
    "and",     "with",    "for",     "this",   "that",    "will",   "about",    "office",
    "Monday",  "invoice", "draft",   "team",   "notes",   "a",      "to",       "of",
};
// The 64 characters that Below(64) indexes to fill attachment lines. The lines are random
// characters, not the encoding of real bytes.
const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Adds words, separated by single spaces, until the line reaches at least target characters, where
// target is 20 to 79. The last word may push past target. Example with target 20: "message" (7),
// then " attached" (16), then " the" (20), and the loop stops.
void AppendTextLine(std::string& out, Random& random) {
    const int target = 20 + random.Below(60);
    std::string line;
    while (static_cast<int>(line.size()) < target) {
        if (!line.empty()) {
            line += ' ';
        }
        line += kWords[random.Below(static_cast<int>(sizeof kWords / sizeof kWords[0]))];
    }
    out += line;
    out += '\n';
}

// Writes one message: the "From " separator line, the headers, a blank line and the body. The
// number makes each sender, subject, Message-ID and boundary distinct.
void AppendMessage(std::string& out, Random& random, std::uint64_t number) {
    const std::string id = std::to_string(number);
    out += "From sender" + id + "@example.org Mon Jan  1 10:00:00 2024\n";
    out += "Return-Path: <sender" + id + "@example.org>\n";
    out +=
        "Received: from mail.example.org (mail.example.org [192.0.2.1])\n"
        "\tby mx.example.net with ESMTP id " +
        id + "\n";
    out += "Date: Mon, 1 Jan 2024 10:00:00 +0000\n";
    out += "From: Sender " + id + " <sender" + id + "@example.org>\n";
    out += "To: Receiver <receiver@example.net>\n";
    out += "Subject: Message number " + id + "\n";
    out += "Message-ID: <" + id + "@example.org>\n";
    out += "MIME-Version: 1.0\n";
    // One message in four becomes multipart/mixed, with a text part followed by a base64 part.
    // Both parts are delimited by the boundary "b" plus the number.
    const bool attachment = random.Below(4) == 0;
    if (attachment) {
        out += "Content-Type: multipart/mixed; boundary=\"b" + id + "\"\n\n--b" + id +
               "\nContent-Type: text/plain; charset=us-ascii\n\n";
    } else {
        out += "Content-Type: text/plain; charset=us-ascii\n\n";
    }
    // The body has between 3 and 122 lines.
    const int lines = 3 + random.Below(120);
    for (int i = 0; i < lines; ++i) {
        // For each line, one in 200 is a line that begins ">From " instead of "From ", so it does
        // not start a new message. Of the rest, one in ten is blank.
        if (random.Below(200) == 0) {
            out += ">From the archive, quoted\n";
        } else if (random.Below(10) == 0) {
            out += '\n';
        } else {
            AppendTextLine(out, random);
        }
    }
    if (attachment) {
        out += "\n--b" + id +
               "\nContent-Type: application/octet-stream\nContent-Transfer-Encoding: base64\n"
               "Content-Disposition: attachment; filename=\"data" +
               id + ".bin\"\n\n";
        // The attachment has 20 to 619 lines of 76 characters plus a line feed, about 1.5 KB to 47
        // KB.
        const int base64Lines = 20 + random.Below(600);
        for (int i = 0; i < base64Lines; ++i) {
            for (int c = 0; c < 76; ++c) {
                out += kBase64[random.Below(64)];
            }
            out += '\n';
        }
        // The closing boundary carries the trailing "--" that ends the multipart body.
        out += "--b" + id + "--\n";
    }
    // Every message ends with an empty line, so the next separator line follows a blank line.
    out += '\n';
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: vp_make_mbox MEGABYTES PATH\n");
        return 2;
    }
    // MEGABYTES shifted left by 20 gives bytes. Text that strtoull cannot read gives 0, so the
    // loop below never runs and the file is empty.
    const std::uint64_t target = std::strtoull(argv[1], nullptr, 10) << 20;
    std::FILE* file = std::fopen(argv[2], "wb");
    if (file == nullptr) {
        std::perror(argv[2]);
        return 1;
    }
    // The seed is fixed, so the whole stream of draws, and with it the file, is deterministic.
    Random random(0x5eed5eedULL);
    std::uint64_t written = 0;
    std::uint64_t messages = 0;
    std::string chunk;
    while (written < target) {
        chunk.clear();
        // Messages are gathered into chunks of at least 4 MiB before each write, so the file
        // overshoots the target. Example: MEGABYTES 10 gives a target of 10485760 bytes. After two
        // chunks just over 4 MiB each the total is still below it, so a third chunk is written,
        // about 12 MiB in all.
        while (chunk.size() < (std::size_t{4} << 20)) {
            AppendMessage(chunk, random, ++messages);
        }
        // A short write ends the run with status 1.
        if (std::fwrite(chunk.data(), 1, chunk.size(), file) != chunk.size()) {
            std::perror(argv[2]);
            return 1;
        }
        written += chunk.size();
    }
    // The close is checked because buffered data is only flushed here, and a failed flush shows up
    // only in fclose.
    if (std::fclose(file) != 0) {
        std::perror(argv[2]);
        return 1;
    }
    std::printf("%s: %llu bytes, %llu messages\n", argv[2],
                static_cast<unsigned long long>(written),
                static_cast<unsigned long long>(messages));
    return 0;
}
