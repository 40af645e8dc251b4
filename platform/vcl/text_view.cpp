// TextView: a text held once in a TextStore, painted row by row and edited in place. Rows are measured in
// pieces of kPiece UTF-16 units, the same pieces for painting, for the caret's x and for hitting a column with
// the mouse, so the three always agree; a row of megabytes costs one pass over its pieces, never one text
// layout of the whole row. An edit re-measures only the row it changed, unless it added or removed rows. Tests: tests/vcl/memo_test.cpp.
#include "text_view.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMetaObject>
#include <QPainter>
#include <QScrollBar>
#include <QVariant>
#include <algorithm>
#include <cmath>

#include "line_breaks.h"
#include "qt_support.h"

namespace vcl_detail {

namespace {

constexpr int kMargin = 4;      // the editor's own document margin, so the text does not jump on hand-over
constexpr int kPiece = 256;     // UTF-16 units measured and painted at once
constexpr int kMeasureAll = 1 << 16;  // rows up to this many UTF-16 units are shaped piece by piece
constexpr long long kMaxWidth = 0x3FFFFFFF;  // what a scroll bar's range can hold, with room to spare

// The end of the piece that starts at from: kPiece units on, never between the halves of a surrogate pair.
int PieceEnd(const QString& text, int from) {
  // A text of 600 units gives pieces ending at 256, 512 and 600. If unit 256 is the low half of a
  // pair, the first piece ends at 255 and the pair opens the next one. A piece that is cut back
  // still has 255 units, so a loop over pieces moves on.
  int end = std::min<int>(from + kPiece, static_cast<int>(text.size()));
  if (end < text.size() && text.at(end).isLowSurrogate()) --end;
  return end;
}

}  // namespace

// The view and its scroll bars refuse the focus so that it stays with keyOwner: keys and input
// method events reach the text only through HandleKey and InputMethod.
TextView::TextView(QWidget* keyOwner) : QAbstractScrollArea(keyOwner), keyOwner_(keyOwner) {
  if (auto* frame = qobject_cast<QFrame*>(keyOwner)) setFrameStyle(frame->frameStyle());
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setFocusPolicy(Qt::NoFocus);
  verticalScrollBar()->setFocusPolicy(Qt::NoFocus);
  horizontalScrollBar()->setFocusPolicy(Qt::NoFocus);
  viewport()->setCursor(Qt::IBeamCursor);
  // paintEvent fills the background itself, from the owner's palette.
  viewport()->setAutoFillBackground(false);
}

// The cached piece and character widths were measured in the old font. textWidth_ is zeroed before
// the fit because FitScrollBars keeps the width it finds there as a minimum.
void TextView::changeEvent(QEvent* event) {
  QAbstractScrollArea::changeEvent(event);
  if (event->type() == QEvent::FontChange) {
    pieces_.clear();
    advances_.clear();
    textWidth_ = 0;
    FitScrollBars();
  }
}

// For a new text: textWidth_ must go back to 0, or the scroll range would keep the room of the old
// text's widest row.
void TextView::Reset() {
  caret_ = anchor_ = Position{};
  textWidth_ = 0;
  verticalScrollBar()->setValue(0);
  horizontalScrollBar()->setValue(0);
  Changed();
}

// For a change that may touch any row: pieces_ is keyed by row number alone, so after it an entry
// could describe another row's text.
void TextView::Changed() {
  pieces_.clear();
  Refresh();
}

// Several changes before the event loop runs again cost one fit: fitQueued_ holds further requests
// back until FitScrollBars clears it. Until then the scroll ranges are those of the text before,
// so a caller that scrolls at once must set its range first, as Edited does.
void TextView::Refresh() {
  viewport()->update();
  if (fitQueued_) return;
  fitQueued_ = true;
  QMetaObject::invokeMethod(this, [this] { FitScrollBars(); }, Qt::QueuedConnection);
}

// The row as it is shown; a column anywhere in this class is an index into this string, in UTF-16
// units, not bytes. A row too long for an int length, or one that the direct conversion refuses,
// goes through ToQt.
QString TextView::RowText(int row) const {
  const std::string_view bytes = store_.Row(static_cast<std::size_t>(row));
  if (bytes.empty()) return QString();
  if (bytes.size() > 0x7FFFFFFF) return ToQt(bytes);
  // CP_ACP never needs more UTF-16 units than it has bytes: convert straight into the string.
  const int size = static_cast<int>(bytes.size());
  QString out(size, Qt::Uninitialized);
  const int converted =
      MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, reinterpret_cast<char16_t*>(out.data()), size);
  if (converted <= 0) return ToQt(bytes);
  out.truncate(converted);
  // The row's own CR and LF (a listed value's, a lone one of a program's text) as visible marks.
  if (FindCrOrLf(bytes, 0) != bytes.size()) {
    // One mark replaces one unit, so the string keeps its length and columns do not move.
    for (QChar& unit : out) {
      if (unit == u'\r') unit = QChar(0x240D);
      else if (unit == u'\n') unit = QChar(0x240A);
    }
  }
  return out;
}

