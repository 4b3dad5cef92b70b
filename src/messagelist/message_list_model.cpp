/*
 * Stores message rows compactly and serves them to views, and sorts and filters them without
 * building a QString for each comparison. Store encodes each row as one byte record: a flags byte,
 * then length-prefixed UTF-8 texts. Records are appended into 1 MiB chunks, and textsAt_ holds
 * each record's chunk and offset; TextsOf decodes a record into views. Once a row stream is set,
 * added rows are numbered and passed to it instead of being kept. MessageListProxyModel sorts a
 * column by getting ranks from SortRanks once, so lessThan compares two integers; a source reset
 * drops those ranks. Its filters are case-ignoring substring matches per column, with a
 * lower-cased ASCII copy that takes a byte-level path.
 */
#include "messagelist/message_list_model.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace vp {

// Maps a column to the row's field; the serial column gives the stored serialNumber text, and any
// unknown column gives an empty text.
QString MessageRow::Cell(int column) const {
    switch (column) {
        case MessageListModel::SerialColumn:
            return serialNumber;
        case MessageListModel::ItemTypeColumn:
            return itemType;
        case MessageListModel::AttachmentColumn:
            return attachment;
        case MessageListModel::ToColumn:
            return to;
        case MessageListModel::FromColumn:
            return from;
        case MessageListModel::SubjectColumn:
            return subject;
        case MessageListModel::DateColumn:
            return dateText;
        default:
            return QString();
    }
}

// Example: "03/14/2024 09:05:00" becomes "2024/03/14 09:05:00". Text shorter than 10, or without
// '/' at positions 2 and 5, is returned unchanged, so it still sorts but only as plain text.
QString DateSortKey(const QString& dateText) {
    // "MM/dd/yyyy HH:mm:ss" read as "yyyy/MM/dd HH:mm:ss": text order is then time order.
    // Plain slicing, as a sort asks for the key of every row many times.
    if (dateText.size() < 10 || dateText[2] != u'/' || dateText[5] != u'/') {
        return dateText;
    }
    const QStringView text(dateText);
    QString key;
    key.reserve(dateText.size());
    // The year is mid(6, 4), then '/', then "MM/dd" from left(5), then everything from position 10
    // on (the space and the time), so the key has the same length as the text.
    key.append(text.mid(6, 4)).append(u'/').append(text.left(5)).append(text.mid(10));
    return key;
}

QString MessageListModel::ColumnCaption(int column) {
    switch (column) {
        case SerialColumn:
            return QStringLiteral("S.No.");
        case ItemTypeColumn:
            return QStringLiteral("Item Type");
        case AttachmentColumn:
            return QStringLiteral("Attachment");
        case ToColumn:
            return QStringLiteral("To");
        case FromColumn:
            return QStringLiteral("From");
        case SubjectColumn:
            return QStringLiteral("Subject");
        case DateColumn:
            return QStringLiteral("Date/Time");
        default:
            return QString();
    }
}

MessageListModel::MessageListModel(QObject* parent) : QAbstractTableModel(parent) {}

MessageListModel::~MessageListModel() = default;

// Goes through AddRows so that a single row gets the same numbering, streaming and insert signals
// as a batch.
int MessageListModel::AddRow(MessageRow row) {
    std::vector<MessageRow> one;
    one.push_back(std::move(row));
    return AddRows(std::move(one));
}

// An empty batch signals nothing and leaves the model as it is.
int MessageListModel::AddRows(std::vector<MessageRow> rows) {
    if (rows.empty()) {
        return RowCount();
    }
    // Streamed rows are not stored: each gets rowNumber and a 1-based serial from rowCount_, which
    // alone grows, while textsAt_ stays empty. No insert signals are sent, and rowCount() keeps
    // reporting the stored rows.
    if (stream_) {
        for (MessageRow& row : rows) {
            row.rowNumber = rowCount_;
            row.serialNumber = QString::number(static_cast<qlonglong>(rowCount_) + 1);
            stream_(row);
            ++rowCount_;
        }
        return RowCount();
    }
    // beginInsertRows takes inclusive bounds: adding 3 rows to 10 announces rows 10 to 12.
    const int first = RowCount();
    const int last = first + static_cast<int>(rows.size()) - 1;
    beginInsertRows(QModelIndex(), first, last);
    for (const MessageRow& row : rows) {
        Store(row);
    }
    endInsertRows();
    return RowCount();
}

