// TextStore and TextView: a large text held once as CP_ACP bytes with CR LF breaks plus where each row starts,
// painted row by row. Rows are measured in pieces of kPiece UTF-16 units, the same pieces for painting, for the
// caret's x and for hitting a column with the mouse, so the three always agree; a row of megabytes costs one
// pass over its pieces, never one text layout of the whole row. Tests: tests/vcl/memo_test.cpp.
#include "text_view.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMetaObject>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <cmath>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "qt_support.h"

namespace vcl_detail {

namespace {

constexpr int kMargin = 4;      // the editor's own document margin, so the text does not jump on hand-over
constexpr int kPiece = 256;     // UTF-16 units measured and painted at once
constexpr int kMeasureAll = 1 << 16;  // rows up to this many UTF-16 units are shaped piece by piece
constexpr long long kMaxWidth = 0x3FFFFFFF;  // what a scroll bar's range can hold, with room to spare

bool Before(TextView::Position a, TextView::Position b) {
  return a.row < b.row || (a.row == b.row && a.column < b.column);
}

// The end of the piece that starts at from: kPiece units on, never between the halves of a surrogate pair.
int PieceEnd(const QString& text, int from) {
  int end = std::min<int>(from + kPiece, static_cast<int>(text.size()));
  if (end < text.size() && text.at(end).isLowSurrogate()) --end;
  return end;
}

}  // namespace

void TextStore::Clear() {
  std::string().swap(text_);
  std::vector<std::size_t>(1, 0).swap(rowStarts_);
  longestRow_ = 0;
}

void TextStore::NoteRowEnd() {
  const std::size_t row = rowStarts_.size() - 1;
  if (RowLength(row) > RowLength(longestRow_)) longestRow_ = row;
}

namespace {

// The first CR or LF in text at or after from, or text.size().
std::size_t NextBreak(std::string_view text, std::size_t from) {
  const char* data = text.data();
  const std::size_t size = text.size();
#ifdef __SSE2__
  const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
  while (from + 16 <= size) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + from));
    const int mask = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(block, cr), _mm_cmpeq_epi8(block, lf)));
    if (mask != 0) return from + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    from += 16;
  }
#endif
  while (from < size && data[from] != '\r' && data[from] != '\n') ++from;
  return from;
}

}  // namespace

void TextStore::Append(std::string_view text) {
  std::size_t from = 0;
  while (from < text.size()) {
    const std::size_t at = NextBreak(text, from);
    text_.append(text.data() + from, at - from);
    if (at == text.size()) break;
    NoteRowEnd();
    text_.append("\r\n");
    rowStarts_.push_back(text_.size());
    from = at + 1;
    if (text[at] == '\r' && from < text.size() && text[from] == '\n') ++from;
  }
  NoteRowEnd();
}

void TextStore::Assign(std::string&& text) {
  Clear();
  const std::string_view view(text);
  std::vector<std::size_t> starts(1, 0);
  std::size_t longest = 0, longestLength = 0;
  for (std::size_t from = 0;;) {
    const std::size_t at = NextBreak(view, from);
    if (at - from > longestLength) {
      longestLength = at - from;
      longest = starts.size() - 1;
    }
    if (at == view.size()) break;
    if (view[at] != '\r' || at + 1 == view.size() || view[at + 1] != '\n') {
      Append(view);  // a lone CR or LF: the text is rebuilt with CR LF breaks
      return;
    }
    from = at + 2;
    starts.push_back(from);
  }
  text_ = std::move(text);
  rowStarts_ = std::move(starts);
  longestRow_ = longest;
}

void TextStore::AddLine(std::string_view line) {
  if (RowLength(rowStarts_.size() - 1) != 0) Append("\r\n");
  if (line.find_first_of("\r\n") != std::string_view::npos) {
    Append(line);
    Append("\r\n");
    return;
  }
  // A listing's usual line, one row: appended as it is.
  text_.append(line);
  NoteRowEnd();
  text_.append("\r\n");
  rowStarts_.push_back(text_.size());
}

void TextStore::InsertLine(int index, std::string_view line) {
  const std::size_t at = rowStarts_[static_cast<std::size_t>(index)];
  std::string old = TakeText();
  Append(std::string_view(old).substr(0, at));
  Append(line);
  Append("\r\n");
  Append(std::string_view(old).substr(at));
}

std::string TextStore::TakeText() {
  std::string text = std::move(text_);
  Clear();
  return text;
}

TextView::TextView(QWidget* keyOwner) : QAbstractScrollArea(keyOwner), keyOwner_(keyOwner) {
  if (auto* frame = qobject_cast<QFrame*>(keyOwner)) setFrameStyle(frame->frameStyle());
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setFocusPolicy(Qt::NoFocus);
  verticalScrollBar()->setFocusPolicy(Qt::NoFocus);
  horizontalScrollBar()->setFocusPolicy(Qt::NoFocus);
  viewport()->setCursor(Qt::IBeamCursor);
  viewport()->setAutoFillBackground(false);
}