// Whole rows only: a height of 100 with a line spacing of 15 gives 96 / 15 = 6. It is at least 1,
// so a page key still moves in a view lower than one row.
int TextView::VisibleRows() const {
  return std::max(1, (viewport()->height() - kMargin) / QFontMetrics(font()).lineSpacing());
}

// The advance of one unit by itself, kept in a table with an entry for each of the 65536 unit
// values; -1 marks one not measured yet. A surrogate pair is measured whole each time and charged
// to its high half.
double TextView::CharAdvance(const QString& text, int at) const {
  const QChar unit = text.at(at);
  if (unit.isHighSurrogate() && at + 1 < text.size()) return QFontMetricsF(font()).horizontalAdvance(text.mid(at, 2));
  if (unit.isLowSurrogate()) return 0;  // counted with its high half
  if (advances_.empty()) advances_.assign(0x10000, -1);
  double& advance = advances_[unit.unicode()];
  if (advance < 0) advance = QFontMetricsF(font()).horizontalAdvance(unit);
  return advance;
}

// starts and xs run in parallel and close with one extra entry, the row's length and its full
// width. An empty row thus has the single entry 0, 0, and xs.back() is valid for any row. text
// must be RowText(row), since a cached row is returned without looking at it. The reference holds
// until pieces_ drops the entry, which a later call for another row may cause.
const TextView::RowPieces& TextView::PiecesOf(int row, const QString& text) const {
  auto found = pieces_.find(row);
  if (found != pieces_.end()) return found->second;
  if (pieces_.size() >= 512) pieces_.clear();  // rows in sight and a few more are all that is ever needed
  RowPieces pieces;
  const QFontMetricsF metrics(font());
  double x = 0;  // fractional: the pieces of a long row are as wide as the advances they add up
  for (int from = 0; from < text.size();) {
    const int end = PieceEnd(text, from);
    pieces.starts.push_back(from);
    // Only the stored value is rounded, not the running sum, so errors do not pile up: pieces
    // 100.4 wide start at 0, 100, 201 and 301. The cap keeps the sum within an int.
    pieces.xs.push_back(static_cast<int>(std::min<double>(std::round(x), kMaxWidth)));
    if (text.size() <= kMeasureAll) {
      x += metrics.horizontalAdvance(text.mid(from, end - from));
    } else {
      // Too long to shape piece by piece at every change: the sum of the characters' own advances.
      for (int i = from; i < end; ++i) x += CharAdvance(text, i);
    }
    from = end;
  }
  pieces.starts.push_back(static_cast<int>(text.size()));
  pieces.xs.push_back(static_cast<int>(std::min<double>(std::round(x), kMaxWidth)));
  return pieces_.emplace(row, std::move(pieces)).first->second;
}

// The x of column, from the row's start, for 0 <= column <= text.size(). It takes the last piece
// that starts at or before column and measures the rest: column 300 is the start of the piece at
// 256 plus the width of 44 units. The row's end hits the closing entry and needs no measuring.
int TextView::XOf(int row, const QString& text, int column) const {
  const RowPieces& pieces = PiecesOf(row, text);
  const std::size_t k = static_cast<std::size_t>(
      std::upper_bound(pieces.starts.begin(), pieces.starts.end(), column) - pieces.starts.begin() - 1);
  const int start = pieces.starts[k];
  if (start == column) return pieces.xs[k];
  return pieces.xs[k] + QFontMetrics(font()).horizontalAdvance(text.mid(start, column - start));
}

// The reverse of XOf, with x counted from the row's start and not from the viewport. An x outside
// the row gives its nearer end. The two early returns also ensure that the search below finds a
// piece with an entry after it.
int TextView::ColumnAt(int row, const QString& text, int x) const {
  const RowPieces& pieces = PiecesOf(row, text);
  if (x >= pieces.xs.back()) return static_cast<int>(text.size());
  if (x <= 0) return 0;
  const std::size_t k =
      static_cast<std::size_t>(std::upper_bound(pieces.xs.begin(), pieces.xs.end(), x) - pieces.xs.begin() - 1);
  const int from = pieces.starts[k];
  const int left = pieces.xs[k];
  const QString piece = text.mid(from, pieces.starts[k + 1] - from);
  const QFontMetrics metrics(font());
  // The largest prefix that ends at or before x, then the nearer of its end and the next character's.
  int low = 0, high = static_cast<int>(piece.size());
  // Halving needs at most nine measurements for a piece of 256 units. middle is rounded up so that
  // low = middle always makes progress.
  while (low < high) {
    const int middle = (low + high + 1) / 2;
    if (left + metrics.horizontalAdvance(piece.left(middle)) <= x) low = middle;
    else high = middle - 1;
  }
  int column = low;
  if (column < piece.size()) {
    const int before = metrics.horizontalAdvance(piece.left(column));
    const int after = metrics.horizontalAdvance(piece.left(column + 1));
    // With a character from 10 to 20, an x of 14 stays before it (4 against 6) and 16 goes after
    // it (6 against 4); a tie stays before.
    if (x - left - before > left + after - x) ++column;
  }
  column += from;
  // The halving may stop between the halves of a surrogate pair; the caret goes after the pair.
  if (column < text.size() && text.at(column).isLowSurrogate()) ++column;
  return column;
}

