// The text store behind TMemo's text view: one CP_ACP text and where each of its rows starts, so that a text of
// 50 MB or a listing of a million lines is held once, in bytes, and reached by row without a scan. Entry point:
// TextStore. Private to the toolkit. Tests: tests/vcl/memo_test.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vcl_detail {

// Rows and breaks. Invariants: rowStarts_ is never empty, rowStarts_[0] == 0, and every further entry follows a
// CR LF of text_ that ends the row before it (a row break), ascending. A row may itself hold CR and LF
// characters (a listed value's own, a lone one of a program's text): they belong to the row and are no break.
// The last row may be empty: the text then ends with a row break, and that empty row is no line of Lines().
// Offsets are byte offsets into Text(); an offset never falls inside a row break.
class TextStore {
 public:
  TextStore() { Clear(); }

  void Clear();
  // Replaces the whole text by a program's text, taken over without a copy: each CR LF breaks a row, a lone CR
  // or LF stays a character of its row.
  void Assign(std::string&& text);
  // Appends a program's text under the same rule.
  void AppendExact(std::string_view text);
  // Appends line as a new last row, kept as it is (its own CR and LF, CR LF included, are characters of the
  // row), and a row break after it; after a row break first when the last row has text.
  void AddLine(std::string_view line);
  // Inserts line as row index (0 <= index <= Lines()), kept as AddLine keeps it.
  void InsertLine(std::size_t index, std::string_view line);
  // Replaces the bytes [from, to) by text, each CR LF of which breaks a row (a person's text, its breaks
  // already made CR LF, or text that an undo puts back).
  void Replace(std::size_t from, std::size_t to, std::string_view text);

  const std::string& Text() const { return text_; }
  std::string TakeText();
  std::size_t Rows() const { return rowStarts_.size(); }
  // Rows, less a last empty row.
  std::size_t Lines() const { return rowStarts_.size() - (RowLength(rowStarts_.size() - 1) == 0 ? 1 : 0); }
  std::size_t RowStart(std::size_t row) const { return rowStarts_[row]; }
  std::size_t RowLength(std::size_t row) const {
    const std::size_t end = row + 1 < rowStarts_.size() ? rowStarts_[row + 1] - 2 : text_.size();
    return end - rowStarts_[row];
  }
  std::string_view Row(std::size_t row) const { return std::string_view(text_).substr(rowStarts_[row], RowLength(row)); }
  // The row that holds offset (a row's end belongs to that row).
  std::size_t RowOf(std::size_t offset) const;
  // The row with the most bytes: the first candidate for the widest row.
  std::size_t LongestRow() const { return longestRow_; }
  // Changes with every change of the text, so that what is derived from it knows when to derive again.
  std::uint64_t Version() const { return version_; }

 private:
  void NoteRowEnd();
  void FindLongestRow();

  std::string text_;
  std::vector<std::size_t> rowStarts_;
  std::size_t longestRow_ = 0;
  std::uint64_t version_ = 0;
};

// A person's text with its CR LF, lone CR and lone LF each made a CR LF (the source area's rule for what is
// typed and pasted).
std::string WithCrLfBreaks(std::string_view text);

}  // namespace vcl_detail
