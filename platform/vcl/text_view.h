// A read-mostly view of a large text, private to the toolkit: TMemo shows a program's large text (a Replace
// result, an Execute listing of a million lines) through it instead of building Qt's text document, which costs
// many times the text's size in time and memory. Entry point: TextView, which TMemo lays over its
// QPlainTextEdit and hands over to that editor on the user's first edit.
// Tests: tests/vcl/memo_test.cpp.
#pragma once

#include <QAbstractScrollArea>
#include <QString>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class QKeyEvent;

namespace vcl_detail {

// A CP_ACP text with CR LF line breaks only, and where each of its rows starts.
// Invariants: rowStarts_ is never empty; rowStarts_[0] == 0 and every further entry follows a CR LF in text_,
// one entry per CR LF, ascending. A row is the text between two breaks (the last row may be empty: the text
// then ends with a line break, and that empty row is no line of Lines()).
class TextStore {
 public:
  TextStore() { Clear(); }

  void Clear();
  // Appends text whose CR LF, lone CR and lone LF each break a line.
  void Append(std::string_view text);
  // Replaces the whole text by text, whose CR LF, lone CR and lone LF each break a line. A text whose every
  // break is a CR LF (a Replace result, a listing) is taken over as it is, without a copy: only the row starts
  // are found, in one pass.
  void Assign(std::string&& text);
  // Appends text as a new last line that ends with a line break, after a break when the last row has text.
  void AddLine(std::string_view line);
  // Inserts text as line index (0 <= index <= LineCount()), ending with a line break.
  void InsertLine(int index, std::string_view line);

  const std::string& Text() const { return text_; }
  std::string TakeText();
  std::size_t Rows() const { return rowStarts_.size(); }
  // Rows, less a last empty row.
  std::size_t Lines() const { return rowStarts_.size() - (RowLength(rowStarts_.size() - 1) == 0 ? 1 : 0); }
  std::string_view Row(std::size_t row) const { return std::string_view(text_).substr(rowStarts_[row], RowLength(row)); }
  // The row with the most bytes: the first candidate for the widest row.
  std::size_t LongestRow() const { return longestRow_; }

 private:
  std::size_t RowLength(std::size_t row) const {
    const std::size_t end = row + 1 < rowStarts_.size() ? rowStarts_[row + 1] - 2 : text_.size();
    return end - rowStarts_[row];
  }
  void NoteRowEnd();

  std::string text_;
  std::vector<std::size_t> rowStarts_;
  std::size_t longestRow_ = 0;
};

// Paints only the rows in sight, in the font and palette of the editor it covers (keyOwner, its parent), both
// scroll bars always on, no wrapping. The keyboard focus stays on keyOwner; TMemo passes its keys in through
// HandleKey. Positions are a row and a UTF-16 column within that row's text.
class TextView : public QAbstractScrollArea {
 public:
  struct Position {
    int row = 0;
    int column = 0;
  };

  explicit TextView(QWidget* keyOwner);

  TextStore& Store() { return store_; }
  const TextStore& Store() const { return store_; }
  // After the store changed: the caret back to the start, the scroll bars fitted to the text (soon, once per
  // event, so that a million added lines cost one refit).
  void Reset();
  void Changed();

  Position Caret() const { return caret_; }
  Position Anchor() const { return anchor_; }
  // Select all, copy, and the caret moves (with Shift, extending the selection); true when the key was one of
  // them. Anything else is left to the caller.
  bool HandleKey(QKeyEvent* event);

  // Hands the text over to the editor; run before the view passes the editor a mouse event or the context
  // menu's request, which only the editor serves (the middle button's paste, the menu's edits).
  std::function<void()> onHandOver;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  QString RowText(int row) const;
  int RowCount() const { return static_cast<int>(store_.Rows()); }
  int VisibleRows() const;
  // Where a row's pieces start, in units and in pixels, each with one more entry for the row's end.
  struct RowPieces {
    std::vector<int> starts, xs;
  };
  const RowPieces& PiecesOf(int row, const QString& text) const;
  double CharAdvance(const QString& text, int at) const;
  int XOf(int row, const QString& text, int column) const;
  int ColumnAt(int row, const QString& text, int x) const;
  Position PositionAt(const QPoint& point) const;
  void MoveCaret(Position to, bool extend);
  void EnsureCaretVisible();
  void FitScrollBars();
  void WidenTo(int width);
  QString SelectedText() const;
  void ForwardToEditor(QEvent* event);

  QWidget* keyOwner_;
  TextStore store_;
  Position caret_, anchor_;
  int textWidth_ = 0;
  bool fitQueued_ = false;
  mutable std::unordered_map<int, RowPieces> pieces_;  // rows measured since the text or the font changed
  mutable std::vector<double> advances_;               // the font's advance per UTF-16 unit, -1 until measured
};

}  // namespace vcl_detail