// A point above the text counts as the first row in sight, and one below the last row as the last
// row, so a click in the empty area still gives a valid position.
TextView::Position TextView::PositionAt(const QPoint& point) const {
  const int lineHeight = QFontMetrics(font()).lineSpacing();
  const int offset = point.y() < kMargin ? 0 : (point.y() - kMargin) / lineHeight;
  const int row = std::clamp(verticalScrollBar()->value() + offset, 0, RowCount() - 1);
  return Position{row, ColumnAt(row, RowText(row), point.x() - kMargin + horizontalScrollBar()->value())};
}

// Only ever widens: a text 1000 wide in a viewport of 600 scrolls to 1000 + 8 + 1 - 600 = 409. The
// extra pixel is for the caret after the last character.
void TextView::WidenTo(int width) {
  if (width <= textWidth_) return;
  textWidth_ = width;
  const int cursorRoom = 1;
  horizontalScrollBar()->setRange(0, std::max(0, textWidth_ + 2 * kMargin + cursorRoom - viewport()->width()));
}

// Sets both scroll ranges from the text and the viewport. Measuring every row would be too slow
// for a large text, so the width starts from the row with the most bytes, which need not be the
// widest, and grows as painting and the caret reach wider rows.
void TextView::FitScrollBars() {
  fitQueued_ = false;
  const QFontMetrics metrics(font());
  const int visible = VisibleRows();
  verticalScrollBar()->setRange(0, std::max(0, RowCount() - visible));
  verticalScrollBar()->setPageStep(visible);
  verticalScrollBar()->setSingleStep(1);
  const int longest = static_cast<int>(store_.LongestRow());
  const int width = PiecesOf(longest, RowText(longest)).xs.back();
  const int painted = textWidth_;  // rows found wider while painting keep their room
  // Below any real width, so that WidenTo does not return early: the range must be set again even
  // when the width is the same, as after a resize.
  textWidth_ = -1;
  WidenTo(std::max(painted, width));
  horizontalScrollBar()->setPageStep(viewport()->width());
  horizontalScrollBar()->setSingleStep(std::max(1, metrics.averageCharWidth() * 2));
}

void TextView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  FitScrollBars();
}

