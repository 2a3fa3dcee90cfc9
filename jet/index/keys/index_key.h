// IndexKey: the key bytes a Jet 4 index entry stores for a row, encoded from
// the row's decoded values, so that an index can be checked against its rows
// and rebuilt from them.
//
// A key is, for each column of the index in order, one flag byte and the
// value's bytes, laid out so that comparing keys as unsigned bytes orders
// the rows as the index does:
//
//   flag   0x7F present, ascending    0x80 present, descending
//          0x00 null, ascending       0xFF null, descending (no value bytes)
//   value  Byte                 the byte
//          Int, Long, Money     big-endian two's complement, top bit flipped
//          (and Complex)
//          Float, Double,       big-endian IEEE 754; positive: sign bit
//          DateTime             flipped; negative: every bit inverted
//          Boolean              never null: 0x00 true, 0xFF false
//          Numeric              0xFF + magnitude when positive, 0x00 +
//                               inverted magnitude when negative (16 bytes,
//                               big-endian; see below for descending)
//          GUID, Binary         8-byte segments, each followed by 0x09 when
//                               more follow, the last zero-padded and
//                               followed by its length (GUIDs as written out,
//                               the first three fields big-endian)
//          Text, Memo           General sort order weights (see
//                               AppendGeneralTextKey), case-insensitive
//
// A descending column inverts every value byte, with three quirks of Jet 4
// kept: a Numeric's leading sign byte stays as ascending (so negatives
// still come first), the 0x09 between binary segments is not inverted, and
// text adds a 0x00 before inverting and another after.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "jet/table/row.h"
#include "jet/table/table_def.h"

namespace jet {

// A key column's flag byte (see above), and a Boolean's value byte: true
// (-1 in a row) sorts before false.
inline constexpr std::uint8_t kKeyPresentAscending = 0x7F;
inline constexpr std::uint8_t kKeyPresentDescending = 0x80;
inline constexpr std::uint8_t kKeyNullAscending = 0x00;
inline constexpr std::uint8_t kKeyNullDescending = 0xFF;
inline constexpr std::uint8_t kKeyBooleanTrue = 0x00;
inline constexpr std::uint8_t kKeyBooleanFalse = 0xFF;

// The collation of a text column: a locale id and Jet's version of its rules.
struct TextSortOrder {
  std::uint16_t id = 0;       // 1033 (0x0409) General; 0 in files that predate the field
  std::uint8_t version = 0;   // 0: the General rules of Access 2000 to 2007
  bool operator==(const TextSortOrder&) const = default;
};
inline constexpr std::uint16_t kGeneralSortOrderId = 1033;

// Whether text keys in this sort order can be encoded: General version 0, or
// no sort order recorded (Jet 4's default is General).
bool IsGeneralSortOrder(TextSortOrder order);

// The sort order stored in the column's descriptor within def.bytes (found
// by column number); the column's own codePageOrSort when def has no bytes,
// as for a definition built in memory.
TextSortOrder TextSortOrderOf(const TableDef& def, const Column& column);

// The key an entry of `index` stores for a row of `def`, given the row's
// values indexed like def.columns (as DecodeRow returns them).
// Throws JetError:
//   NotImplemented  an OLE column (Jet 4 cannot index one) or a text column
//                   in a sort order other than General; the message names
//                   the column and what it is;
//   Corrupt         the index names a column the table does not have, or the
//                   values do not match the columns in number or type.
std::vector<std::uint8_t> EncodeIndexKey(const TableDef& def, const RealIndex& index,
                                         const std::vector<Value>& row);

// Appends one column's share of a key: its flag byte and value bytes. Text
// columns use `order`. Throws as EncodeIndexKey.
void AppendIndexKeyColumn(std::vector<std::uint8_t>& key, const Column& column, bool ascending,
                          const Value& value, TextSortOrder order = {kGeneralSortOrderId, 0});

// Where one character's inline weight lies in a key: `width` bytes from
// `offset` (inverted there when its column sorts descending).
struct KeyCharWeight {
  std::size_t offset = 0;
  std::uint8_t width = 0;
  char16_t c = 0;
};

// A text column's share of a key (General sort order) from its text as
// UTF-16, or from nothing for a null: the bytes AppendIndexKeyColumn gives
// for the same value, without going through UTF-8. With `weights`, where
// each character's inline weight went is added there.
void AppendIndexKeyText(std::vector<std::uint8_t>& key, bool ascending, const std::u16string* text,
                        std::vector<KeyCharWeight>* weights = nullptr);

// A column's share of the key of a stored row, from its field as SplitRow
// gives it: the one way the checker and the salvage encode a row's key. Text
// and memo are keyed from their stored UTF-16 (held in `text`, whose room is
// kept from call to call), which UTF-8 would change where it holds an
// unpaired surrogate; other types from their decoded value. Long values are
// read through `file`. Throws as AppendIndexKeyColumn, and JetError(Corrupt,
// "<where>: ...") for a field that does not decode.
// Returns false where the bytes may not be the ones Access writes: the text
// holds a character whose key no key Access wrote has shown (see
// GeneralTextKeyAttested).
bool AppendIndexKeyField(std::vector<std::uint8_t>& key, PageFile& file, const Column& column, bool ascending,
                         const RawField& field, TextSortOrder order, std::u16string& text,
                         const std::string& where);

// Appends the value bytes of a text in the General sort order: at most its
// first 255 UTF-16 units count, trailing spaces do not. An inline weight per
// character that has one (upper and lower case alike), 0x01, then only what
// the text needs: accent codes, a section of kana flags, a section of
// positioned codes for unprintable characters; finally 0x00 (the whole
// inverted and closed by a second 0x00 when descending).
void AppendGeneralTextKey(std::vector<std::uint8_t>& key, std::u16string_view text, bool ascending,
                          std::vector<KeyCharWeight>* weights = nullptr);

// Whether keys Access wrote have shown how it keys every character of the
// text that counts (the first 255 units). Characters that sort as several
// letters (ß as "ss") take places by a rule learned from Latin-1 ones (ß, æ,
// þ); beyond Latin-1 (œ, ĳ, ǆ, ﬁ) the rule is applied, but unattested.
bool GeneralTextKeyAttested(std::u16string_view text);

}  // namespace jet
