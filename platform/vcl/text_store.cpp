// TextStore: the row starts beside the text, kept in step by every change. Tests: tests/vcl/memo_test.cpp.
#include "text_store.h"

#include <algorithm>

#include "line_breaks.h"

namespace vcl_detail {

namespace {

// Calls rowEnd(at) for each CR LF of text, at the offset after it.
template <class RowEnd>
void ForEachCrLf(std::string_view text, RowEnd&& rowEnd) {
  for (std::size_t from = 0;;) {
    const LineBreak found = NextBreak(text, from);
    if (found.length == 0) return;
    if (found.length == 2) rowEnd(found.at + 2);
    from = found.at + found.length;
  }
}

}  // namespace

std::string WithCrLfBreaks(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 32);
  ForEachLine(text, [&out](std::string_view line) { out.append(line); }, [&out] { out.append("\r\n"); });
  return out;
}

void TextStore::Clear() {
  std::string().swap(text_);
  std::vector<std::size_t>(1, 0).swap(rowStarts_);
  longestRow_ = 0;
  ++version_;
}

void TextStore::NoteRowEnd() {
  const std::size_t row = rowStarts_.size() - 1;
  if (RowLength(row) > RowLength(longestRow_)) longestRow_ = row;
}

void TextStore::FindLongestRow() {
  longestRow_ = 0;
  for (std::size_t row = 1; row < rowStarts_.size(); ++row) {
    if (RowLength(row) > RowLength(longestRow_)) longestRow_ = row;
  }
}

void TextStore::Assign(std::string&& text) {
  Clear();
  text_ = std::move(text);
  ForEachCrLf(text_, [this](std::size_t start) {
    rowStarts_.push_back(start);
  });
  FindLongestRow();
}

void TextStore::AppendExact(std::string_view text) {
  const std::size_t base = text_.size();
  // A CR LF may be made of the text's last CR and the new text's first LF.
  const bool joins = !text_.empty() && text_.back() == '\r' && !text.empty() && text.front() == '\n';
  text_.append(text);
  if (joins) {
    NoteRowEnd();
    rowStarts_.push_back(base + 1);
  }
  ForEachCrLf(text.substr(joins ? 1 : 0), [this, base, joins](std::size_t start) {
    NoteRowEnd();
    rowStarts_.push_back(base + (joins ? 1 : 0) + start);
  });
  NoteRowEnd();
  ++version_;
}

void TextStore::AddLine(std::string_view line) {
  if (RowLength(rowStarts_.size() - 1) != 0) {
    text_.append("\r\n");
    rowStarts_.push_back(text_.size());
  }
  text_.append(line);
  NoteRowEnd();
  text_.append("\r\n");
  rowStarts_.push_back(text_.size());
  ++version_;
}

void TextStore::InsertLine(std::size_t index, std::string_view line) {
  if (index >= Lines()) {
    AddLine(line);
    return;
  }
  const std::size_t at = rowStarts_[index];
  text_.insert(at, line);
  text_.insert(at + line.size(), "\r\n");
  const std::size_t shift = line.size() + 2;
  for (std::size_t row = index + 1; row < rowStarts_.size(); ++row) rowStarts_[row] += shift;
  rowStarts_.insert(rowStarts_.begin() + static_cast<std::ptrdiff_t>(index) + 1, at + shift);
  FindLongestRow();
  ++version_;
}

void TextStore::Replace(std::size_t from, std::size_t to, std::string_view text) {
  text_.replace(from, to - from, text);
  // Rows whose break lay in [from, to) are gone; the rest after them move by the change in size.
  const auto first = std::upper_bound(rowStarts_.begin(), rowStarts_.end(), from);
  const auto last = std::upper_bound(first, rowStarts_.end(), to);
  std::vector<std::size_t> added;
  ForEachCrLf(text, [&added, from](std::size_t start) { added.push_back(from + start); });
  const std::ptrdiff_t shift = static_cast<std::ptrdiff_t>(text.size()) - static_cast<std::ptrdiff_t>(to - from);
  for (auto it = last; it != rowStarts_.end(); ++it) *it = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(*it) + shift);
  const bool sameRows = first == last && added.empty();
  const auto at = rowStarts_.erase(first, last);
  rowStarts_.insert(at, added.begin(), added.end());
  // An edit inside one row (typing) looks at that row only, unless it shortened the longest one.
  const std::size_t row = RowOf(from);
  if (!sameRows || (row == longestRow_ && shift < 0)) FindLongestRow();
  else if (RowLength(row) > RowLength(longestRow_)) longestRow_ = row;
  ++version_;
}

std::size_t TextStore::RowOf(std::size_t offset) const {
  return static_cast<std::size_t>(std::upper_bound(rowStarts_.begin(), rowStarts_.end(), offset) - rowStarts_.begin()) - 1;
}

std::string TextStore::TakeText() {
  std::string text = std::move(text_);
  Clear();
  return text;
}

}  // namespace vcl_detail