// An already empty model returns at once, without reset signals.
void MessageListModel::Clear() {
    if (rowCount_ == 0) {
        return;
    }
    // Reset signals are sent only when rows were stored; streamed rows never reached any view.
    const bool kept = !stream_;
    if (kept) {
        beginResetModel();
    }
    rowCount_ = 0;
    // Swapped with empty ones: assigning {} would keep the allocations.
    std::vector<std::uint64_t>().swap(textsAt_);
    std::vector<std::uint32_t>().swap(rowData_);
    chunks_.clear();
    // A zero chunkSize_ together with the empty chunks_ makes the next Store allocate a fresh
    // chunk.
    chunkSize_ = 0;
    chunkUsed_ = 0;
    if (kept) {
        endResetModel();
    }
}

// Clears first, so stored rows and streamed numbering never mix and numbering restarts at 0; an
// empty function returns the model to storing rows.
void MessageListModel::SetRowStream(std::function<void(const MessageRow&)> stream) {
    Clear();
    stream_ = std::move(stream);
}

namespace {

// The item type "Email" and the attachment "Yes" are kept as bits in a record's flags byte rather
// than as texts.
constexpr std::uint8_t kEmailItemFlag = 1;
constexpr std::uint8_t kAttachmentYesFlag = 2;
// Size of a text chunk; a record larger than this gets a chunk of exactly its own size.
constexpr std::size_t kChunkSize = 1 << 20;

// A length as 7-bit groups, the lowest first.
void PutLength(std::string& out, std::size_t length) {
    // Example: 300 (0x12C) is written as 0xAC (low seven bits 0x2C with the continuation bit),
    // then 0x02.
    while (length >= 0x80) {
        out.push_back(static_cast<char>((length & 0x7F) | 0x80));
        length >>= 7;
    }
    out.push_back(static_cast<char>(length));
}

// Reads a length as PutLength wrote it and returns a view of that many following bytes, moving at
// past them. It checks no bounds and relies on the layout Store writes.
QByteArrayView TakeText(const char*& at) {
    std::size_t length = 0;
    int shift = 0;
    for (;;) {
        const auto byte = static_cast<std::uint8_t>(*at++);
        length |= static_cast<std::size_t>(byte & 0x7F) << shift;
        if ((byte & 0x80) == 0) {
            break;
        }
        shift += 7;
    }
    const QByteArrayView text(at, static_cast<qsizetype>(length));
    at += length;
    return text;
}

void PutText(std::string& out, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    PutLength(out, static_cast<std::size_t>(utf8.size()));
    out.append(utf8.constData(), static_cast<std::size_t>(utf8.size()));
}

bool IsAscii(QByteArrayView text) {
    for (const char c : text) {
        // A byte with its high bit set, negative as signed char, belongs to a multi-byte UTF-8
        // sequence.
        if (static_cast<signed char>(c) < 0) {
            return false;
        }
    }
    return true;
}

char FoldAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

// As QString::compare with case ignored, for texts all in ASCII.
int CompareAsciiFolded(QByteArrayView a, QByteArrayView b) {
    const qsizetype common = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < common; ++i) {
        const char x = FoldAscii(a[i]);
        const char y = FoldAscii(b[i]);
        if (x != y) {
            return static_cast<unsigned char>(x) < static_cast<unsigned char>(y) ? -1 : 1;
        }
    }
    // On a common prefix the shorter text sorts first: "abc" against "ABCD" gives -1, and "abc"
    // against "ABC" gives 0.
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

int CompareFolded(QByteArrayView a, QByteArrayView b) {
    // The byte-level fold is used only when both texts are ASCII; otherwise both are decoded and
    // compared by Qt.
    if (IsAscii(a) && IsAscii(b)) {
        return CompareAsciiFolded(a, b);
    }
    return QString::compare(QString::fromUtf8(a), QString::fromUtf8(b), Qt::CaseInsensitive);
}

// DateSortKey of a date text held as UTF-8, into buffer when it is short and ASCII.
QByteArrayView DateKey(QByteArrayView date, std::array<char, 64>& buffer, QByteArray& spill) {
    // The same shape test as DateSortKey; a text that fails it is its own key.
    if (date.size() < 10 || date[2] != '/' || date[5] != '/') {
        return date;
    }
    // Dates over 64 bytes or outside ASCII go through DateSortKey; the returned view points into
    // spill, so spill must outlive the view.
    if (date.size() > static_cast<qsizetype>(buffer.size()) || !IsAscii(date)) {
        spill = DateSortKey(QString::fromUtf8(date)).toUtf8();
        return spill;
    }
    // The same slicing as DateSortKey, done on the bytes. The output is as long as the input, so
    // it fits the buffer.
    char* out = buffer.data();
    out = std::copy(date.data() + 6, date.data() + 10, out);
    *out++ = '/';
    out = std::copy(date.data(), date.data() + 5, out);
    out = std::copy(date.data() + 10, date.data() + date.size(), out);
    return QByteArrayView(buffer.data(), out - buffer.data());
}

// Whether text holds needle (both ASCII, needle folded already), case ignored.
bool ContainsAsciiFolded(QByteArrayView text, QByteArrayView needle) {
    // An empty needle matches any text.
    if (needle.isEmpty()) {
        return true;
    }
    // When the needle is longer than the text, last is negative, the loop does not run and the
    // result is false.
    const qsizetype last = text.size() - needle.size();
    for (qsizetype i = 0; i <= last; ++i) {
        qsizetype j = 0;
        while (j < needle.size() && FoldAscii(text[i + j]) == needle[j]) {
            ++j;
        }
        if (j == needle.size()) {
            return true;
        }
    }
    return false;
}

// A code point's value as UTF-8 writes it (any value below 2^21): comparing the bytes of two
// runs of such values compares the values one by one, a run before every longer run it begins.
void AppendValueBytes(char32_t value, std::string& out) {
    // Example: U+00E9 is written as 0xC3 0xA9, the usual UTF-8 bytes.
    if (value < 0x80) {
        out.push_back(static_cast<char>(value));
    } else if (value < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (value >> 6)));
        out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
    } else if (value < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (value >> 12)));
        out.push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (value >> 18)));
        out.push_back(static_cast<char>(0x80 | ((value >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
    }
}

// Appends the sort key of a text held as UTF-8: bytes that compare as QString::compare with
// case ignored compares the texts. That compares the texts' UTF-16 units case-folded (a low
// surrogate as the folded code point of its pair), so the key is those values one after
// another; an ASCII text's key is the text in lower case.
void AppendSortKey(QByteArrayView text, std::string& out) {
    // The ASCII key is the text lower-cased byte by byte, the same fold CompareAsciiFolded uses,
    // so both orders agree.
    if (IsAscii(text)) {
        for (const char c : text) {
            out.push_back(FoldAscii(c));
        }
        return;
    }
    const QString wide = QString::fromUtf8(text);
    char32_t last = 0;
    for (const QChar unit : wide) {
        char32_t value = unit.unicode();
        // A high surrogate has already been appended as its own value; the low unit after it is
        // replaced by the pair's whole code point before folding.
        if (unit.isLowSurrogate() && QChar::isHighSurrogate(last)) {
            value = QChar::surrogateToUcs4(static_cast<char16_t>(last), unit.unicode());
        }
        // last holds the raw previous unit, so a low surrogate combines only with the unit
        // directly before it.
        last = unit.unicode();
        AppendValueBytes(QChar::toCaseFolded(value), out);
    }
}

// The sort keys of every row of a column, one after another in one block.
struct SortKeys {
    std::string bytes;
    // at holds one entry per row plus a final entry equal to bytes.size(), so Length works for the
    // last row too.
    std::vector<std::uint64_t> at;  // row r's key is bytes [at[r], at[r + 1])

    std::uint64_t Length(std::uint32_t row) const { return at[row + 1] - at[row]; }

    // Eight bytes of row's key from depth on, the first in the highest byte, zeros past its
    // end.
    std::uint64_t Chunk(std::uint32_t row, std::uint64_t depth) const {
        const std::uint64_t length = Length(row);
        const char* key = bytes.data() + at[row];
        std::uint64_t chunk = 0;
        for (std::uint64_t i = depth; i < depth + 8; ++i) {
            chunk = (chunk << 8) | (i < length ? static_cast<std::uint8_t>(key[i]) : 0);
        }
        return chunk;
    }
};

// Gives each row of rows its place: keys are sorted eight bytes at a time, and only the rows
// still equal so far are looked at again, at the next eight bytes.
std::vector<std::uint32_t> RanksOf(const SortKeys& keys, std::size_t rowCount) {
    struct Entry {
        std::uint64_t chunk;
        std::uint32_t row;
        // left is 9 when the key goes on past this chunk, and 0 to 8 when it ends inside it.
        std::uint32_t left;  // key bytes from the chunk's start on, at most 9
    };
    struct Range {
        std::size_t begin;
        std::size_t end;
        std::uint64_t depth;
    };
    std::vector<Entry> entries(rowCount);
    for (std::size_t i = 0; i < rowCount; ++i) {
        entries[i].row = static_cast<std::uint32_t>(i);
    }
    std::vector<std::uint32_t> ranks(rowCount);
    // A stack of ranges still to be ordered. Each range is sorted only within itself, so the
    // positions of the ranges around it stay fixed.
    std::vector<Range> pending{{0, rowCount, 0}};
    while (!pending.empty()) {
        const Range range = pending.back();
        pending.pop_back();
        for (std::size_t i = range.begin; i < range.end; ++i) {
            Entry& entry = entries[i];
            const std::uint64_t length = keys.Length(entry.row);
            entry.chunk = keys.Chunk(entry.row, range.depth);
            entry.left = static_cast<std::uint32_t>(
                length > range.depth ? std::min<std::uint64_t>(length - range.depth, 9) : 0);
        }
        // A key that ends within the chunk comes before a longer one with the same bytes.
        std::sort(entries.begin() + static_cast<std::ptrdiff_t>(range.begin),
                  entries.begin() + static_cast<std::ptrdiff_t>(range.end),
                  [](const Entry& a, const Entry& b) {
                      // Zero padding makes "ab" and "ab\0" give the same chunk; their left values
                      // of 2 and 3 put the shorter key first.
                      return a.chunk != b.chunk ? a.chunk < b.chunk : a.left < b.left;
                  });
        std::size_t first = range.begin;
        while (first < range.end) {
            std::size_t last = first + 1;
            while (last < range.end && entries[last].chunk == entries[first].chunk &&
                   entries[last].left == entries[first].left) {
                ++last;
            }
            // Only a group of several keys with the same eight bytes and more bytes to come is
            // looked at again, eight bytes deeper. A single key, or keys that all end here, are
            // placed now.
            if (last - first > 1 && entries[first].left > 8) {
                pending.push_back({first, last, range.depth + 8});  // equal so far, not ended
            } else {
                for (std::size_t i = first; i < last; ++i) {
                    // A rank is the position of the group's first entry, so equal keys share a
                    // rank and compare as equal. Example: sorted keys "a", "b", "b", "c" get ranks
                    // 0, 1, 1, 3.
                    ranks[entries[i].row] = static_cast<std::uint32_t>(first);
                }
            }
            first = last;
        }
    }
    return ranks;
}

}  // namespace

// The serial number and rowNumber are not stored: both follow from the row's position. The texts
// are to, from, subject and date, in that order.
void MessageListModel::Store(const MessageRow& row) {
    // One row's texts, laid out as TextsOf reads them.
    std::string bytes;
    const bool email = row.itemType == EmailItemTypeText();
    const bool yes = row.attachment == AttachmentYesText();
    bytes.push_back(
        static_cast<char>((email ? kEmailItemFlag : 0) | (yes ? kAttachmentYesFlag : 0)));
    if (!email) {
        PutText(bytes, row.itemType);
    }
    if (!yes) {
        PutText(bytes, row.attachment);
    }
    for (const QString* text : {&row.to, &row.from, &row.subject, &row.dateText}) {
        PutText(bytes, *text);
    }
    // A record that does not fit the rest of the current chunk starts a new one, and that rest
    // stays unused. A record never spans two chunks, so each row's texts are one run of bytes.
    if (chunks_.empty() || chunkUsed_ + bytes.size() > chunkSize_) {
        chunkSize_ = std::max(kChunkSize, bytes.size());
        chunks_.push_back(std::make_unique<char[]>(chunkSize_));
        chunkUsed_ = 0;
    }
    std::copy(bytes.begin(), bytes.end(), chunks_.back().get() + chunkUsed_);
    // The chunk index goes in the high 32 bits and the offset in the low 32 bits, which TextsOf
    // splits with >> 32 and the low mask.
    textsAt_.push_back((static_cast<std::uint64_t>(chunks_.size() - 1) << 32) | chunkUsed_);
    chunkUsed_ += bytes.size();
    rowData_.push_back(row.rowData);
    ++rowCount_;
}

// The views point into chunk memory and stay valid only until Clear. The fields must be read in
// the order Store wrote them.
MessageListModel::StoredTexts MessageListModel::TextsOf(int row) const {
    const std::uint64_t at = textsAt_[static_cast<std::size_t>(row)];
    const char* bytes = chunks_[static_cast<std::size_t>(at >> 32)].get() + (at & 0xFFFFFFFFu);
    StoredTexts texts;
    const auto flags = static_cast<std::uint8_t>(*bytes++);
    texts.emailItem = (flags & kEmailItemFlag) != 0;
    texts.attachmentYes = (flags & kAttachmentYesFlag) != 0;
    if (!texts.emailItem) {
        texts.itemType = TakeText(bytes);
    }
    if (!texts.attachmentYes) {
        texts.attachment = TakeText(bytes);
    }
    for (QByteArrayView& cell : texts.cells) {
        cell = TakeText(bytes);
    }
    return texts;
}

QString MessageListModel::CellText(int row, int column) const {
    if (column == SerialColumn) {
        // The serial number is the 1-based position and is never stored.
        return QString::number(static_cast<qlonglong>(row) + 1);
    }
    const StoredTexts texts = TextsOf(row);
    if (column == ItemTypeColumn && texts.emailItem) {
        return EmailItemTypeText();
    }
    if (column == AttachmentColumn && texts.attachmentYes) {
        return AttachmentYesText();
    }
    return QString::fromUtf8(StoredCell(texts, column));
}

// Returns a cell as stored UTF-8 bytes, with no QString built. cells holds to, from, subject and
// date in Store's order, indexed from ToColumn.
QByteArrayView MessageListModel::StoredCell(const StoredTexts& texts, int column) const {
    switch (column) {
        case ItemTypeColumn:
            return texts.emailItem ? QByteArrayView("Email") : texts.itemType;
        case AttachmentColumn:
            return texts.attachmentYes ? QByteArrayView("Yes") : texts.attachment;
        case ToColumn:
        case FromColumn:
        case SubjectColumn:
        case DateColumn:
            return texts.cells[static_cast<std::size_t>(column - ToColumn)];
        default:
            return {};
    }
}

MessageRow MessageListModel::Row(int row) const {
    // Throws for any row that is not stored, so rows passed to a stream cannot be read back.
    if (row < 0 || row >= static_cast<int>(textsAt_.size())) {
        throw std::out_of_range("MessageListModel::Row");
    }
    MessageRow result;
    result.serialNumber = CellText(row, SerialColumn);
    result.itemType = CellText(row, ItemTypeColumn);
    result.attachment = CellText(row, AttachmentColumn);
    result.to = CellText(row, ToColumn);
    result.from = CellText(row, FromColumn);
    result.subject = CellText(row, SubjectColumn);
    result.dateText = CellText(row, DateColumn);
    result.rowData = rowData_[static_cast<std::size_t>(row)];
    result.rowNumber = row;
    return result;
}

int MessageListModel::CompareRows(int rowA, int rowB, int column) const {
    if (column == SerialColumn) {
        // The serial column orders by position.
        return rowA == rowB ? 0 : (rowA < rowB ? -1 : 1);
    }
    const QByteArrayView a = StoredCell(TextsOf(rowA), column);
    const QByteArrayView b = StoredCell(TextsOf(rowB), column);
    if (column != DateColumn) {
        return CompareFolded(a, b);
    }
    // Each side gets its own buffer and spill, since both keys must stay alive through the
    // comparison.
    std::array<char, 64> bufferA{};
    std::array<char, 64> bufferB{};
    QByteArray spillA;
    QByteArray spillB;
    return CompareFolded(DateKey(a, bufferA, spillA), DateKey(b, bufferB, spillB));
}

std::vector<std::uint32_t> MessageListModel::SortRanks(int column) const {
    // For the serial column the ranks are simply the positions.
    const std::size_t rows = textsAt_.size();  // none kept while rows are streamed
    if (column == SerialColumn) {
        std::vector<std::uint32_t> ranks(rows);
        for (std::size_t i = 0; i < rows; ++i) {
            ranks[i] = static_cast<std::uint32_t>(i);
        }
        return ranks;
    }
    SortKeys keys;
    keys.at.reserve(rows + 1);
    std::array<char, 64> buffer{};
    QByteArray spill;
    for (std::size_t row = 0; row < rows; ++row) {
        keys.at.push_back(keys.bytes.size());
        const QByteArrayView cell = StoredCell(TextsOf(static_cast<int>(row)), column);
        // One buffer and spill serve every row: AppendSortKey copies the key out before the next
        // row reuses them.
        AppendSortKey(column == DateColumn ? DateKey(cell, buffer, spill) : cell, keys.bytes);
    }
    keys.at.push_back(keys.bytes.size());
    return RanksOf(keys, rows);
}

bool MessageListModel::CellContains(int row, int column, const QString& text,
                                    QByteArrayView asciiFolded) const {
    if (column == SerialColumn) {
        return CellText(row, column).contains(text, Qt::CaseInsensitive);
    }
    const QByteArrayView cell = StoredCell(TextsOf(row), column);
    // A null asciiFolded, set for a filter that is not ASCII, skips the byte path, and so does a
    // cell that is not ASCII.
    if (!asciiFolded.isNull() && IsAscii(cell)) {
        return ContainsAsciiFolded(cell, asciiFolded);
    }
    return QString::fromUtf8(cell).contains(text, Qt::CaseInsensitive);
}

int MessageListModel::FindRowByNumber(int rowNumber) const {
    // Rows are only appended or all removed: a row's number is its position.
    return rowNumber >= 0 && rowNumber < static_cast<int>(textsAt_.size()) ? rowNumber : -1;
}

std::optional<std::uint32_t> MessageListModel::RowDataForNumber(int rowNumber) const {
    // Gives nullopt for a number that has no stored row, as with streamed rows.
    const int row = FindRowByNumber(rowNumber);
    if (row < 0) {
        return std::nullopt;
    }
    return rowData_[static_cast<std::size_t>(row)];
}

// The bounds read directly rather than through rowCount and columnCount: a sort asks for two
// indexes at each of its twenty million comparisons of a million rows.
QModelIndex MessageListModel::index(int row, int column, const QModelIndex& parent) const {
    if (parent.isValid() || row < 0 || column < 0 || column >= ColumnCount ||
        row >= static_cast<int>(textsAt_.size())) {
        return QModelIndex();
    }
    return createIndex(row, column);
}

int MessageListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(textsAt_.size());
}

int MessageListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

// A row not stored, or a column past ColumnCount, gives an empty QVariant.
QVariant MessageListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= ColumnCount) {
        return QVariant();
    }
    const int row = index.row();
    const int column = index.column();
    switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole:
            return CellText(row, column);
        case ImageRole:
            if (column == SerialColumn) {
                return kSerialImage;
            }
            if (column == ItemTypeColumn) {
                return kEmailImage;
            }
            if (column == AttachmentColumn && TextsOf(row).attachmentYes) {
                return kAttachmentImage;
            }
            return QVariant();
        case RowNumberRole:
            return row;
        case RowDataRole:
            return QVariant::fromValue<quint32>(rowData_[static_cast<std::size_t>(row)]);
        // SortRole gives the serial column its position and the date column its DateSortKey, so
        // the base class's generic sort also puts dates in time order.
        case SortRole:
            if (column == SerialColumn) {
                return row;
            }
            if (column == DateColumn) {
                return DateSortKey(CellText(row, column));
            }
            return CellText(row, column);
        case Qt::TextAlignmentRole:
            // Every column from ToColumn on is centred; the earlier columns keep the view's
            // default alignment.
            if (column >= ToColumn) {
                return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
            }
            return QVariant();
        default:
            return QVariant();
    }
}

