// The text view, private to the toolkit: TMemo shows and edits a large text (a 50 MB paste, a Replace result, an
// Execute listing of a million lines) and any text whose rows hold their own CR or LF through it, instead of
// Qt's text document, which costs many times the text's size in time and memory and knows no CR or LF inside a
// line. Entry point: TextView, which TMemo lays over its QPlainTextEdit; the rare edits that the view does not
// make itself hand the text over to that editor. Tests: tests/vcl/memo_test.cpp.
#pragma once

#include <QAbstractScrollArea>
#include <QClipboard>
#include <QString>
#include <QVariant>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "text_store.h"

class QInputMethodEvent;
class QKeyEvent;

namespace vcl_detail {

// Paints only the rows in sight, in the font and palette of the editor it covers (keyOwner, its parent), both
// scroll bars always on, no wrapping; a CR or LF inside a row is drawn as the mark U+240D or U+240A (one unit
// each, so columns are the same with and without marks). The keyboard focus stays on keyOwner; TMemo passes its
// keys and input-method text in through HandleKey and InputMethod. Positions are a row and a UTF-16 column
// within that row's text; what a person types or pastes has its breaks made CR LF. Edits can be undone.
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
  // The same after an edit of the view's own, which has kept the measures of the rows it did not touch.
  void Refresh();

  Position Caret() const { return caret_; }
  Position Anchor() const { return anchor_; }
  void Select(Position anchor, Position caret);
  bool HasSelection() const { return Before(anchor_, caret_) || Before(caret_, anchor_); }
  // The caret moves (with Shift, extending the selection), select all, copy, cut, paste, undo, redo, typing,
  // Enter and the deleting keys; true when the key was one of them. Anything else is left to the caller.
  bool HandleKey(QKeyEvent* event);
  // Input-method text: what it commits is typed at the caret, what it composes is shown there until then; and
  // what the input method asks of the editor (where the caret is, the text around it) while the view holds the text.
  void InputMethod(QInputMethodEvent* event);
  QVariant InputMethodQuery(Qt::InputMethodQuery query) const;

  // The edits, also for the context menu.
  void Insert(const QString& text);  // replaces the selection; its breaks become CR LF
  void Paste(QClipboard::Mode mode = QClipboard::Clipboard);
  void Copy() const;
  void Cut();
  void DeleteSelection();
  void SelectAll();
  void Undo();
  void Redo();
  bool CanUndo() const { return !undo_.empty(); }
  bool CanRedo() const { return !redo_.empty(); }
  QString SelectedText() const;

  // Byte offsets into the store and positions, both ways.
  std::size_t OffsetOf(Position at) const;
  Position PositionOf(std::size_t offset) const;
  // A row's text as painted: CP_ACP turned into UTF-16, its own CR and LF as their marks.
  QString RowText(int row) const;
  int RowCount() const { return static_cast<int>(store_.Rows()); }
  // Where a row starts in UTF-16 units when every row break counts one unit ("\n", as an editor's plain text
  // has it): what assistive technology counts in. Found in one pass after each change, when first asked.
  long long UnitStart(int row) const;
  long long UnitCount() const;
  int RowAtUnit(long long unit) const;

  // Hands the text over to the editor, for the rare edit that only the editor makes.
  std::function<void()> onHandOver;
  // Runs after each move of the caret, the view's own edits included.
  std::function<void()> onCaretMoved;
  // Shows the area's context menu at a global position.
  std::function<void(const QPoint&)> onContextMenu;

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
  static bool Before(Position a, Position b) { return a.row < b.row || (a.row == b.row && a.column < b.column); }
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
  // One undoable change: the bytes [from, from + insertedLength) replaced removed, and the selection before.
  struct Edit {
    std::size_t from = 0;
    std::string removed;
    std::size_t insertedLength = 0;
    Position anchor, caret;
    bool typing = false;  // one typed character: a run of them is undone at once
  };
  // Replaces the bytes [from, to) by bytes (their breaks already CR LF), records the change and puts the caret
  // after the new bytes.
  void ReplaceBytes(std::size_t from, std::size_t to, const std::string& bytes, bool typing);
  void ApplyEdit(std::vector<Edit>& from, std::vector<Edit>& to);
  void DeleteFromCaret(bool forward, bool word);
  void Edited();

  QString preedit_;  // what the input method is composing
  mutable std::vector<long long> unitStarts_;   // UnitStart of every row and the count after the last
  mutable std::uint64_t unitsVersion_ = ~std::uint64_t{0};
  std::vector<Edit> undo_, redo_;

  QWidget* keyOwner_;
  TextStore store_;
  Position caret_, anchor_;
  int textWidth_ = 0;
  bool fitQueued_ = false;
  mutable std::unordered_map<int, RowPieces> pieces_;  // rows measured since the text or the font changed
  mutable std::vector<double> advances_;               // the font's advance per UTF-16 unit, -1 until measured
};

}  // namespace vcl_detail
