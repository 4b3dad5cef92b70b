/*
 * Exercises CMailboxFile, which splits an mbox or .imm file into a table of message start offsets
 * and reads each message back as a block. Each test writes bytes into a temporary folder and opens
 * them with OpenSource or OpenMessageFiles. It then runs ScanMbox or ScanImm and checks the
 * offsets table, whose last entry is a sentinel equal to the file length. Most scans run twice,
 * once mapped and once through the streaming reader chosen by ForceStreamingFallback, and both
 * must give the same table. A RecordingJobHost set as notifyWindow records progress messages, and
 * RequestStop on a RunningFlag checks that a stopped scan keeps a partial, incomplete table.
 */
#include "mailbox/mailbox_file.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstring>
#include <random>

#include "platform/mime/header_extent.h"
#include "recording_job_host.h"

namespace vp {
namespace {

using Table = std::vector<std::uint64_t>;

// Holds one scan's outcome: ok is what ScanImm or ScanMbox returned, complete is ScanComplete read
// afterwards, and offsets is the table copied out with ToVector.
struct ScanResult {
    bool ok = false;
    bool complete = false;
    Table offsets;
};

// Gives each test its own temporary folder, with helpers that write a file into it and scan that
// file.
class MailboxFileTest : public ::testing::Test {
protected:
    // Creates or truncates name under the temporary folder and returns its path. A failed open or
    // a short write records a non-fatal failure, so the test goes on with whatever reached the
    // disk.
    QString Write(const QByteArray& bytes, const QString& name = QStringLiteral("box")) {
        const QString path = dir_.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        EXPECT_EQ(file.write(bytes), bytes.size());
        return path;
    }

    // Uses a fresh scanner each time, so no table or error carries over between the mapped and
    // fallback runs. The reading mode is chosen after OpenSource and before the scan. readSize is
    // passed through unchanged; the tests use 0 when they are not shrinking the fallback's read
    // window.
    static ScanResult Scan(const QString& path, bool imm, bool fallback, std::size_t readSize = 0) {
        CMailboxFile scanner;
        ScanResult result;
        EXPECT_TRUE(scanner.OpenSource(path)) << scanner.ErrorString().toStdString();
        scanner.ForceStreamingFallback(fallback, readSize);
        // ScanImm is given the path as well as the open source, like the .imm helpers
        // HeaderFollows and FindMessageStart, which read the file through a path.
        result.ok = imm ? scanner.ScanImm(path) : scanner.ScanMbox();
        result.complete = scanner.ScanComplete();
        result.offsets = scanner.offsets.ToVector();
        return result;
    }

    // Scans both ways and expects the same complete table from each.
    void ExpectTable(const QByteArray& bytes, bool imm, const Table& expected,
                     const std::string& what) {
        // The file is written once and scanned both ways, so any difference between mapped and
        // streaming reading shows up as a failure labelled with the mode.
        const QString path = Write(bytes);
        for (const bool fallback : {false, true}) {
            const ScanResult result = Scan(path, imm, fallback);
            EXPECT_TRUE(result.ok) << what;
            EXPECT_TRUE(result.complete) << what;
            EXPECT_EQ(result.offsets, expected) << what << (fallback ? " (fallback)" : " (mapped)");
        }
    }