QVariant MessageListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    if (role == Qt::DisplayRole) {
        return ColumnCaption(section);
    }
    // Header images are given only for sections that kHeaderImages covers.
    if (role == ImageRole && section < static_cast<int>(kHeaderImages.size())) {
        return kHeaderImages[static_cast<std::size_t>(section)];
    }
    return QVariant();
}

Qt::ItemFlags MessageListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) {
        return Qt::NoItemFlags;
    }
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

// The sort role and the case setting chosen here are the ones lessThan needs for its fast path.
MessageListProxyModel::MessageListProxyModel(QObject* parent) : QSortFilterProxyModel(parent) {
    setSortRole(MessageListModel::SortRole);
    setSortCaseSensitivity(Qt::CaseInsensitive);
}

bool MessageListProxyModel::IsFilterableColumn(int column) {
    return column >= MessageListModel::ToColumn && column <= MessageListModel::DateColumn;
}

void MessageListProxyModel::SetColumnFilter(int column, const QString& text) {
    // Columns outside To to Date, and a filter equal to the current one, change nothing and cause
    // no refilter.
    if (!IsFilterableColumn(column) || filters_[static_cast<std::size_t>(column)] == text) {
        return;
    }
    filters_[static_cast<std::size_t>(column)] = text;
    QByteArray folded;
    bool ascii = true;
    for (const QChar c : text) {
        ascii = ascii && c.unicode() < 0x80;
    }
    // Only an all-ASCII filter gets a lower-cased Latin-1 copy; any other filter keeps a null
    // copy, which CellContains treats as no byte-level path.
    if (ascii) {
        folded = text.toLower().toLatin1();
        if (folded.isNull()) {
            folded = QByteArray("");  // an empty filter still takes the ASCII path
        }
    }
    asciiFilters_[static_cast<std::size_t>(column)] = folded;
    Refilter();
}