// Paints the rows in sight from the scroll bar's row on, each in up to three layers: the plain
// text, the selected part again over a highlight band, then the caret. Colours come from the
// owner's palette, since it is the control the user sees.
void TextView::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  const QPalette& palette = keyOwner_->palette();
  painter.fillRect(event->rect(), palette.brush(QPalette::Base));
  const QFontMetrics metrics(font());
  const int lineHeight = metrics.lineSpacing();
  const int left = kMargin - horizontalScrollBar()->value();
  const int width = viewport()->width();
  const int height = viewport()->height();
  // The anchor may lie after the caret, when the selection was made backwards; from here on first
  // is the earlier one. When both are equal there is no selection.
  const Position first = Before(anchor_, caret_) ? anchor_ : caret_;
  const Position last = Before(anchor_, caret_) ? caret_ : anchor_;
  const bool selection = Before(first, last);

  // Draws the row's pieces that fall in sight, and widens the scroll range to the row.
  auto drawRow = [&](int row, const QString& text, int baseline) {
    const RowPieces& pieces = PiecesOf(row, text);
    // Finds the last piece that starts at or before the viewport's left edge. With left at -1000
    // and pieces at 0, 700 and 1400, drawing begins with the one at 700, at x -300, and stops at
    // the first piece beyond the right edge.
    std::size_t k = static_cast<std::size_t>(
        std::upper_bound(pieces.xs.begin(), pieces.xs.end(), -left) - pieces.xs.begin());
    k = k == 0 ? 0 : k - 1;
    for (; k + 1 < pieces.xs.size() && left + pieces.xs[k] < width; ++k) {
      painter.drawText(left + pieces.xs[k], baseline, text.mid(pieces.starts[k], pieces.starts[k + 1] - pieces.starts[k]));
    }
    WidenTo(pieces.xs.back());
  };

  for (int i = 0;; ++i) {
    const int row = verticalScrollBar()->value() + i;
    const int y = kMargin + i * lineHeight;
    // The test is on the row's top, so a last row that is only partly in sight is painted too.
    if (row >= RowCount() || y >= height) break;
    const QString text = RowText(row);
    painter.setPen(palette.color(QPalette::Text));
    drawRow(row, text, y + metrics.ascent());
    if (selection && row >= first.row && row <= last.row) {
      // A selection from row 2 to row 4 covers row 2 from its column to the end, all of row 3, and
      // row 4 up to its column. Rows before the last get a space's width more, which shows that
      // their row break is selected and makes an empty row visible.
      const int x1 = row == first.row ? XOf(row, text, first.column) : 0;
      const int x2 = row == last.row ? XOf(row, text, last.column)
                                     : PiecesOf(row, text).xs.back() + metrics.horizontalAdvance(u' ');
      const QRect band(left + x1, y, x2 - x1, lineHeight);
      painter.save();
      painter.fillRect(band, palette.brush(QPalette::Highlight));
      // The row is drawn again whole and clipped, not cut at the selection's ends: the pieces keep
      // their x, so the highlighted characters lie exactly over the plain ones.
      painter.setClipRect(band);
      painter.setPen(palette.color(QPalette::HighlightedText));
      drawRow(row, text, y + metrics.ascent());
      painter.restore();
    }
    if (row == caret_.row && keyOwner_->hasFocus()) {
      int x = left + XOf(row, text, caret_.column);
      if (!preedit_.isEmpty()) {
        // The input method's text being composed, underlined at the caret, over what follows it.
        const int width = metrics.horizontalAdvance(preedit_);
        painter.fillRect(QRect(x, y, width, lineHeight), palette.brush(QPalette::Base));
        painter.setPen(palette.color(QPalette::Text));
        painter.drawText(x, y + metrics.ascent(), preedit_);
        painter.drawLine(x, y + metrics.ascent() + 2, x + width, y + metrics.ascent() + 2);
        // The caret stands after the composed text, which is only painted: the store does not hold
        // it until it is committed.
        x += width;
      }
      painter.fillRect(QRect(x, y, 1, lineHeight), palette.brush(QPalette::Text));
    }
  }
}

// to must be a valid position, as it is taken unchecked. With extend the anchor stays, so the
// selection runs from it to the new caret; without, the selection ends.
void TextView::MoveCaret(Position to, bool extend) {
  caret_ = to;
  if (!extend) anchor_ = to;
  EnsureCaretVisible();
  viewport()->update();
  if (onCaretMoved) onCaretMoved();
}

// Scrolls by the least that brings the caret into sight: with 6 rows visible from row 10, a caret
// on row 16 makes row 11 the first.
void TextView::EnsureCaretVisible() {
  QScrollBar* vertical = verticalScrollBar();
  const int visible = VisibleRows();
  if (caret_.row < vertical->value()) vertical->setValue(caret_.row);
  else if (caret_.row >= vertical->value() + visible) vertical->setValue(caret_.row - visible + 1);
  const int x = XOf(caret_.row, RowText(caret_.row), caret_.column);
  // Before the scrolling below, because a scroll bar cuts a value down to its range and the caret
  // may be beyond the widest row known so far.
  WidenTo(x);
  QScrollBar* horizontal = horizontalScrollBar();
  const int room = viewport()->width() - 2 * kMargin - 1;
  if (x < horizontal->value()) horizontal->setValue(x);
  else if (x > horizontal->value() + room) horizontal->setValue(x - room);
}

void TextView::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::MiddleButton) {
    // As the editor does: the primary selection is pasted where the middle button is pressed.
    if (QGuiApplication::clipboard()->supportsSelection()) {
      // The caret moves first and drops any selection, so the paste goes in at the pointer and
      // replaces nothing.
      MoveCaret(PositionAt(event->position().toPoint()), false);
      Paste(QClipboard::Selection);
    }
    return;
  }
  if (event->button() != Qt::LeftButton) return;
  keyOwner_->setFocus(Qt::MouseFocusReason);
  MoveCaret(PositionAt(event->position().toPoint()), (event->modifiers() & Qt::ShiftModifier) != 0);
}

void TextView::mouseMoveEvent(QMouseEvent* event) {
  // A move event names no button of its own; buttons() tells which are held down.
  if (event->buttons() & Qt::LeftButton) MoveCaret(PositionAt(event->position().toPoint()), true);
}

void TextView::mouseReleaseEvent(QMouseEvent* event) {
  // As the editor does: a selection made with the mouse becomes the X11 primary selection.
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (event->button() == Qt::LeftButton && clipboard->supportsSelection() && (Before(anchor_, caret_) || Before(caret_, anchor_))) {
    clipboard->setText(SelectedText(), QClipboard::Selection);
  }
}