void TextView::changeEvent(QEvent* event) {
  QAbstractScrollArea::changeEvent(event);
  if (event->type() == QEvent::FontChange) {
    pieces_.clear();
    advances_.clear();
    textWidth_ = 0;
    FitScrollBars();
  }
}

void TextView::Reset() {
  caret_ = anchor_ = Position{};
  textWidth_ = 0;
  verticalScrollBar()->setValue(0);
  horizontalScrollBar()->setValue(0);
  Changed();
}

void TextView::Changed() {
  pieces_.clear();
  viewport()->update();
  if (fitQueued_) return;
  fitQueued_ = true;
  QMetaObject::invokeMethod(this, [this] { FitScrollBars(); }, Qt::QueuedConnection);
}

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
  return out;
}

int TextView::VisibleRows() const {
  return std::max(1, (viewport()->height() - kMargin) / QFontMetrics(font()).lineSpacing());
}

double TextView::CharAdvance(const QString& text, int at) const {
  const QChar unit = text.at(at);
  if (unit.isHighSurrogate() && at + 1 < text.size()) return QFontMetricsF(font()).horizontalAdvance(text.mid(at, 2));
  if (unit.isLowSurrogate()) return 0;  // counted with its high half
  if (advances_.empty()) advances_.assign(0x10000, -1);
  double& advance = advances_[unit.unicode()];
  if (advance < 0) advance = QFontMetricsF(font()).horizontalAdvance(unit);
  return advance;
}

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

int TextView::XOf(int row, const QString& text, int column) const {
  const RowPieces& pieces = PiecesOf(row, text);
  const std::size_t k = static_cast<std::size_t>(
      std::upper_bound(pieces.starts.begin(), pieces.starts.end(), column) - pieces.starts.begin() - 1);
  const int start = pieces.starts[k];
  if (start == column) return pieces.xs[k];
  return pieces.xs[k] + QFontMetrics(font()).horizontalAdvance(text.mid(start, column - start));
}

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
  while (low < high) {
    const int middle = (low + high + 1) / 2;
    if (left + metrics.horizontalAdvance(piece.left(middle)) <= x) low = middle;
    else high = middle - 1;
  }
  int column = low;
  if (column < piece.size()) {
    const int before = metrics.horizontalAdvance(piece.left(column));
    const int after = metrics.horizontalAdvance(piece.left(column + 1));
    if (x - left - before > left + after - x) ++column;
  }
  column += from;
  if (column < text.size() && text.at(column).isLowSurrogate()) ++column;
  return column;
}

TextView::Position TextView::PositionAt(const QPoint& point) const {
  const int lineHeight = QFontMetrics(font()).lineSpacing();
  const int offset = point.y() < kMargin ? 0 : (point.y() - kMargin) / lineHeight;
  const int row = std::clamp(verticalScrollBar()->value() + offset, 0, RowCount() - 1);
  return Position{row, ColumnAt(row, RowText(row), point.x() - kMargin + horizontalScrollBar()->value())};
}

void TextView::WidenTo(int width) {
  if (width <= textWidth_) return;
  textWidth_ = width;
  const int cursorRoom = 1;
  horizontalScrollBar()->setRange(0, std::max(0, textWidth_ + 2 * kMargin + cursorRoom - viewport()->width()));
}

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
  textWidth_ = -1;
  WidenTo(std::max(painted, width));
  horizontalScrollBar()->setPageStep(viewport()->width());
  horizontalScrollBar()->setSingleStep(std::max(1, metrics.averageCharWidth() * 2));
}

void TextView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  FitScrollBars();
}

void TextView::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  const QPalette& palette = keyOwner_->palette();
  painter.fillRect(event->rect(), palette.brush(QPalette::Base));
  const QFontMetrics metrics(font());
  const int lineHeight = metrics.lineSpacing();
  const int left = kMargin - horizontalScrollBar()->value();
  const int width = viewport()->width();
  const int height = viewport()->height();
  const Position first = Before(anchor_, caret_) ? anchor_ : caret_;
  const Position last = Before(anchor_, caret_) ? caret_ : anchor_;
  const bool selection = Before(first, last);

  // Draws the row's pieces that fall in sight, and widens the scroll range to the row.
  auto drawRow = [&](int row, const QString& text, int baseline) {
    const RowPieces& pieces = PiecesOf(row, text);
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
    if (row >= RowCount() || y >= height) break;
    const QString text = RowText(row);
    painter.setPen(palette.color(QPalette::Text));
    drawRow(row, text, y + metrics.ascent());
    if (selection && row >= first.row && row <= last.row) {
      const int x1 = row == first.row ? XOf(row, text, first.column) : 0;
      const int x2 = row == last.row ? XOf(row, text, last.column)
                                     : PiecesOf(row, text).xs.back() + metrics.horizontalAdvance(u' ');
      const QRect band(left + x1, y, x2 - x1, lineHeight);
      painter.save();
      painter.fillRect(band, palette.brush(QPalette::Highlight));
      painter.setClipRect(band);
      painter.setPen(palette.color(QPalette::HighlightedText));
      drawRow(row, text, y + metrics.ascent());
      painter.restore();
    }
    if (row == caret_.row && keyOwner_->hasFocus()) {
      painter.fillRect(QRect(left + XOf(row, text, caret_.column), y, 1, lineHeight), palette.brush(QPalette::Text));
    }
  }
}

