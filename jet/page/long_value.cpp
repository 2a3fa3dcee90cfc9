/*
 * Reads a long value in two steps: ParseLongValueRef decodes the reference in the field, then
 * ForEachLongValueRow fetches the data from one row or along a chain, getting each row through
 * ReadRowAt. ReadLongValue joins the pieces into one buffer. The checks here throw Corrupt, with
 * `where` at the front of the text to say which value is damaged.
 */
#include "jet/page/long_value.h"

#include <unordered_set>

#include "jet/page/data_page.h"

namespace jet {

// The returned bytes are a view into the page kept in `holder`, so the caller must hold on to it
// while using them.
Bytes ReadRowAt(PageFile& file, RowPointer ptr, PageRef& holder, const std::string& where) {
  // Page 0 is refused as a target; in a chain it marks the end.
  if (ptr.page == 0 || ptr.page >= file.pageCount()) {
    throw JetError(ErrorKind::Corrupt, where + ": row pointer to page " + std::to_string(ptr.page) +
                                           " is outside the file");
  }
  holder = file.Read(ptr.page);
  DataPage page(holder);
  if (ptr.row >= page.rowCount()) {
    throw JetError(ErrorKind::Corrupt, where + ": row pointer to missing row " + std::to_string(ptr.row) +
                                           " of page " + std::to_string(ptr.page));
  }
  if (page.slot(ptr.row).deleted()) {
    throw JetError(ErrorKind::Corrupt, where + ": row pointer to deleted row " + std::to_string(ptr.row) +
                                           " of page " + std::to_string(ptr.page));
  }
  return page.row(ptr.row);
}

LongValueRef ParseLongValueRef(Bytes field, const std::string& where) {
  LongValueRef ref;
  std::uint32_t head = U32(field, 0, where);
  // The low 30 bits are the length and the top two the kind: 0x40000064 is a single row of 100
  // bytes.
  ref.length = head & kLongValueLengthMask;
  ref.first = RowPointer::FromRaw(U32(field, kLongValueRowPointerOffset, where));
  // The fields read above end at byte 8; the whole 12-byte header must be there before the inline
  // data is cut off behind it.
  RequireRange(field, 0, kLongValueHeaderSize, where);
  // Tested first, so this flag wins if both are set; `first` then has no use.
  if (head & kLongValueInlineFlag) {
    ref.kind = LongValueKind::Inline;
    ref.inlineData = field.subspan(kLongValueHeaderSize);
    // Must match exactly: a declared length of 8 needs a field of 20 bytes, and spare bytes are
    // refused as well.
    if (ref.inlineData.size() != ref.length) {
      throw JetError(ErrorKind::Corrupt, where + ": inline long value declares " + std::to_string(ref.length) +
                                             " bytes but holds " + std::to_string(ref.inlineData.size()));
    }
  } else if (head & kLongValueSingleRowFlag) {
    ref.kind = LongValueKind::SingleRow;
  } else {
    ref.kind = LongValueKind::Chain;
  }
  return ref;
}

void ForEachLongValueRow(PageFile& file, const LongValueRef& ref, const std::string& where,
                         const std::function<void(RowPointer, Bytes)>& visit) {
  // Nothing is stored in rows; the caller takes inlineData instead.
  if (ref.kind == LongValueKind::Inline) return;
  PageRef holder;
  if (ref.kind == LongValueKind::SingleRow) {
    Bytes row = ReadRowAt(file, ref.first, holder, where);
    // A longer row is accepted and cut to the declared length; only a shorter one is damage.
    if (row.size() < ref.length) {
      throw JetError(ErrorKind::Corrupt, where + ": long value declares " + std::to_string(ref.length) +
                                             " bytes but its row holds " + std::to_string(row.size()));
    }
    visit(ref.first, row.first(ref.length));
    return;
  }
  // Every link must carry data, so the declared length bounds the chain;
  // the visited set catches loops before that.
  std::uint64_t remaining = ref.length;
  RowPointer at = ref.first;
  std::unordered_set<std::uint32_t> seen;
  // A length of 0 visits nothing. Once the last byte is delivered the walk stops, and the next
  // pointer of the final row is not followed.
  while (remaining > 0) {
    if (at.page == 0) {
      throw JetError(ErrorKind::Corrupt, where + ": long value chain ends " + std::to_string(remaining) +
                                             " bytes short");
    }
    // Remembers the whole pointer rather than the page, since links may share a page.
    if (!seen.insert(at.raw()).second) {
      throw JetError(ErrorKind::Corrupt, where + ": long value chain loops at page " + std::to_string(at.page) +
                                             " row " + std::to_string(at.row));
    }
    Bytes row = ReadRowAt(file, at, holder, where);
    // Each chain row opens with the pointer to the next. Rows of 604 and 404 bytes thus give 600 +
    // 400 = 1000 bytes of data.
    RowPointer next = RowPointer::FromRaw(U32(row, 0, where));
    Bytes data = row.subspan(4);
    // An empty link would leave `remaining` unchanged and so escape the bound on the chain.
    if (data.empty()) {
      throw JetError(ErrorKind::Corrupt, where + ": empty link in long value chain at page " +
                                             std::to_string(at.page));
    }
    // Also keeps the unsigned subtraction below from wrapping round.
    if (data.size() > remaining) {
      throw JetError(ErrorKind::Corrupt, where + ": long value chain runs past its declared length " +
                                             std::to_string(ref.length));
    }
    // The next turn replaces `holder`, so the visitor must copy what it wants to keep.
    visit(at, data);
    remaining -= data.size();
    at = next;
  }
}

std::vector<std::uint8_t> ReadLongValue(PageFile& file, Bytes field, const std::string& where) {
  LongValueRef ref = ParseLongValueRef(field, where);
  if (ref.kind == LongValueKind::Inline) return {ref.inlineData.begin(), ref.inlineData.end()};
  // Checked before the reserve, as a damaged length could otherwise ask for almost 1 GiB.
  if (ref.length > file.fileSize()) {
    throw JetError(ErrorKind::Corrupt, where + ": long value length " + std::to_string(ref.length) +
                                           " exceeds the file size");
  }
  std::vector<std::uint8_t> out;
  out.reserve(ref.length);
  ForEachLongValueRow(file, ref, where, [&](RowPointer, Bytes data) { out.insert(out.end(), data.begin(), data.end()); });
  return out;
}

}  // namespace jet