    // Every file a test writes lives here, and QTemporaryDir removes the folder when the fixture
    // is destroyed.
    QTemporaryDir dir_;
};

// Casts a byte count to the unsigned type used in offset tables, so lengths can be pushed as
// sentinels and compared directly.
std::uint64_t Size(const QByteArray& bytes) {
    return static_cast<std::uint64_t>(bytes.size());
}

// A missing needle records a failure, and the -1 cast to uint64 wraps to the largest value, so the
// table comparison that uses it fails too.
std::uint64_t IndexOf(const QByteArray& bytes, const char* needle, qsizetype from = 0) {
    const qsizetype at = bytes.indexOf(needle, from);
    EXPECT_GE(at, 0) << needle;
    return static_cast<std::uint64_t>(at);
}

TEST_F(MailboxFileTest, MboxSeparators) {
    struct Case {
        const char* what;
        QByteArray bytes;
        Table expected;  // without the end sentinel, which is added below
    };
    // The second start is the line feed before "From c", not the F: each block after the first
    // begins with that line feed.
    const QByteArray two("From a@b Mon\nbody\nFrom c@d Tue\nmore\n");
    const QByteArray crlf("From a\r\nx\r\n\r\nFrom b\r\ny\r\n");
    // A separator is the six bytes line feed, "From", space, recorded at its line feed. In "From
    // a\nxy\nFrom " the line feed is at 9 and the match ends exactly at length 15, so 9 is a
    // start. Without the trailing space only five bytes remain and nothing matches. A match at 0
    // repeats the first entry 0 and gives an empty first block. A tab after From, a colon, a quote
    // mark or lower case breaks the pattern.
    const Case cases[] = {
        {"no separator: one message", "just text\nno separator\n", {0}},
        {"two messages", two, {0, IndexOf(two, "\nFrom c")}},
        {"leading line feed: block 0 empty", "\nFrom a\nx\n", {0, 0}},
        {"From inside a line", "text From x\nFrom\tx\n", {0}},
        {"From: header is no separator", "From a\nFrom: b\n", {0}},
        {"quoted >From is no separator", "From a\n>From b\n", {0}},
        {"lower case is no separator", "From a\nfrom b\n", {0}},
        {"body line From counts", "From a\n\nhello\nFrom the start\n", {0, 13}},
        {"CR LF line ends", crlf, {0, IndexOf(crlf, "\nFrom b")}},
        {"separator in the last six bytes", "From a\nxy\nFrom ", {0, 9}},
        {"last five bytes never match", "From a\nxy\nFrom", {0}},
        {"file is only a separator", "\nFrom ", {0, 0}},
        {"line feeds only", "\n\n\n", {0}},
    };
    for (const Case& c : cases) {
        Table expected = c.expected;
        // Every non-empty file ends its table with its length, which closes the last block.
        expected.push_back(Size(c.bytes));
        ExpectTable(c.bytes, false, expected, c.what);
    }
    // With no bytes there is no first start, so the table is {0}: just the sentinel, with no entry
    // 0 before it.
    ExpectTable(QByteArray(), false, Table{0}, "empty file: only the sentinel, no message");
}

TEST_F(MailboxFileTest, CrLfBlocksStartWithLineFeedAndEndWithCarriageReturn) {
    const QByteArray bytes(
        "From a\r\nSubject: 1\r\n\r\nx\r\nFrom b\r\n\r\ny\r\nFrom c\r\n\r\nz\r\n");
    const QString path = Write(bytes);
    CMailboxFile scanner;
    ASSERT_TRUE(scanner.OpenSource(path));
    ASSERT_TRUE(scanner.ScanMbox());
    // Three "\nFrom " matches are counted; the "From a" at offset 0 has no line feed before it and
    // is covered by the first entry 0.
    ASSERT_EQ(scanner.MessageCount(), 3u);
    QByteArray joined;
    for (std::size_t i = 0; i < 3; ++i) {
        QByteArray block;
        ASSERT_TRUE(scanner.ReadBlock(i, block)) << scanner.ErrorString().toStdString();
        if (i > 0) {
            // Because the boundary falls on the line feed, the carriage return of the previous
            // line end stays at the end of the previous block (checked below).
            EXPECT_TRUE(block.startsWith("\nFrom ")) << i;
        }
        if (i < 2) {
            EXPECT_TRUE(block.endsWith('\r')) << i;
        }
        joined += block;
    }
    // Joining the blocks gives the file back exactly, so blocks tile the file with no gap and no
    // overlap.
    EXPECT_EQ(joined, bytes);
    QByteArray block;
    // Index 3 equals the message count; reading it fails and sets an error instead of reading past
    // the sentinel.
    EXPECT_FALSE(scanner.ReadBlock(3, block));
    EXPECT_FALSE(scanner.ErrorString().isEmpty());
}

TEST_F(MailboxFileTest, ImmMarkers) {
    // The second marker has "To:" among the lines after it: boundary at its line feed.
    const QByteArray headerAfter(
        "X: 0\r\nMIME-Version: 1.0\r\nSubject: one\r\n\r\nbody\r\n"
        "MIME-Version: 1.0\r\nContent-Type: text/plain\r\nTo: b@c\r\n\r\nbody\r\n");
    // The header lines stand above the second marker: boundary at the first letter of the
    // highest of From:, To: and Subject: within ten CR LF line ends.
    const QByteArray walkBack(
        "X-First: 1\r\nMIME-Version: 1.0\r\n\r\nfirst body\r\n"
        "From: a@b\r\nTo: c@d\r\nX-Mid: 1\r\nSubject: two\r\nMIME-Version: 1.0\r\n"
        "Content-Type: text/plain\r\n\r\nsecond\r\n");
    // Bare line feeds: the walk finds no CR LF, runs back to the start and gives the marker.
    const QByteArray bareLf(
        "Subject: one\nMIME-Version: 1.0\n\nbody\nFrom: a\nMIME-Version: 1.0\nX: 1\n\nz\n");
    // Fewer than all three fields and no CR LF before them: the walk stops at the last CR LF
    // it met, the line end of the first line.
    const QByteArray partial(
        "X-A: 1\r\nMIME-Version: 1.0\r\n\r\nb\r\nTo: x\r\nMIME-Version: 1.0\r\n\r\nc\r\n");
    const QByteArray atEnd("X: 1\nMIME-Version: 1.0\nTo: a\n\nb\nMIME-Version: 1.0");
    struct Case {
        const char* what;
        QByteArray bytes;
        Table expected;
    };
    // Only the second and later markers add an entry, because the first belongs to the message
    // starting at 0. A marker is the 18 bytes line feed plus "MIME-Version: 1.0". In atEnd it
    // fills the last 18 bytes exactly and still counts; no CR LF lies above it, so the boundary is
    // its own line feed at length minus 18. The seventeen-byte case is one byte short and the 2.0
    // case differs, so neither matches.
    const Case cases[] = {
        {"one marker: one message", "X: 1\r\nMIME-Version: 1.0\r\nTo: a\r\n\r\nhi\r\n", {0}},
        {"marker at the start counts as the first", "\nMIME-Version: 1.0\r\nTo: a\r\n", {0}},
        {"header after the marker", headerAfter, {0, IndexOf(headerAfter, "\nMIME-Version", 10)}},
        {"walk back to the highest header line", walkBack, {0, IndexOf(walkBack, "From: a")}},
        {"bare LF: boundary at the marker", bareLf, {0, IndexOf(bareLf, "\nMIME-Version", 20)}},
        {"walk back without all three fields", partial, {0, 6}},
        {"marker in the last eighteen bytes", atEnd, {0, Size(atEnd) - 18}},
        {"marker in the last seventeen bytes", "X: 1\nMIME-Version: 1.0\nx\nMIME-Version: 1.", {0}},
        {"version must be 1.0", "X: 1\nMIME-Version: 1.0\nx\nMIME-Version: 2.0\nTo: a\n", {0}},
    };
    for (const Case& c : cases) {
        Table expected = c.expected;
        // Each .imm table also ends with the file length as its sentinel.
        expected.push_back(Size(c.bytes));
        ExpectTable(c.bytes, true, expected, c.what);
    }
}

TEST_F(MailboxFileTest, ImmWalkBackIsClampedToThePrecedingEntry) {
    // The third message has no header line after its marker; the walk above it passes the
    // short second message and would end inside the first one.
    const QByteArray bytes(
        "Subject: one\r\nMIME-Version: 1.0\r\n\r\nbody one\r\n"
        "MIME-Version: 1.0\r\nTo: b\r\n\r\nhi\r\n"
        "MIME-Version: 1.0\r\nX-Other: 1\r\n\r\nthree\r\n");
    // Searching from 20 skips the first marker, whose line feed is at 13 right after "Subject:
    // one\r".
    const std::uint64_t second = IndexOf(bytes, "\nMIME-Version", 20);
    const std::uint64_t third =
        IndexOf(bytes, "\nMIME-Version", static_cast<qsizetype>(second) + 1);
    const QString path = Write(bytes);
    CMailboxFile probe;
    ASSERT_TRUE(probe.OpenSource(path));
    // Only X-Other follows the third marker, so its boundary comes from the walk back rather than
    // from the marker itself.
    EXPECT_FALSE(probe.HeaderFollows(third, path));
    // Unclamped, the walk reaches the CR before the first marker line, at 12, inside the first
    // message and before the second.
    EXPECT_EQ(probe.FindMessageStart(third, path), IndexOf(bytes, "\r\nMIME"));  // unclamped
    // The scan raises that result to the previous entry, as in ReferenceTable's std::max. The
    // third entry becomes second, so block 1 is empty and block 2 runs from second to the end.
    ExpectTable(bytes, true, {0, second, second, Size(bytes)}, "clamped");
}

// A field line after the empty line that ends the marker's header block belongs to a body or
// to the next message: the boundary must not fall inside this message's header.
TEST_F(MailboxFileTest, ImmHeaderBlockEndsAtItsEmptyLine) {
    const QByteArray first(
        "From: a@example.org\r\nTo: b@example.org\r\nSubject: one\r\nMIME-Version: 1.0\r\n"
        "Content-Type: text/plain\r\n\r\nbody one\r\n");
    // A short message: the next message's From line lies within ten lines of its marker.
    const QByteArray shortMessage(
        "From: c@example.org\r\nTo: d@example.org\r\nSubject: short\r\nMIME-Version: 1.0\r\n"
        "Content-Type: text/plain\r\n\r\nok\r\n");
    // A reply whose body quotes the header of a forwarded message.
    const QByteArray reply(
        "From: e@example.org\r\nTo: f@example.org\r\nSubject: Re: plan\r\nMIME-Version: 1.0\r\n"
        "Content-Type: text/plain\r\n\r\nAgreed.\r\n-----Original Message-----\r\n"
        "From: g@example.org\r\nTo: e@example.org\r\nSubject: plan\r\n\r\nShall we?\r\n");
    const QByteArray last(
        "From: h@example.org\r\nTo: i@example.org\r\nSubject: last\r\nMIME-Version: 1.0\r\n"
        "Content-Type: text/plain\r\n\r\nbye\r\n");
    struct Case {
        const char* what;
        QByteArray middle;
    };
    for (const Case& c : {Case{"short message before the next", shortMessage},
                          Case{"reply quoting a forwarded header", reply}}) {
        const QByteArray bytes = first + c.middle + last;
        // The expected boundaries are the F of each part's "From:" line, which is where the walk
        // back from that part's marker must land.
        const std::uint64_t middleStart = Size(first);
        const std::uint64_t lastStart = Size(first + c.middle);
        const QString path = Write(bytes);
        CMailboxFile probe;
        ASSERT_TRUE(probe.OpenSource(path));
        // The middle marker's header block ends at its empty line; the From, To and Subject lines
        // beyond it must not count, so this boundary also comes from the walk back.
        EXPECT_FALSE(probe.HeaderFollows(IndexOf(bytes, "\nMIME-Version", middleStart), path))
            << c.what;
        ExpectTable(bytes, true, {0, middleStart, lastStart, Size(bytes)}, c.what);
    }
}

TEST_F(MailboxFileTest, HeaderFollowsReadsTheMarkersHeaderBlock) {
    struct Case {
        const char* what;
        QByteArray afterMarker;  // follows "\nMIME-Version: 1.0"
        bool expected;
    };
    const Case cases[] = {
        {"Subject on the next line", "\r\nSubject: s\r\n", true},
        {"From on a bare LF line", "\nX: 1\nFrom: a\n", true},
        {"To on the tenth line", "\n3\n4\n5\n6\n7\n8\n9\nTo: a\n", true},
        {"To on the eleventh line", "\n3\n4\n5\n6\n7\n8\n9\n10\nTo: a\n", false},
        {"field not at the line start", "\r\n To: a\r\nx-Subject: s\r\n", false},
        {"lower case field", "\r\nto: a\r\n", false},
        {"end of file", "\r\nX: 1", false},
        {"last line without line end", "\r\nTo: a", true},
        {"To after the empty line (CR LF)", "\r\nX: 1\r\n\r\nTo: a\r\n", false},
        {"From after the empty line (LF)", "\nX: 1\n\nFrom: a\n", false},
        {"To right after an empty marker line end", "\r\n\r\nTo: a\r\n", false},
    };
    for (const Case& c : cases) {
        const QByteArray bytes = QByteArray("x\nMIME-Version: 1.0") + c.afterMarker;
        const QString path = Write(bytes);
        CMailboxFile scanner;
        // The field must begin a line, be spelled in this case, and lie before the first empty
        // line. A last line without a line end still counts, as "To: a" at end of file shows.
        EXPECT_EQ(scanner.HeaderFollows(1, path), c.expected) << c.what;
        RunningFlag stopped;  // 0: a stopped job answers false at once
        scanner.runningFlag = &stopped;
        // The same bytes answer false once the scanner's runningFlag reads zero.
        EXPECT_FALSE(scanner.HeaderFollows(1, path)) << c.what;
    }
    CMailboxFile scanner;
    // A file that cannot be opened gives false from HeaderFollows and no value from
    // TryFindMessageStart, rather than a failure.
    EXPECT_FALSE(scanner.HeaderFollows(0, dir_.filePath(QStringLiteral("missing"))));
    EXPECT_FALSE(scanner.TryFindMessageStart(5, dir_.filePath(QStringLiteral("missing"))));
}

TEST_F(MailboxFileTest, StopBeforeTheScanLeavesAnEmptyTable) {
    const QString path = Write("From a\nx\nFrom b\ny\n");
    for (const bool fallback : {false, true}) {
        RunningFlag flag;
        flag.Set(1);
        test::RecordingJobHost host(flag);
        CMailboxFile scanner;
        scanner.notifyWindow = &host;
        ASSERT_TRUE(scanner.OpenSource(path));
        scanner.ForceStreamingFallback(fallback);
        // The stop is requested before the scan starts; the flag already reads 0 at the next line.
        RequestStop(flag, &scanner);
        EXPECT_EQ(flag.Get(), 0);
        // A stopped scan still reports success but records nothing, not even the first entry 0,
        // and is marked incomplete.
        EXPECT_TRUE(scanner.ScanMbox());
        EXPECT_TRUE(scanner.offsets.empty());
        EXPECT_EQ(scanner.MessageCount(), 0u);
        EXPECT_FALSE(scanner.ScanComplete());
        EXPECT_EQ(scanner.keepGoing.load(), 1);  // the scan obeyed and set the latch back
        ASSERT_FALSE(host.progressPositions.empty());
        // Progress is still driven to 1000 when the scan stops early.
        EXPECT_EQ(host.progressPositions.back(), 1000);
    }
}

// A mailbox of n messages whose separators lie at known offsets.
QByteArray ManyMessages(int count, Table& separators) {
    QByteArray bytes;
    for (int i = 0; i < count; ++i) {
        if (i > 0) {
            // Each separator is recorded at the line feed that begins "\nFrom ", matching the mbox
            // rule.
            separators.push_back(Size(bytes));
            bytes += '\n';
        }
        bytes += "From sender" + QByteArray::number(i) + " Mon Jan  1 00:00:00 2024\n";
        bytes += "Subject: message " + QByteArray::number(i) + "\n\n";
        // Bodies of 37 to 127 bytes keep separators off any fixed stride, and the x padding never
        // forms a separator.
        bytes += QByteArray(37 + i % 91, 'x');
    }
    return bytes;
}

// count messages of 100 bytes each, the line feed before each separator counted with the
// message that follows it: the separators are at 0, 100, 200, ...
QByteArray EvenMessages(int count) {
    QByteArray bytes;
    for (int i = 0; i < count; ++i) {
        QByteArray message = (i > 0 ? "\n" : "") + QByteArray("From s Mon Jan  1 00:00:00 2024\n") +
                             "Subject: " + QByteArray::number(i) + "\n\n";
        // Pads each message to 100 bytes; for indexes below 10,000 the fixed lines stay well under
        // 100, so the padding is never negative.
        message += QByteArray(100 - message.size(), 'x');
        bytes += message;
    }
    return bytes;
}

TEST_F(MailboxFileTest, StopDuringTheScanKeepsWhatWasFound) {
    // 300,000 bytes: the bar moves by 1/3 per mille every 100 bytes and first shows 400 at
    // byte 120,000. A stop pressed then keeps the separators up to that byte, none after.
    const QString path = Write(EvenMessages(3000));
    Table expected;
    // Entries 0, 100, ... 120,000, 1,201 in all, and no sentinel, because the scan ends
    // unfinished.
    for (std::uint64_t s = 0; s <= 120000; s += 100) {
        expected.push_back(s);
    }
    for (const bool fallback : {false, true}) {
        SCOPED_TRACE(fallback ? "read" : "mapped");
        RunningFlag flag;
        flag.Set(1);
        test::RecordingJobHost host(flag);
        CMailboxFile scanner;
        scanner.notifyWindow = &host;
        scanner.runningFlag = &flag;
        std::int64_t stoppedAt = -1;
        // onSend runs inside the scan's own progress notification, so the stop lands in the middle
        // of the scan.
        host.onSend = [&](const test::RecordingJobHost::Event& event) {
            // stoppedAt < 0 limits the stop to the first position at or above 400, 120,000 bytes
            // into 300,000.
            if (event.message == WM_PROGRESS_POS && event.wParam >= 400 && stoppedAt < 0) {
                stoppedAt = event.wParam;
                RequestStop(flag, &scanner);
            }
        };
        ASSERT_TRUE(scanner.OpenSource(path));
        scanner.ForceStreamingFallback(fallback);
        EXPECT_TRUE(scanner.ScanMbox());
        EXPECT_FALSE(scanner.ScanComplete());
        EXPECT_EQ(scanner.keepGoing.load(), 1);
        EXPECT_EQ(stoppedAt, 400);
        EXPECT_EQ(scanner.offsets.ToVector(), expected);
        EXPECT_EQ(host.progressPositions.back(), 1000);
    }
}

// One message of exactly length bytes.
QByteArray MessageOfLength(qsizetype length) {
    // length must be at least the length of these fixed lines, since the padding fills the rest.
    QByteArray bytes = "From sender Mon Jan  1 00:00:00 2024\nSubject: padded\n\n";
    bytes += QByteArray(length - bytes.size(), 'x');
    return bytes;
}

// The bar shows per mille of the file read, looked at every 100 bytes below the length; a
// position is handed over only when the bar changes, and 1000 at the end.
TEST_F(MailboxFileTest, ProgressIsHandedOverOnlyWhenTheBarChanges) {
    std::vector<std::int64_t> everyPerMille;  // 150,000 bytes: 2/3 per mille every 100 bytes
    for (std::int64_t value = 0; value <= 1000; ++value) {
        everyPerMille.push_back(value);
    }
    std::vector<std::int64_t> everyFifth;  // 20,000 bytes: 5 per mille every 100 bytes
    for (std::int64_t value = 0; value <= 1000; value += 5) {
        everyFifth.push_back(value);
    }
    // Each shown value is offset * 1000 / length, cut down, at each multiple of 100 below the
    // length, and is handed over only if it differs from the last. For 20,000 bytes each step adds
    // 5, so 0, 5, ... 995 show once before the closing 1000.
    const struct {
        qsizetype length;
        std::vector<std::int64_t> shown;
    } cases[] = {
        {100, {0, 1000}},                      // nothing looked at past byte 0
        {250, {0, 400, 800, 1000}},            // bytes 100 and 200
        {350, {0, 285, 571, 857, 1000}},       // 285.7, 571.4, 857.1 cut down
        {1000, {0, 100, 200, 300, 400, 500, 600, 700, 800, 900, 1000}},
        {20000, everyFifth},
        {150000, everyPerMille},               // 0, 0, 1, 2, 2, 3, ...: each value once
    };
    for (const auto& c : cases) {
        const QString path = Write(MessageOfLength(c.length));
        for (const bool fallback : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.length << " bytes" << (fallback ? ", read" : ", mapped"));
            RunningFlag flag;
            test::RecordingJobHost host(flag);
            CMailboxFile scanner;
            scanner.notifyWindow = &host;
            ASSERT_TRUE(scanner.OpenSource(path));
            scanner.ForceStreamingFallback(fallback);
            ASSERT_TRUE(scanner.ScanMbox());
            ASSERT_FALSE(host.events.empty());
            // The first event sets the bar's range to 0 through 1000, before any position is sent.
            EXPECT_EQ(host.events.front().message, WM_PROGRESS_RANGE);
            EXPECT_EQ(host.events.front().wParam, 0);
            EXPECT_EQ(host.events.front().lParam, 1000);
            EXPECT_EQ(host.progressPositions, c.shown);
            EXPECT_EQ(scanner.offsets.ToVector(),
                      (Table{0, static_cast<std::uint64_t>(c.length)}));
        }
    }
}

TEST_F(MailboxFileTest, ReadErrorEndsTheScanWithoutSentinel) {
    // The file shrinks under the fallback reader: the scan fails and keeps what it found.
    Table separators{0};
    // Starts with {0} so that separators, once filled, lists every start of the generated file.
    const QByteArray bytes = ManyMessages(30000, separators);
    // Above 3 MiB, so truncating to 2 MiB cuts the file while the streaming reader is still part
    // way through it.
    ASSERT_GT(bytes.size(), 3 << 20);
    const QString path = Write(bytes);
    RunningFlag flag;
    test::RecordingJobHost host(flag);
    CMailboxFile scanner;
    scanner.notifyWindow = &host;
    bool truncated = false;
    host.onSend = [&](const test::RecordingJobHost::Event& event) {
        // The first position above 0 truncates the file once, during the scan.
        if (event.message == WM_PROGRESS_POS && event.wParam > 0 && !truncated) {
            truncated = QFile::resize(path, 2 << 20);
        }
    };
    ASSERT_TRUE(scanner.OpenSource(path));
    scanner.ForceStreamingFallback(true);
    // A read error makes the scan fail and set an error, unlike a stop, which returns true.
    EXPECT_FALSE(scanner.ScanMbox());
    ASSERT_TRUE(truncated);
    EXPECT_FALSE(scanner.ScanComplete());
    EXPECT_FALSE(scanner.ErrorString().isEmpty());
    ASSERT_FALSE(scanner.offsets.empty());
    // Every kept offset lies below the cut, and the last one is not the file length, so no
    // sentinel was added.
    EXPECT_LT(scanner.offsets.back(), 2u << 20);
    // Unlike a stop, a failed read does not drive the bar to 1000.
    EXPECT_NE(host.progressPositions.back(), 1000);
}

// The scan as one position at a time, with the .imm helpers reading the file: the table
// the faster scan must reproduce.
Table ReferenceTable(const QByteArray& bytes, bool imm, const QString& path) {
    const auto length = Size(bytes);
    const std::string_view pattern = imm ? "\nMIME-Version: 1.0" : "\nFrom ";
    CMailboxFile helper;
    Table table;
    std::uint64_t markers = 0;
    for (std::uint64_t p = 0; p < length; ++p) {
        // Entry 0 is pushed only when the loop runs, so an empty file gets only the sentinel.
        if (p == 0) {
            table.push_back(0);
        }
        // The pattern must fit wholly inside the file; a partial match at the end is never a
        // start.
        if (p + pattern.size() > length ||
            std::memcmp(bytes.constData() + p, pattern.data(), pattern.size()) != 0) {
            continue;
        }
        if (!imm) {
            table.push_back(p);
        } else if (++markers > 1) {
            // The walk back is raised to the previous entry, so offsets never decrease.
            table.push_back(helper.HeaderFollows(p, path)
                                ? p
                                : std::max(helper.FindMessageStart(p, path), table.back()));
        }
    }
    table.push_back(length);
    return table;
}

QByteArray RandomMailbox(bool imm, std::mt19937& random, qsizetype size) {
    const char* mboxLines[] = {"From a", "From ", ">From x", "From:", "text", "", "from y"};
    const char* immLines[] = {
        "MIME-Version: 1.0", "To: a", "From: b", "Subject: c", "body", "", "X: 1",
        "MIME-Version: 1.1"};
    QByteArray bytes;
    while (bytes.size() < size) {
        const int pick = static_cast<int>(random() % (imm ? 40 : 7));
        // Markers are rarer in .imm files, so that most of them need the walk back.
        const int line = imm ? (pick < 38 ? 1 + pick % 7 : 0) : pick;
        bytes += imm ? immLines[line] : mboxLines[line];
        // Zero to three z bytes follow each line. "From " stays a separator while "From:" and
        // "To:" values change, and markers may gain trailing bytes.
        bytes += QByteArray(static_cast<qsizetype>(random() % 4), 'z');
        // About one line in three ends with a bare line feed, so both line-end kinds meet the walk
        // back.
        bytes += random() % 3 == 0 ? "\n" : "\r\n";
    }
    return bytes;
}

TEST_F(MailboxFileTest, MappedAndFallbackScansAgreeWithThePositionLoop) {
    // Small read sizes put matches and CR LF pairs across the fallback's read windows; the
    // normal size is crossed by a file above one MiB.
    std::mt19937 random(20240611);
    for (const bool imm : {false, true}) {
        // (5 << 18) + 977 is 1,311,697 bytes, above one MiB, so the normal read size is crossed at
        // least once.
        for (const qsizetype size : {qsizetype{200000}, qsizetype{(5 << 18) + 977}}) {
            const QByteArray bytes = RandomMailbox(imm, random, size);
            const QString path = Write(bytes, QStringLiteral("random%1").arg(size));
            const Table reference = ReferenceTable(bytes, imm, path);
            ASSERT_GT(reference.size(), 100u);
            const bool small = size < (1 << 20);
            // Read sizes of 1 and 61 bytes split matches and CR LF pairs across windows, but only
            // on the small file, to keep the run short.
            for (const std::size_t readSize : {std::size_t{1}, std::size_t{61}, std::size_t{0}}) {
                if (!small && readSize != 0) {
                    continue;
                }
                const ScanResult result = Scan(path, imm, true, readSize);
                EXPECT_TRUE(result.ok);
                EXPECT_EQ(result.offsets, reference)
                    << (imm ? "imm " : "mbox ") << size << " fallback reading " << readSize;
            }
            const ScanResult mapped = Scan(path, imm, false);
            EXPECT_EQ(mapped.offsets, reference) << (imm ? "imm " : "mbox ") << size << " mapped";
        }
    }
}

TEST_F(MailboxFileTest, CollectAttachmentNames) {
    struct Case {
        const char* what;
        QByteArray block;
        bool found;
        QStringList names;
    };
    // A marker is the 14 bytes "[%ImFilePath%]"; the name after it runs to the next CR or LF, or
    // to the end of the block. A marker with no byte after it is not seen. Each byte becomes one
    // character: 0x80 turns into the euro sign and 0xE9 into e with an acute accent.
    const Case cases[] = {
        {"two markers",
         "x\r\n[%ImFilePath%]a.pdf\r\nbody\n[%ImFilePath%]b c.txt\nend",
         true,
         {QStringLiteral("a.pdf"), QStringLiteral("b c.txt")}},
        {"name runs to the end of the block",
         "[%ImFilePath%]tail.bin",
         true,
         {QStringLiteral("tail.bin")}},
        {"empty name is kept", "[%ImFilePath%]\r\nrest of it", true, {QString()}},
        {"bytes widened one by one",
         "[%ImFilePath%]\x80uro\xe9.doc\n",
         true,
         {QStringLiteral("\u20acuro\u00e9.doc")}},
        {"no marker", "[%ImFilePath] [%imfilepath%]x\n", false, {}},
        {"marker filling the last fourteen bytes is not seen", "ab[%ImFilePath%]", false, {}},
        {"fourteen bytes or fewer", "[%ImFilePath%]", false, {}},
    };
    for (const Case& c : cases) {
        CMailboxFile scanner;
        // The earlier entry must survive, so names are appended to the list rather than replacing
        // it.
        scanner.attachmentNames.append(QStringLiteral("earlier"));
        EXPECT_EQ(scanner.CollectAttachmentNames(c.block.constData(), Size(c.block)), c.found)
            << c.what;
        EXPECT_EQ(scanner.attachmentNames, QStringList{QStringLiteral("earlier")} + c.names)
            << c.what;
    }
    // A stopped job collects nothing.
    const QByteArray block("[%ImFilePath%]a.pdf\n");
    RunningFlag stopped;
    CMailboxFile scanner;
    scanner.runningFlag = &stopped;
    // A stopped job returns false and adds nothing to the list.
    EXPECT_FALSE(scanner.CollectAttachmentNames(block.constData(), Size(block)));
    EXPECT_TRUE(scanner.attachmentNames.isEmpty());
}

TEST_F(MailboxFileTest, RawHeaderExtractors) {
    using Extractor = QString (*)(const char*, std::uint64_t);
    struct Case {
        const char* what;
        Extractor extract;
        QByteArray block;
        QString value;
    };
    // A field counts at offset 0 or right after a line feed, anywhere in the block, body included.
    // The value starts after the colon, keeping a leading space, and runs to the line feed; a CR
    // stays in the value. An empty value is passed over for a later one, but a lone CR is not
    // empty. Blocks of 7 bytes or fewer give no From, 4 or fewer no To, and 9 or fewer no Subject.
    const Case cases[] = {
        {"To at the start, empty, then a later value", &CMailboxFile::ExtractRawTo,
         "To:\nX: 1\nTo: Ann <a@b>\n", QStringLiteral(" Ann <a@b>")},
        {"CR LF: the empty first value is a lone CR", &CMailboxFile::ExtractRawTo,
         "To:\r\nX: 1\r\nTo: Ann\r\n", QStringLiteral("\r")},
        {"From after a line feed", &CMailboxFile::ExtractRawFrom,
         "\r\nX: 1\r\nFrom: Bob\r\n\r\nbody", QStringLiteral(" Bob\r")},
        {"From: at offset 0", &CMailboxFile::ExtractRawFrom, "From:Bob\nx", QStringLiteral("Bob")},
        {"From in the body counts", &CMailboxFile::ExtractRawFrom, "X: 1\n\nbody\nFrom: late\n",
         QStringLiteral(" late")},
        {"folded lines are not joined", &CMailboxFile::ExtractRawSubject,
         "X: 1\nSubject: first\n second\n", QStringLiteral(" first")},
        {"value runs to the end of the block", &CMailboxFile::ExtractRawSubject,
         "X: 1\nSubject: end", QStringLiteral(" end")},
        {"bytes widened one by one", &CMailboxFile::ExtractRawSubject,
         "X: 1\nSubject: \x93quoted\x94 caf\xe9\n",
         QStringLiteral(" \u201cquoted\u201d caf\u00e9")},
        {"case-sensitive", &CMailboxFile::ExtractRawSubject, "X: 1\nsubject: no\nSUBJECT: no\n",
         QString()},
        {"no field", &CMailboxFile::ExtractRawTo, "X: 1\nCc: a\n", QString()},
        {"From: data of seven bytes or fewer", &CMailboxFile::ExtractRawFrom, "From:ab", QString()},
        {"To: four bytes or fewer", &CMailboxFile::ExtractRawTo, "To:a", QString()},
        {"To: five bytes", &CMailboxFile::ExtractRawTo, "To:ab", QStringLiteral("ab")},
        {"Subject: nine bytes or fewer", &CMailboxFile::ExtractRawSubject, "Subject:a", QString()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.extract(c.block.constData(), Size(c.block)), c.value) << c.what;
    }
}

TEST_F(MailboxFileTest, OpenAndReadFailures) {
    CMailboxFile missing;
    // A missing file and a folder both fail to open and leave an error text.
    EXPECT_FALSE(missing.OpenSource(dir_.filePath(QStringLiteral("no-such-file"))));
    EXPECT_FALSE(missing.ErrorString().isEmpty());
    CMailboxFile folder;
    EXPECT_FALSE(folder.OpenSource(dir_.path()));
    EXPECT_FALSE(folder.ErrorString().isEmpty());

    // A block above 4 GiB is an error for that message, never a truncated read.
    CMailboxFile scanner;
    ASSERT_TRUE(scanner.OpenSource(Write("From a\nx\n")));
    // Offsets set by hand make block 1 run from 9 to 2^32 + 20, a length above 4 GiB.
    scanner.offsets = {0, 9, (std::uint64_t{1} << 32) + 20};
    QByteArray block;
    EXPECT_TRUE(scanner.ReadBlock(0, block));
    EXPECT_EQ(block, QByteArray("From a\nx\n"));
    EXPECT_FALSE(scanner.ReadBlock(1, block));
    EXPECT_TRUE(scanner.ErrorString().contains(QStringLiteral("4 GiB")));
    // The failed read leaves the output block empty, not holding block 0's bytes from the call
    // before.
    EXPECT_TRUE(block.isEmpty());
}

// A header block longer than the message component reads is refused before the block is read,
// so that no job holds it; a long message with a short header block is read whole.
TEST_F(MailboxFileTest, BlockWhoseHeaderIsBeyondTheLimitIsRefusedUnread) {
    // mime::kLongestHeaderBlock is the limit: ReadBlock refuses a block whose header runs that
    // long or longer before reading it.
    const qsizetype limit = static_cast<qsizetype>(mime::kLongestHeaderBlock);
    struct Case {
        const char* what;
        QByteArray message;
        bool read;
    };
    const std::vector<Case> cases = {
        {"a subject as long as the limit", "Subject: " + QByteArray(limit, 'x') + "\n\nbody\n",
         false},
        {"folded lines beyond the limit, no empty line",
         "Subject: s\n" + QByteArray(" folded line\n").repeated(limit / 13 + 1), false},
        {"a short header block and a body beyond the limit",
         "Subject: s\n\n" + QByteArray(limit + 10, 'b'), true},
        {"a header block just within the limit",
         "Subject: " + QByteArray(limit - 1024, 'x') + "\r\n\r\n" + QByteArray(2048, 'b'), true},
    };
    QByteArray mbox;
    for (const Case& c : cases) {
        // A trailing line feed after each message lets the next "From " line form a separator even
        // when the body lacks a final line end.
        mbox += "From a@example.org Mon Jan  5 10:00:00 2009\n" + c.message + "\n";
    }
    CMailboxFile scanner;
    ASSERT_TRUE(scanner.OpenSource(Write(mbox)));
    ASSERT_TRUE(scanner.ScanMbox());
    ASSERT_EQ(scanner.MessageCount(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        QByteArray block;
        EXPECT_EQ(scanner.ReadBlock(i, block), cases[i].read);
        if (cases[i].read) {
            EXPECT_EQ(static_cast<std::uint64_t>(block.size()),
                      scanner.offsets[i + 1] - scanner.offsets[i]);
        } else {
            EXPECT_TRUE(block.isEmpty());
            // The error counts messages from 1, so block i is reported as message i + 1.
            EXPECT_EQ(scanner.ErrorString().toStdString(),
                      QStringLiteral("the header of message %1 is longer than %2 bytes")
                          .arg(i + 1)
                          .arg(limit)
                          .toStdString());
        }
    }
}

// A maildir read as one file per message: block i is file i whole, whatever it begins with,
// and the marks come from the file's folder and name.
TEST_F(MailboxFileTest, MessageFilesAreBlocksOfTheirOwn) {
    ASSERT_TRUE(QDir(dir_.path()).mkpath(QStringLiteral("md/cur")));
    ASSERT_TRUE(QDir(dir_.path()).mkpath(QStringLiteral("md/new")));
    // The first file holds "\nFrom " in its body, yet it stays one block, because each file is its
    // own message with no separator scan.
    const QStringList files = {
        Write("Subject: one\n\nFrom here on\n", QStringLiteral("md/cur/1.host:2,RS")),
        Write("\nSubject: two\n\nbody\n", QStringLiteral("md/new/2.host")),
        Write("", QStringLiteral("md/cur/3.host:2,")),
    };
    CMailboxFile scanner;
    ASSERT_TRUE(scanner.OpenMessageFiles(dir_.filePath(QStringLiteral("md")), files));
    EXPECT_TRUE(scanner.IsMessageFiles());
    // No scan is run: opening the files already gives a complete table of three messages.
    EXPECT_TRUE(scanner.ScanComplete());
    EXPECT_EQ(scanner.MessageCount(), 3u);
    EXPECT_EQ(scanner.Path(), dir_.filePath(QStringLiteral("md")));
    // The source length is the sum of the file sizes, 27 + 20 + 0 bytes.
    EXPECT_EQ(scanner.SourceLength(), 27u + 20u);
    QByteArray bytes;
    ASSERT_TRUE(scanner.ReadBlock(0, bytes));
    EXPECT_EQ(bytes, QByteArray("Subject: one\n\nFrom here on\n"));
    ASSERT_TRUE(scanner.ReadBlock(1, bytes));
    EXPECT_EQ(bytes, QByteArray("\nSubject: two\n\nbody\n"));
    ASSERT_TRUE(scanner.ReadBlock(2, bytes));
    EXPECT_TRUE(bytes.isEmpty());
    EXPECT_FALSE(scanner.ReadBlock(3, bytes));

    struct Case {
        std::size_t index;
        bool inNew;
        QByteArray flags;
    };
    // inNew comes from the new/ folder, and the flags from the text after ":2," in the file name,
    // empty when nothing follows it.
    for (const Case& c : {Case{0, false, "RS"}, Case{1, true, ""}, Case{2, false, ""}}) {
        const auto mark = scanner.MaildirMarkOf(c.index);
        ASSERT_TRUE(mark.has_value()) << c.index;
        EXPECT_EQ(mark->inNew, c.inNew) << c.index;
        EXPECT_EQ(mark->flags, c.flags) << c.index;
    }
    EXPECT_FALSE(scanner.MaildirMarkOf(3).has_value());

    // A message file gone since it was found: that message fails with its file named.
    ASSERT_TRUE(QFile::remove(files[1]));
    // The message whose file was removed fails with that file named in the error, while other
    // messages still read.
    EXPECT_FALSE(scanner.ReadBlock(1, bytes));
    EXPECT_TRUE(scanner.ErrorString().contains(files[1])) << scanner.ErrorString().toStdString();
    ASSERT_TRUE(scanner.ReadBlock(0, bytes));

    // Files outside cur/ and new/ (a folder of .eml files) carry no maildir marks.
    CMailboxFile eml;
    ASSERT_TRUE(
        eml.OpenMessageFiles(dir_.path(), {Write("Subject: x\n\n", QStringLiteral("a.eml"))}));
    EXPECT_FALSE(eml.MaildirMarkOf(0).has_value());
    // Opening fails when a listed file is missing, and the error names that file.
    EXPECT_FALSE(eml.OpenMessageFiles(dir_.path(), {dir_.filePath(QStringLiteral("gone.eml"))}));
    EXPECT_TRUE(eml.ErrorString().contains(QStringLiteral("gone.eml")));
}

}  // namespace
}  // namespace vp