void TextView::MoveCaret(Position to, bool extend) {
  caret_ = to;
  if (!extend) anchor_ = to;
  EnsureCaretVisible();
  viewport()->update();
}

void TextView::EnsureCaretVisible() {
  QScrollBar* vertical = verticalScrollBar();
  const int visible = VisibleRows();
  if (caret_.row < vertical->value()) vertical->setValue(caret_.row);
  else if (caret_.row >= vertical->value() + visible) vertical->setValue(caret_.row - visible + 1);
  const int x = XOf(caret_.row, RowText(caret_.row), caret_.column);
  WidenTo(x);
  QScrollBar* horizontal = horizontalScrollBar();
  const int room = viewport()->width() - 2 * kMargin - 1;
  if (x < horizontal->value()) horizontal->setValue(x);
  else if (x > horizontal->value() + room) horizontal->setValue(x - room);
}

void TextView::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::MiddleButton) {
    // The editor pastes the primary selection where the middle button is pressed.
    QMouseEvent forwarded(event->type(), event->position(), event->scenePosition(), event->globalPosition(),
                          event->button(), event->buttons(), event->modifiers());
    ForwardToEditor(&forwarded);
    return;
  }
  if (event->button() != Qt::LeftButton) return;
  keyOwner_->setFocus(Qt::MouseFocusReason);
  MoveCaret(PositionAt(event->position().toPoint()), (event->modifiers() & Qt::ShiftModifier) != 0);
}

void TextView::mouseMoveEvent(QMouseEvent* event) {
  if (event->buttons() & Qt::LeftButton) MoveCaret(PositionAt(event->position().toPoint()), true);
}

void TextView::mouseReleaseEvent(QMouseEvent* event) {
  // As the editor does: a selection made with the mouse becomes the X11 primary selection.
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (event->button() == Qt::LeftButton && clipboard->supportsSelection() && (Before(anchor_, caret_) || Before(caret_, anchor_))) {
    clipboard->setText(SelectedText(), QClipboard::Selection);
  }
}

void TextView::ForwardToEditor(QEvent* event) {
  if (onHandOver) onHandOver();
  if (auto* editor = qobject_cast<QAbstractScrollArea*>(keyOwner_)) QCoreApplication::sendEvent(editor->viewport(), event);
}

void TextView::contextMenuEvent(QContextMenuEvent* event) {
  // The editor's own menu, with its paste, cut and undo, so the text goes to the editor first.
  QContextMenuEvent forwarded(event->reason(), event->pos(), event->globalPos(), event->modifiers());
  ForwardToEditor(&forwarded);
}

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
  const Position first = Before(anchor_, caret_) ? anchor_ : caret_;
  const Position last = Before(anchor_, caret_) ? caret_ : anchor_;
  QString out;
  for (int row = first.row; row <= last.row; ++row) {
    const QString text = RowText(row);
    const int from = row == first.row ? first.column : 0;
    const int to = row == last.row ? last.column : static_cast<int>(text.size());
    out += QStringView(text).mid(from, to - from);
    if (row < last.row) out += u'\n';  // as the editor copies: "\n" between lines
  }
  return out;
}

bool TextView::HandleKey(QKeyEvent* event) {
  if (event->matches(QKeySequence::SelectAll)) {
    const int lastRow = RowCount() - 1;
    anchor_ = Position{};
    caret_ = Position{lastRow, static_cast<int>(RowText(lastRow).size())};
    viewport()->update();
    return true;
  }
  if (event->matches(QKeySequence::Copy)) {
    const QString text = SelectedText();
    if (!text.isEmpty()) QGuiApplication::clipboard()->setText(text);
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
    const bool extend = event->matches(key.select);
    if (!extend && !event->matches(key.move)) continue;
    const QString text = RowText(caret_.row);
    const int lastRow = RowCount() - 1;
    Position to = caret_;
    int rows = 0;
    switch (key.kind) {
      case kNextChar:
        if (to.column < text.size()) {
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
        verticalScrollBar()->setValue(verticalScrollBar()->value() + rows);
      }
    }
    MoveCaret(to, extend);
    return true;
  }
  return false;
}

}  // namespace vcl_detail
