// The accessible interface of a text area, over AccessibleText. Tests: tests/vcl/memo_test.cpp,
// tests/e2e/accessibility_e2e.sh.
#include "memo_accessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QMenu>
#include <QVariant>
#include <algorithm>
#include <limits>

namespace vcl_detail {

namespace {

// Offsets cross Qt's interface as int: a text beyond that is served up to its first 2^31 - 2 units.
int ToInt(long long value) { return static_cast<int>(std::min<long long>(value, std::numeric_limits<int>::max() - 1)); }

// Holds no text of its own: every call asks the AccessibleText, which answers from the document or
// the view, whichever holds the text then. Offsets count UTF-16 units over all rows, with one unit
// for the break between two rows, so rows "ab" and "cd" make 5 units and the second row starts at
// 3.
class MemoAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
 public:
  MemoAccessible(QWidget* widget, AccessibleText* text)
      : QAccessibleWidget(widget, QAccessible::EditableText), text_(text) {}

  // The cast to the second base comes before the pointer turns into void*, because that base lies
  // at another address than the object's start.
  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }

  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.editable = true;
    state.multiLine = true;
    state.selectableText = true;
    return state;
  }

  // The open context menu is the one child: Qt lists no popup window anywhere in the tree on its own.
  int childCount() const override { return text_->OpenMenu() ? 1 : 0; }
  QAccessibleInterface* child(int index) const override {
    // Asked for on each call and not kept, since the menu deletes itself when it closes.
    QMenu* menu = text_->OpenMenu();
    return index == 0 && menu ? QAccessible::queryAccessibleInterface(menu) : nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    QMenu* menu = text_->OpenMenu();
    return menu && child && child->object() == menu ? 0 : -1;
  }

  QString text(QAccessible::Text t) const override {
    // Above kValueUnits the value is empty, so that one query does not copy a huge text; a reader
    // then takes ranges through the text interface.
    if (t == QAccessible::Value) return text_->Units() <= kValueUnits ? text(0, characterCount()) : QString();
    return QAccessibleWidget::text(t);
  }

  // QAccessibleTextInterface
  void selection(int selectionIndex, int* startOffset, int* endOffset) const override {
    *startOffset = *endOffset = 0;
    if (selectionIndex != 0) return;
    // The anchor lies after the caret when the selection was made backwards: anchor 9 and caret 4
    // are reported as 4 to 9.
    const long long anchor = text_->Anchor(), caret = text_->Caret();
    *startOffset = ToInt(std::min(anchor, caret));
    *endOffset = ToInt(std::max(anchor, caret));
  }
  int selectionCount() const override { return text_->Anchor() != text_->Caret() ? 1 : 0; }
  // There is one selection at most, so adding one replaces it.
  void addSelection(int startOffset, int endOffset) override { setSelection(0, startOffset, endOffset); }
  void removeSelection(int selectionIndex) override {
    // Collapses the selection onto the caret, which stays where it is.
    if (selectionIndex == 0) text_->Select(text_->Caret(), text_->Caret());
  }
  void setSelection(int selectionIndex, int startOffset, int endOffset) override {
    if (selectionIndex == 0) text_->Select(Clamp(startOffset), Clamp(endOffset));
  }
  int cursorPosition() const override { return ToInt(text_->Caret()); }
  void setCursorPosition(int position) override { text_->Select(Clamp(position), Clamp(position)); }
  int characterCount() const override { return ToInt(text_->Units()); }

  QString text(int startOffset, int endOffset) const override {
    // Clamp runs before any row is asked for: its Units() call brings in the memo's pending lines,
    // which the row functions do not do. A reversed range becomes empty.
    const long long from = Clamp(startOffset), to = std::max(from, Clamp(endOffset));
    QString out;
    // Starts at the row that holds from and stops at the first row starting at or past to, so the
    // cost follows the range and not the text. With rows "ab" and "cd", 1 to 4 takes "b" and the
    // break from row 0 and "c" from row 1.
    for (int row = text_->RowAt(from); row < text_->Rows(); ++row) {
      const long long start = text_->RowStart(row);
      if (start >= to) break;
      const QString line = text_->RowText(row);
      const long long begin = std::max(from, start) - start;
      const long long end = std::min<long long>(to - start, line.size());
      if (end > begin) out += QStringView(line).mid(static_cast<qsizetype>(begin), static_cast<qsizetype>(end - begin));
      // The break's own offset is start + line.size(); the last row has none.
      if (row + 1 < text_->Rows() && start + line.size() < to && start + line.size() >= from) out += u'\n';
    }
    return out;
  }

  QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                       int* endOffset) const override {
    Bounds(Clamp(offset), boundaryType, startOffset, endOffset);
    return text(*startOffset, *endOffset);
  }
  QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                           int* endOffset) const override {
    int start = 0, end = 0;
    // Finds the piece around offset, then takes the one holding the unit just before it. For lines
    // "ab" and "cd", offset 4 lies in 3 to 5, so unit 2 is looked up and gives 0 to 3, "ab\n".
    Bounds(Clamp(offset), boundaryType, &start, &end);
    if (start == 0) {
      *startOffset = *endOffset = 0;
      return QString();
    }
    return textAtOffset(start - 1, boundaryType, startOffset, endOffset);
  }
  QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                          int* endOffset) const override {
    int start = 0, end = 0;
    Bounds(Clamp(offset), boundaryType, &start, &end);
    // A piece's end is the first unit of the next one; at the end of the text the answer is an
    // empty range there.
    if (end >= characterCount()) {
      *startOffset = *endOffset = characterCount();
      return QString();
    }
    return textAtOffset(end, boundaryType, startOffset, endOffset);
  }

  QRect characterRect(int) const override { return QRect(); }
  int offsetAtPoint(const QPoint&) const override { return -1; }
  void scrollToSubstring(int startIndex, int) override { setCursorPosition(startIndex); }
  QString attributes(int offset, int* startOffset, int* endOffset) const override {
    *startOffset = *endOffset = offset;
    return QString();
  }

 private:
  static constexpr long long kValueUnits = 1 << 16;  // the whole text as the value only while it is short

  // The unit count itself is allowed: it is the caret's place after the last unit.
  long long Clamp(long long offset) const { return std::clamp<long long>(offset, 0, text_->Units()); }

  // The piece of text around offset: a character, a word, a line (with its "\n") or all of it.
  void Bounds(long long offset, QAccessible::TextBoundaryType type, int* startOffset, int* endOffset) const {
    const long long units = text_->Units();
    if (type == QAccessible::NoBoundary) {
      *startOffset = 0;
      *endOffset = ToInt(units);
      return;
    }
    const int row = text_->RowAt(offset);
    const long long rowStart = text_->RowStart(row);
    // Counting the break into its row leaves no gap between line pieces, which textBeforeOffset
    // and textAfterOffset need to step from one to the next.
    const long long rowEnd = row + 1 < text_->Rows() ? text_->RowStart(row + 1) : units;  // after its "\n"
    if (type == QAccessible::CharBoundary) {
      *startOffset = ToInt(offset);
      *endOffset = ToInt(std::min(units, offset + 1));
      return;
    }
    if (type == QAccessible::WordBoundary) {
      const QString line = text_->RowText(row);
      // QString::at needs an index inside the line, so each use tests the range first; offset can
      // stand on the break, one past the last character.
      auto inWord = [&line](long long i) { return line.at(i).isLetterOrNumber() || line.at(i) == u'_'; };
      // Widens both ways over units of the same kind, so the runs between words are pieces too: in
      // "foo bar", offset 5 gives 4 to 7 and offset 3 gives 3 to 4.
      long long start = offset - rowStart, end = start;
      const bool word = start < line.size() && inWord(start);
      while (start > 0 && inWord(start - 1) == word) --start;
      while (end < line.size() && inWord(end) == word) ++end;
      // Nothing was taken in, as on the break of an empty row or right after a word: the break
      // becomes the piece. In the last row, which has no break, the limit keeps it empty.
      if (end == start) end = std::min<long long>(end + 1, rowEnd - rowStart);
      *startOffset = ToInt(rowStart + start);
      *endOffset = ToInt(rowStart + end);
      return;
    }
    *startOffset = ToInt(rowStart);  // line, sentence and paragraph: the row
    *endOffset = ToInt(rowEnd);
  }

  // Not owned: MemoFactory takes it from the widget's property, and it must be alive whenever a
  // call arrives.
  AccessibleText* text_;
};

// Qt offers its factories objects of all kinds; null leaves the object to the others. The
// property, not the class name, marks a memo's editor.
QAccessibleInterface* MemoFactory(const QString&, QObject* object) {
  if (!object || !object->isWidgetType()) return nullptr;
  const QVariant text = object->property(kAccessibleTextProperty);
  if (!text.isValid()) return nullptr;
  // The void* must have been made from an AccessibleText*, as TMemo's constructor does; one made
  // straight from the Impl* would point at its QObject base.
  return new MemoAccessible(static_cast<QWidget*>(object), static_cast<AccessibleText*>(text.value<void*>()));
}

}  // namespace

void InstallMemoAccessibility() {
  // Each TMemo constructor calls this; the static's initialiser runs once, so the factory is
  // installed with the first memo.
  static const bool installed = [] {
    QAccessible::installFactory(MemoFactory);
    return true;
  }();
  (void)installed;
}

}  // namespace vcl_detail