void TextView::contextMenuEvent(QContextMenuEvent* event) {
  if (onContextMenu) onContextMenu(event->globalPos());
}

// Selects the run of letters, digits and underscores around the pointer: in "foo_bar+1" a hit at
// column 4 selects columns 0 to 7. Where neither neighbour belongs to a word, the selection is
// empty.
void TextView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const Position at = PositionAt(event->position().toPoint());
  const QString text = RowText(at.row);
  auto inWord = [&text](int i) { return text.at(i).isLetterOrNumber() || text.at(i) == u'_'; };
  int start = at.column, end = at.column;
  while (start > 0 && inWord(start - 1)) --start;
  while (end < text.size() && inWord(end)) ++end;
  anchor_ = Position{at.row, start};
  caret_ = Position{at.row, end};
  viewport()->update();
}

QString TextView::SelectedText() const {
  const std::size_t from = OffsetOf(Before(anchor_, caret_) ? anchor_ : caret_);
  const std::size_t to = OffsetOf(Before(anchor_, caret_) ? caret_ : anchor_);
  // The bytes themselves, a row's own CR and LF included; "\n" between rows, as the editor copies.
  std::string bytes;
  bytes.reserve(to - from);
  // Each turn copies what the selection has of one row, then jumps over the two bytes of its
  // break. In "ab", CR LF, "cd" the range 1 to 5 gives "b", a "\n" because more follows, and "c".
  for (std::size_t row = store_.RowOf(from), at = from; at < to; ++row) {
    const std::size_t end = std::min(to, store_.RowStart(row) + store_.RowLength(row));
    bytes.append(store_.Text(), at, end - at);
    if (end < to) bytes.push_back('\n');
    at = row + 1 < store_.Rows() ? store_.RowStart(row + 1) : to;
  }
  return ToQt(bytes);
}

// Returns true when the key was used; false leaves it to the caller. Commands, deletions and moves
// are tried before typed text.
bool TextView::HandleKey(QKeyEvent* event) {
  struct Command {
    QKeySequence::StandardKey key;
    void (TextView::*run)();
  };
  static const Command kCommands[] = {
      {QKeySequence::SelectAll, &TextView::SelectAll}, {QKeySequence::Cut, &TextView::Cut},
      {QKeySequence::Undo, &TextView::Undo},           {QKeySequence::Redo, &TextView::Redo},
  };
  for (const Command& command : kCommands) {
    if (event->matches(command.key)) {
      (this->*command.run)();
      return true;
    }
  }
  // Copy is const and Paste takes the clipboard mode, so neither fits the member pointer type of
  // the table above.
  if (event->matches(QKeySequence::Copy)) {
    Copy();
    return true;
  }
  if (event->matches(QKeySequence::Paste)) {
    Paste();
    return true;
  }
  struct Deletion {
    QKeySequence::StandardKey key;
    bool forward, word;
  };
  static const Deletion kDeletions[] = {
      {QKeySequence::Delete, true, false},
      {QKeySequence::Backspace, false, false},
      {QKeySequence::DeleteEndOfWord, true, true},
      {QKeySequence::DeleteStartOfWord, false, true},
  };
  for (const Deletion& deletion : kDeletions) {
    if (event->matches(deletion.key)) {
      DeleteFromCaret(deletion.forward, deletion.word);
      return true;
    }
  }
  if (event->key() == Qt::Key_Backspace && !(event->modifiers() & Qt::ControlModifier)) {
    DeleteFromCaret(false, false);  // Shift+Backspace too, as the editor takes it
    return true;
  }
  if (event->matches(QKeySequence::InsertParagraphSeparator) || event->matches(QKeySequence::InsertLineSeparator)) {
    // Insert makes a CR LF of it, so both keys start a new row.
    Insert(QStringLiteral("\n"));
    return true;
  }
  enum Move { kNextChar, kPreviousChar, kNextLine, kPreviousLine, kNextPage, kPreviousPage, kLineStart, kLineEnd,
              kTextStart, kTextEnd };
  struct Key {
    QKeySequence::StandardKey move, select;
    Move kind;
  };
  static const Key kKeys[] = {
      {QKeySequence::MoveToNextChar, QKeySequence::SelectNextChar, kNextChar},
      {QKeySequence::MoveToPreviousChar, QKeySequence::SelectPreviousChar, kPreviousChar},
      {QKeySequence::MoveToNextLine, QKeySequence::SelectNextLine, kNextLine},
      {QKeySequence::MoveToPreviousLine, QKeySequence::SelectPreviousLine, kPreviousLine},
      {QKeySequence::MoveToNextPage, QKeySequence::SelectNextPage, kNextPage},
      {QKeySequence::MoveToPreviousPage, QKeySequence::SelectPreviousPage, kPreviousPage},
      {QKeySequence::MoveToStartOfLine, QKeySequence::SelectStartOfLine, kLineStart},
      {QKeySequence::MoveToEndOfLine, QKeySequence::SelectEndOfLine, kLineEnd},
      {QKeySequence::MoveToStartOfDocument, QKeySequence::SelectStartOfDocument, kTextStart},
      {QKeySequence::MoveToEndOfDocument, QKeySequence::SelectEndOfDocument, kTextEnd},
  };
  for (const Key& key : kKeys) {
    // The selecting form of a move is the same step with the anchor left in place, so one table
    // entry serves both.
    const bool extend = event->matches(key.select);
    if (!extend && !event->matches(key.move)) continue;
    const QString text = RowText(caret_.row);
    const int lastRow = RowCount() - 1;
    Position to = caret_;
    int rows = 0;
    switch (key.kind) {
      case kNextChar:
        if (to.column < text.size()) {
          // A surrogate pair is stepped over whole, here and below, since a caret between its
          // halves has no place in the bytes. At a row's end the step goes over the row break.
          to.column += text.at(to.column).isHighSurrogate() && to.column + 1 < text.size() ? 2 : 1;
        } else if (to.row < lastRow) {
          to = Position{to.row + 1, 0};
        }
        break;
      case kPreviousChar:
        if (to.column > 0) {
          to.column -= to.column > 1 && text.at(to.column - 1).isLowSurrogate() ? 2 : 1;
        } else if (to.row > 0) {
          to = Position{to.row - 1, static_cast<int>(RowText(to.row - 1).size())};
        }
        break;
      case kNextLine: rows = 1; break;
      case kPreviousLine: rows = -1; break;
      case kNextPage: rows = VisibleRows(); break;
      case kPreviousPage: rows = -VisibleRows(); break;
      case kLineStart: to.column = 0; break;
      case kLineEnd: to.column = static_cast<int>(text.size()); break;
      case kTextStart: to = Position{}; break;
      case kTextEnd: to = Position{lastRow, static_cast<int>(RowText(lastRow).size())}; break;
    }
    if (rows != 0) {
      // Up and down keep the caret's x, not its column, as the editor does.
      const int x = XOf(to.row, text, to.column);
      to.row = std::clamp(to.row + rows, 0, lastRow);
      to.column = ColumnAt(to.row, RowText(to.row), x);
      if (key.kind == kNextPage || key.kind == kPreviousPage) {
        // The view moves by as many rows as the caret, which so keeps its height on the screen
        // except near the ends of the text.
        verticalScrollBar()->setValue(verticalScrollBar()->value() + rows);
      }
    }
    MoveCaret(to, extend);
    return true;
  }
  // Typed text, as the editor takes it: not with Control (short cuts), but with AltGr (Control and Alt).
  const Qt::KeyboardModifiers modifiers = event->modifiers();
  if ((modifiers & Qt::ControlModifier) && !(modifiers & Qt::AltModifier)) return false;
  const QString text = event->text();
  // The text of a key such as Escape or Tab is a control character: it is not inserted.
  if (text.isEmpty() || !text.at(0).isPrint()) return false;
  Insert(text);
  return true;
}