QString MessageListProxyModel::ColumnFilter(int column) const {
    return IsFilterableColumn(column) ? filters_[static_cast<std::size_t>(column)] : QString();
}

void MessageListProxyModel::ClearFilters() {
    // Resets every column's filter and its ASCII copy, then refilters once.
    filters_ = {};
    asciiFilters_ = {};
    Refilter();
}

// One layout change rather than invalidateFilter: that tells the view of each run of rows
// hidden or shown apart, and a table view's row header goes over all its rows at each, so a
// filter that picks rows all over a sorted million took minutes. Told once, the view reads
// its rows once; selected rows that stay shown stay selected.
void MessageListProxyModel::Refilter() {
    invalidate();
}

int MessageListProxyModel::RowNumberAt(int viewRow) const {
    // Gives -1 when viewRow is not a row of the proxy.
    const QVariant number = index(viewRow, 0).data(MessageListModel::RowNumberRole);
    return number.isValid() ? number.toInt() : -1;
}

void MessageListProxyModel::setSourceModel(QAbstractItemModel* model) {
    // The old source's reset connection and its ranks are dropped; for a source that is not a
    // MessageListModel, list_ is null and the base class's paths are used.
    disconnect(resetConnection_);
    std::vector<std::uint32_t>().swap(ranks_);
    rankedColumn_ = -1;
    list_ = qobject_cast<const MessageListModel*>(model);
    if (model != nullptr) {
        // Made before the base class's own: the places are gone before it sorts the new rows.
        resetConnection_ = connect(model, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
            std::vector<std::uint32_t>().swap(ranks_);
            rankedColumn_ = -1;
        });
    }
    QSortFilterProxyModel::setSourceModel(model);
}