// The committed text goes in before the new composition is taken over, as both may come in one
// event. An empty preedit string ends the composition.
void TextView::InputMethod(QInputMethodEvent* event) {
  if (!event->commitString().isEmpty()) Insert(event->commitString());
  preedit_ = event->preeditString();
  viewport()->update();
}

QVariant TextView::InputMethodQuery(Qt::InputMethodQuery query) const {
  // The caret's row as the surrounding text, a window of it around the caret when the row is long.
  constexpr int kAround = 1024;
  const QString row = RowText(caret_.row);
  // The start of the window, from which the cursor and anchor positions below are counted too: at
  // column 3000 it is 1976, and the cursor is reported at 1024.
  const int from = std::max(0, caret_.column - kAround);
  switch (query) {
    case Qt::ImEnabled: return true;
    case Qt::ImFont: return font();
    case Qt::ImCursorRectangle: {
      const int lineHeight = QFontMetrics(font()).lineSpacing();
      const QRect rect(kMargin - horizontalScrollBar()->value() + XOf(caret_.row, row, caret_.column),
                       kMargin + (caret_.row - verticalScrollBar()->value()) * lineHeight, 1, lineHeight);
      // In the owner's coordinates, because the owner has the focus and answers the input method.
      return QRect(viewport()->mapTo(keyOwner_, rect.topLeft()), rect.size());
    }
    case Qt::ImSurroundingText: return row.mid(from, 2 * kAround);
    case Qt::ImCursorPosition: return caret_.column - from;
    case Qt::ImAnchorPosition:
      // An anchor in another row cannot be told within this window, so the caret's own place is
      // given, which means no selection.
      return anchor_.row == caret_.row ? std::clamp(anchor_.column - from, 0, 2 * kAround) : caret_.column - from;
    case Qt::ImCurrentSelection: return anchor_.row == caret_.row ? SelectedText() : QString();
    case Qt::ImMaximumTextLength: return QVariant();
    default: return QVariant();
  }
}

// The byte offset of a position. When the row has as many units as bytes, each character is one
// byte and the column can be added directly. Otherwise the part before the column is converted
// back and counted: in a row that starts at 100, column 3 after one two-byte character is 104.
std::size_t TextView::OffsetOf(Position at) const {
  const std::size_t row = static_cast<std::size_t>(at.row);
  const std::string_view bytes = store_.Row(row);
  const QString text = RowText(at.row);
  if (static_cast<std::size_t>(text.size()) == bytes.size()) return store_.RowStart(row) + static_cast<std::size_t>(at.column);
  return store_.RowStart(row) + FromQt(text.left(at.column)).size();  // a multi-byte character before the column
}

// The reverse of OffsetOf: converts only the row's bytes before offset, with no output buffer, to
// count their units. offset must not fall inside a multi-byte character.
TextView::Position TextView::PositionOf(std::size_t offset) const {
  const std::size_t row = store_.RowOf(offset);
  const std::string_view prefix = store_.Row(row).substr(0, offset - store_.RowStart(row));
  const int column = static_cast<int>(MultiByteToWideChar(CP_ACP, 0, prefix.data(), static_cast<int>(prefix.size()), nullptr, 0));
  return Position{static_cast<int>(row), prefix.empty() ? 0 : column};
}

// Where row starts in the text counted in UTF-16 units with each row break as one. Rows "ab", "c"
// and an empty one give 0, 3 and 5, and a closing entry of 5 for the whole, which UnitCount reads.
// The table is built again, by a pass over the whole text, at the first question after the store's
// version changed.
long long TextView::UnitStart(int row) const {
  if (unitsVersion_ != store_.Version()) {
    unitsVersion_ = store_.Version();
    unitStarts_.assign(store_.Rows() + 1, 0);
    long long units = 0;
    for (std::size_t r = 0; r < store_.Rows(); ++r) {
      unitStarts_[r] = units;
      const std::string_view bytes = store_.Row(r);
      const bool ascii = std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
      units += ascii ? static_cast<long long>(bytes.size())
                     : MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
      if (r + 1 < store_.Rows()) ++units;  // the row break, one "\n"
    }
    unitStarts_[store_.Rows()] = units;
  }
  return unitStarts_[static_cast<std::size_t>(row)];
}

long long TextView::UnitCount() const { return UnitStart(RowCount()); }

int TextView::RowAtUnit(long long unit) const {
  // Called only to bring the table up to date.
  UnitStart(0);
  // The closing entry is left out, being no row. With starts 0, 3 and 5, unit 2 (the break after
  // "ab") is in row 0 and unit 3 in row 1; a unit past the end gives the last row.
  const auto found = std::upper_bound(unitStarts_.begin(), unitStarts_.end() - 1, unit);
  return std::max(0, static_cast<int>(found - unitStarts_.begin()) - 1);
}

void TextView::Select(Position anchor, Position caret) {
  // The anchor is set first and MoveCaret told to extend, or it would pull the anchor to the
  // caret.
  anchor_ = anchor;
  MoveCaret(caret, true);
}

// Sets the ends without MoveCaret, so the view does not jump to the end of the text.
void TextView::SelectAll() {
  const int lastRow = RowCount() - 1;
  anchor_ = Position{};
  caret_ = Position{lastRow, static_cast<int>(RowText(lastRow).size())};
  viewport()->update();
}

void TextView::Copy() const {
  // Without a selection the clipboard keeps what it has.
  if (HasSelection()) QGuiApplication::clipboard()->setText(SelectedText());
}

void TextView::Cut() {
  if (!HasSelection()) return;
  Copy();
  DeleteSelection();
}

void TextView::DeleteSelection() {
  if (!HasSelection()) return;
  ReplaceBytes(OffsetOf(Before(anchor_, caret_) ? anchor_ : caret_), OffsetOf(Before(anchor_, caret_) ? caret_ : anchor_),
               std::string(), false);
}

void TextView::Paste(QClipboard::Mode mode) {
  const QString text = QGuiApplication::clipboard()->text(mode);
  if (!text.isEmpty()) Insert(text);
}

// Puts text in place of the selection, or at the caret when there is none. Typing, pasting, Enter
// and committed input all come through here, so a person's breaks are made CR LF in this one place
// before the store sees them.
void TextView::Insert(const QString& text) {
  const std::size_t from = OffsetOf(Before(anchor_, caret_) ? anchor_ : caret_);
  const std::size_t to = OffsetOf(Before(anchor_, caret_) ? caret_ : anchor_);
  std::string bytes = FromQt(text);
  if (FindCrOrLf(std::string_view(bytes), 0) != bytes.size()) bytes = WithCrLfBreaks(bytes);
  // One typed character joins the run before it; a line break, a paste or a replaced selection is a change of
  // its own.
  ReplaceBytes(from, to, bytes, text.size() == 1 && from == to && text.at(0).isPrint());
}