void MessageListProxyModel::sort(int column, Qt::SortOrder order) {
    if (list_ != nullptr && column > MessageListModel::SerialColumn &&
        column < MessageListModel::ColumnCount &&
        (column != rankedColumn_ || ranks_.size() != static_cast<std::size_t>(list_->rowCount()))) {
        ranks_ = list_->SortRanks(column);
        rankedColumn_ = column;
    }
    QSortFilterProxyModel::sort(column, order);
}

// A row is shown only when it matches every filter that is not empty.
bool MessageListProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
    const MessageListModel* list = list_;
    for (int column = MessageListModel::ToColumn; column <= MessageListModel::DateColumn;
         ++column) {
        const QString& filter = filters_[static_cast<std::size_t>(column)];
        if (filter.isEmpty()) {
            continue;
        }
        const bool contains =
            list != nullptr ? list->CellContains(sourceRow, column, filter,
                                                 asciiFilters_[static_cast<std::size_t>(column)])
                            : sourceModel()
                                  ->index(sourceRow, column, sourceParent)
                                  .data()
                                  .toString()
                                  .contains(filter, Qt::CaseInsensitive);
        if (!contains) {
            return false;
        }
    }
    return true;
}

// Compares the stored texts directly: a sort of a million rows asks for twenty million
// comparisons, and making two QStrings for each would take many seconds.
bool MessageListProxyModel::lessThan(const QModelIndex& sourceLeft,
                                     const QModelIndex& sourceRight) const {
    // The fast path only works under the settings the ranks and CompareRows assume; any other
    // setting falls back to the base class.
    if (list_ == nullptr || sortRole() != MessageListModel::SortRole ||
        sortCaseSensitivity() != Qt::CaseInsensitive || isSortLocaleAware()) {
        return QSortFilterProxyModel::lessThan(sourceLeft, sourceRight);
    }
    const auto left = static_cast<std::size_t>(sourceLeft.row());
    const auto right = static_cast<std::size_t>(sourceRight.row());
    // Ranks are used only for the column they were made for, and only when both rows lie within
    // them; otherwise the stored texts are compared directly.
    if (sourceLeft.column() == rankedColumn_ && left < ranks_.size() && right < ranks_.size()) {
        return ranks_[left] < ranks_[right];
    }
    return list_->CompareRows(sourceLeft.row(), sourceRight.row(), sourceLeft.column()) < 0;
}

}  // namespace vp