// Without a selection, finds the position a character or a word away and removes what lies
// between. A word step passes the other characters first, then the word: in "foo, bar", forward
// from column 3 removes ", bar" and backward from column 5 removes "foo, ". At a row's edge it
// removes the row break, both bytes of it, and joins the rows.
void TextView::DeleteFromCaret(bool forward, bool word) {
  if (HasSelection()) {
    DeleteSelection();
    return;
  }
  const std::size_t at = OffsetOf(caret_);
  const QString text = RowText(caret_.row);
  Position to = caret_;
  auto inWord = [&text](int i) { return text.at(i).isLetterOrNumber() || text.at(i) == u'_'; };
  if (forward) {
    if (to.column == text.size()) {
      if (to.row + 1 >= RowCount()) return;
      to = Position{to.row + 1, 0};  // the row break
    } else if (word) {
      while (to.column < text.size() && !inWord(to.column)) ++to.column;
      while (to.column < text.size() && inWord(to.column)) ++to.column;
    } else {
      to.column += text.at(to.column).isHighSurrogate() && to.column + 1 < text.size() ? 2 : 1;
    }
  } else {
    if (to.column == 0) {
      if (to.row == 0) return;
      to = Position{to.row - 1, static_cast<int>(RowText(to.row - 1).size())};
    } else if (word) {
      while (to.column > 0 && !inWord(to.column - 1)) --to.column;
      while (to.column > 0 && inWord(to.column - 1)) --to.column;
    } else {
      to.column -= to.column > 1 && text.at(to.column - 1).isLowSurrogate() ? 2 : 1;
    }
  }
  const std::size_t other = OffsetOf(to);
  ReplaceBytes(std::min(at, other), std::max(at, other), std::string(), false);
}

void TextView::ReplaceBytes(std::size_t from, std::size_t to, const std::string& bytes, bool typing) {
  // A change of nothing leaves no undo record and keeps what can be redone.
  if (from == to && bytes.empty()) return;
  redo_.clear();
  Edit* last = undo_.empty() ? nullptr : &undo_.back();
  // After "a" typed at 10 the record covers 10 to 11, so "b" typed at 11 extends it and one undo
  // removes both. The record keeps the caret from before the first character.
  if (typing && last && last->typing && last->from + last->insertedLength == from) {
    last->insertedLength += bytes.size();  // the run of typed characters grows
  } else {
    // Must come before the store changes, as it saves the bytes about to be replaced.
    undo_.push_back(Edit{from, store_.Text().substr(from, to - from), bytes.size(), anchor_, caret_, typing});
  }
  const std::size_t rows = store_.Rows();
  const int row = static_cast<int>(store_.RowOf(from));
  store_.Replace(from, to, bytes);
  if (store_.Rows() == rows) pieces_.erase(row);  // the one row changed: the others keep their measures
  else pieces_.clear();
  caret_ = anchor_ = PositionOf(from + bytes.size());
  Edited();
}

// One step of undo or redo, which differ only in the stack they take from and the one they fill.
// An edit that put 3 bytes in place of 1 at offset 5 has as its inverse one that puts that 1 byte
// back in place of the 3, so a step can be taken back and forth. The inverse is never marked as
// typing, so later characters do not join it.
void TextView::ApplyEdit(std::vector<Edit>& from, std::vector<Edit>& to) {
  if (from.empty()) return;
  Edit edit = std::move(from.back());
  from.pop_back();
  // The inverse change: the inserted bytes go out (into the inverse record), the removed ones come back.
  Edit inverse{edit.from, store_.Text().substr(edit.from, edit.insertedLength), edit.removed.size(), anchor_, caret_,
               false};
  store_.Replace(edit.from, edit.from + edit.insertedLength, edit.removed);
  to.push_back(std::move(inverse));
  // The selection recorded with the edit fits again, because the text is once more what it was
  // when that was recorded.
  anchor_ = edit.anchor;
  caret_ = edit.caret;
  pieces_.clear();
  Edited();
}

void TextView::Undo() { ApplyEdit(undo_, redo_); }
void TextView::Redo() { ApplyEdit(redo_, undo_); }

void TextView::Edited() {
  const int visible = VisibleRows();
  // Set now and not left to the queued fit: a row just added at the bottom is beyond the old
  // range, and EnsureCaretVisible could not scroll to it.
  verticalScrollBar()->setRange(0, std::max(0, RowCount() - visible));
  EnsureCaretVisible();
  Refresh();
  if (onCaretMoved) onCaretMoved();
}

}  // namespace vcl_detail
