// TMemo over QPlainTextEdit: the whole text with CR LF line breaks, and its lines as TStrings.
// Appending lines is amortised constant time: Add puts the line into a pending buffer, which goes into the
// document in one insertion when control returns to the event loop, or before anything reads or changes the
// document, whichever comes first. So a listing of a million lines costs one document insertion, not a million.
// A large text (more than kViewBytes bytes or kViewLines lines, from the program or pasted by the user) and a
// program's text whose rows hold their own CR or LF are not put into the document at all: a TextView laid over
// the editor holds, paints and edits it. The program's text is kept exactly: each CR LF breaks a line, a lone
// CR or LF and a listed value's own CR and LF are characters (the view draws them as marks); what a person
// types or pastes has its CR LF, lone CR and lone LF each made a CR LF break. Only the rare edits that the view
// does not make (a few deleting keys) hand the text over to the document, with the caret and selection where
// they were. The context menu is the toolkit's own, the same in both, and assistive technology reads the text
// from whichever holds it (memo_accessible.h). Tests: tests/vcl/memo_test.cpp.
#include <QAccessible>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <cstring>
#include <limits>

#include "line_breaks.h"
#include "memo_accessible.h"
#include "qt_support.h"
#include "text_view.h"
#include "vcl/stdctrls.h"
#include "vcl/sysutils.h"

using vcl_detail::FromQt;
using vcl_detail::TextView;
using vcl_detail::ToQt;

namespace {

// From these sizes on a program's text goes into the view instead of the document.
constexpr std::size_t kViewBytes = 1u << 20;
constexpr int kViewLines = 10000;

// Whether a program's text goes into the view: a large one, or one with a lone CR or LF, which the document
// would take for a break.
bool NeedsView(std::string_view text, int knownLines) {
  if (text.size() > kViewBytes || knownLines > kViewLines) return true;
  int breaks = 0;
  for (vcl_detail::LineBreak found = vcl_detail::NextBreak(text, 0); found.length != 0;
       found = vcl_detail::NextBreak(text, found.at + found.length)) {
    if (found.length == 1 || ++breaks > kViewLines) return true;
  }
  return false;
}

// Whether the editor would change its text for a key that the view did not take itself (the view makes the
// typing, Enter, the usual deleting keys, cut, paste, undo): what hands the text over to the document.
bool EditsText(QKeyEvent* event) {
  return event->matches(QKeySequence::DeleteEndOfLine) || event->matches(QKeySequence::DeleteCompleteLine);
}

// The document text of a program's CP_ACP text: converted straight into the QString (CP_ACP never needs more
// UTF-16 units than it has bytes), each CR LF made "\n", the document's own break, in place, and a lone CR or
// LF made its mark, as the view draws it (the document has no other way to show one as a character). A 10 MB
// text thus costs one QString, not a copy, a std::u16string and a QString.
QString ToDocumentText(std::string_view text) {
  QString out;
  const int size = text.size() > 0x7FFFFFFF ? 0 : static_cast<int>(text.size());
  int converted = 0;
  if (size > 0) {
    out.resize(size);
    converted = MultiByteToWideChar(CP_ACP, 0, text.data(), size, reinterpret_cast<char16_t*>(out.data()), size);
  }
  if (converted <= 0) {
    out = ToQt(text);
    converted = static_cast<int>(out.size());
  }
  auto* units = reinterpret_cast<char16_t*>(out.data());
  const std::u16string_view view(units, static_cast<std::size_t>(converted));
  std::size_t kept = 0;
  for (std::size_t from = 0;;) {
    const vcl_detail::LineBreak found = vcl_detail::NextBreak(view, from);
    // Moves left or stays: what is written never passes what is still to be read.
    std::memmove(units + kept, units + from, (found.at - from) * sizeof(char16_t));
    kept += found.at - from;
    if (found.length == 0) break;
    units[kept++] = found.length == 2 ? u'\n' : units[found.at] == u'\r' ? u'\u240D' : u'\u240A';
    from = found.at + found.length;
  }
  out.truncate(static_cast<qsizetype>(kept));
  return out;
}

std::string ToCrLf(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == '\n') out.push_back('\r');
    out.push_back(c);
  }
  return out;
}

class MemoStrings;

}  // namespace

struct TMemo::Impl : QObject, vcl_detail::AccessibleText {
  QPlainTextEdit* edit = nullptr;
  TextView* view = nullptr;  // holds the text while viewing; hidden and empty otherwise
  bool viewing = false;       // the view, not the document, holds the text (pending is then empty)
  std::unique_ptr<TStrings> lines;
  // Lines added but not yet in the document, each ending with CR LF, none holding a CR LF of its own; CP_ACP.
  // A large listing thus becomes the view's store as it is, without a copy.
  std::string pending;
  int pendingLines = 0;
  // DocumentLines() when the first pending line came: every change of the document flushes or discards the
  // pending lines first, so the count holds while any are pending (a listing asks for it on every line).
  int pendingBase = 0;
  bool flushQueued = false;
  QPointer<QMenu> menu;  // the context menu while it is open

  QTextDocument* Document() const { return edit->document(); }

  // Lines in the document itself: a last, empty block (the text ends with a line break) is no line.
  int DocumentLines() const {
    const QTextDocument* doc = Document();
    const int blocks = doc->blockCount();
    return doc->lastBlock().length() <= 1 ? blocks - 1 : blocks;
  }

  bool DocumentEndsOpen() const {
    // True when the document's last line has text but no line break after it.
    return Document()->lastBlock().length() > 1;
  }

  // The view takes over from the document: its text, and then text (a program's, kept exactly), if any.
  void ToView(std::string_view text = {}) {
    if (!viewing) {
      vcl_detail::TextStore& store = view->Store();
      const QTextCursor cursor = edit->textCursor();
      auto position = [this](int offset) {
        const QTextBlock block = Document()->findBlock(offset);
        return TextView::Position{block.blockNumber(), offset - block.position()};
      };
      const TextView::Position anchor = position(cursor.anchor()), caret = position(cursor.position());
      store.Assign(Document()->isEmpty() ? std::string() : ToCrLf(FromQt(edit->toPlainText())));
      edit->clear();
      ShowView();
      view->Select(anchor, caret);
    }
    if (!text.empty()) {
      view->Store().AppendExact(text);
      view->Changed();
    }
  }

  // The same for a text that the caller gives up: when nothing else is shown, the store takes it over.
  void ToView(std::string&& text) {
    if (viewing || !Document()->isEmpty()) {
      ToView(std::string_view(text));
      return;
    }
    view->Store().Assign(std::move(text));
    ShowView();
  }

  void ShowView() {
    viewing = true;
    view->setGeometry(edit->rect());
    view->show();
    view->Reset();
  }

  void LeaveView() {
    if (!viewing) return;
    viewing = false;
    view->hide();
    view->Store().Clear();
  }

  // An edit that only the editor makes: the document takes the view's text, caret, selection and scroll
  // position (a row's own CR and LF become their marks).
  void ToDocument() {
    if (!viewing) return;
    const TextView::Position caret = view->Caret(), anchor = view->Anchor();
    const int top = view->verticalScrollBar()->value(), left = view->horizontalScrollBar()->value();
    const bool focusShown = edit->hasFocus();
    std::string text = view->Store().TakeText();
    LeaveView();
    QTextDocument* doc = Document();
    const bool undo = doc->isUndoRedoEnabled();
    doc->setUndoRedoEnabled(false);
    edit->setPlainText(ToDocumentText(text));
    doc->setUndoRedoEnabled(undo);
    std::string().swap(text);
    auto offset = [doc](TextView::Position at) {
      const QTextBlock block = doc->findBlockByNumber(at.row);
      return block.position() + std::min(at.column, block.length() - 1);
    };
    QTextCursor cursor(doc);
    cursor.setPosition(offset(anchor));
    cursor.setPosition(offset(caret), QTextCursor::KeepAnchor);
    edit->setTextCursor(cursor);
    edit->verticalScrollBar()->setValue(top);
    edit->horizontalScrollBar()->setValue(left);
    if (focusShown) edit->ensureCursorVisible();
  }

  // A paste: a large text goes to the view (with the document's text, if any), a small one to whichever holds
  // the text now.
  void Paste(QClipboard::Mode mode = QClipboard::Clipboard) {
    if (!viewing) {
      const QString text = QGuiApplication::clipboard()->text(mode);
      const bool large = static_cast<std::size_t>(text.size()) + static_cast<std::size_t>(Document()->characterCount()) > kViewBytes ||
                         text.count(u'\n') + text.count(u'\r') + Document()->blockCount() > kViewLines;
      if (!large) {
        if (mode == QClipboard::Clipboard) edit->paste();
        else edit->insertPlainText(text);
        return;
      }
      ToView();
    }
    view->Paste(mode);
  }

  // The toolkit's own context menu, the same over the document and over the view, in the words of Qt's own
  // translation (the editor's menu is not used: its edits would reach only the document).
  void ShowContextMenu(const QPoint& globalPos) {
    if (menu) menu->close();
    menu = new QMenu(edit);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    auto add = [this](const char* text, QKeySequence::StandardKey key, bool enabled, std::function<void()> run) {
      QString caption = QCoreApplication::translate("QWidgetTextControl", text);
      const QString shortcut = QKeySequence(key).toString(QKeySequence::NativeText);
      if (!shortcut.isEmpty()) caption += u'\t' + shortcut;
      QAction* action = menu->addAction(caption);
      action->setEnabled(enabled);
      QObject::connect(action, &QAction::triggered, edit, [run = std::move(run)] { run(); });
    };
    const bool readOnly = edit->isReadOnly();
    const bool selection = viewing ? view->HasSelection() : edit->textCursor().hasSelection();
    const bool any = viewing ? view->Store().Rows() > 1 || view->Store().RowLength(0) > 0 : !Document()->isEmpty();
    const bool canPaste = !readOnly && !QGuiApplication::clipboard()->text().isEmpty();
    add("&Undo", QKeySequence::Undo, !readOnly && (viewing ? view->CanUndo() : Document()->isUndoAvailable()),
        [this] { viewing ? view->Undo() : edit->undo(); });
    add("&Redo", QKeySequence::Redo, !readOnly && (viewing ? view->CanRedo() : Document()->isRedoAvailable()),
        [this] { viewing ? view->Redo() : edit->redo(); });
    menu->addSeparator();
    add("Cu&t", QKeySequence::Cut, !readOnly && selection, [this] { viewing ? view->Cut() : edit->cut(); });
    add("&Copy", QKeySequence::Copy, selection, [this] { viewing ? view->Copy() : edit->copy(); });
    add("&Paste", QKeySequence::Paste, canPaste, [this] { Paste(); });
    add("Delete", QKeySequence::UnknownKey, !readOnly && selection,
        [this] { viewing ? view->DeleteSelection() : edit->textCursor().removeSelectedText(); });
    menu->addSeparator();
    add("Select All", QKeySequence::SelectAll, any, [this] { viewing ? view->SelectAll() : edit->selectAll(); });
    menu->popup(globalPos);
  }

  // Keys reach the editor, which keeps the focus; while viewing, the view makes the edits it knows, and any other
  // edit first hands the text over. Tab is left to the editor, which moves the focus on.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == edit->viewport() && event->type() == QEvent::ContextMenu) {
      ShowContextMenu(static_cast<QContextMenuEvent*>(event)->globalPos());
      return true;
    }
    // The middle button's paste of the primary selection, which the editor makes on the release, goes the way of
    // every paste (a large one into the view).
    if (watched == edit->viewport() && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease) &&
        static_cast<QMouseEvent*>(event)->button() == Qt::MiddleButton && QGuiApplication::clipboard()->supportsSelection()) {
      if (event->type() == QEvent::MouseButtonRelease && !edit->isReadOnly()) {
        edit->setTextCursor(edit->cursorForPosition(static_cast<QMouseEvent*>(event)->position().toPoint()));
        Paste(QClipboard::Selection);
      }
      return true;
    }
    if (watched != edit) return false;
    switch (event->type()) {
      case QEvent::Resize:
        view->setGeometry(edit->rect());
        break;
      case QEvent::FocusIn:
      case QEvent::FocusOut:
        if (viewing) view->viewport()->update();
        break;
      case QEvent::ContextMenu:  // from the keyboard's menu key
        ShowContextMenu(edit->viewport()->mapToGlobal(edit->cursorRect().bottomLeft()));
        return true;
      case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        if (viewing) {
          if (view->HandleKey(key)) return true;
          if (EditsText(key)) ToDocument();
        } else if (key->matches(QKeySequence::Paste)) {
          Paste();
          return true;
        }
        break;
      }
      case QEvent::InputMethodQuery:
        if (viewing) {
          auto* query = static_cast<QInputMethodQueryEvent*>(event);
          for (unsigned bit = 1; bit != 0 && bit <= query->queries(); bit <<= 1) {
            if (query->queries() & bit) {
              const auto one = static_cast<Qt::InputMethodQuery>(bit);
              query->setValue(one, view->InputMethodQuery(one));
            }
          }
          return true;
        }
        break;
      case QEvent::InputMethod:
        if (viewing) {
          view->InputMethod(static_cast<QInputMethodEvent*>(event));
          return true;
        }
        break;
      default:
        break;
    }
    return false;
  }

  void Flush() {
    flushQueued = false;
    if (pending.empty()) return;
    if (NeedsView(pending, pendingLines)) {
      std::string text = std::move(pending);
      Discard();
      ToView(std::move(text));
      return;
    }
    const QString text = ToDocumentText(pending);
    std::string().swap(pending);  // a listing's buffer is not kept once it is in the document
    pendingLines = 0;
    QTextDocument* doc = Document();
    // One insertion, kept out of the undo history: a listing is the program's output, not an edit.
    const bool undo = doc->isUndoRedoEnabled();
    doc->setUndoRedoEnabled(false);
    if (doc->isEmpty()) {
      edit->setPlainText(text);
    } else {
      QTextCursor cursor(doc);
      cursor.movePosition(QTextCursor::End);
      cursor.insertText(text);
    }
    doc->setUndoRedoEnabled(undo);
  }

  void Append(const std::string& line) {
    // A value that holds a CR LF of its own cannot wait in the pending text, where that would read as a break.
    if (!viewing && line.find("\r\n") != std::string::npos) {
      Flush();
      ToView();
    }
    if (viewing) {
      view->Store().AddLine(line);
      view->Changed();
      return;
    }
    if (pending.empty()) {
      pendingBase = DocumentLines();
      if (DocumentEndsOpen()) pending.append("\r\n");
    }
    pending.append(line);
    pending.append("\r\n");
    ++pendingLines;
    if (!flushQueued) {
      flushQueued = true;
      QMetaObject::invokeMethod(edit, [this] { Flush(); }, Qt::QueuedConnection);
    }
  }

  void Discard() {
    std::string().swap(pending);
    pendingLines = 0;
  }

  void ClearAll() {
    Discard();
    LeaveView();
    edit->clear();
  }

  // The text's lines, from whichever holds it (pending lines not counted).
  int Lines() const {
    if (!viewing) return DocumentLines();
    const std::size_t lines = view->Store().Lines();
    return lines > static_cast<std::size_t>(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max()
                                                                               : static_cast<int>(lines);
  }

  // AccessibleText: the document's plain text has one unit per block break, as the view counts its rows.
  long long Units() const override {
    const_cast<Impl*>(this)->Flush();
    return viewing ? view->UnitCount() : Document()->characterCount() - 1;
  }
  int Rows() const override { return viewing ? view->RowCount() : Document()->blockCount(); }
  long long RowStart(int row) const override {
    return viewing ? view->UnitStart(row) : Document()->findBlockByNumber(row).position();
  }
  int RowAt(long long offset) const override {
    return viewing ? view->RowAtUnit(offset) : Document()->findBlock(static_cast<int>(offset)).blockNumber();
  }
  QString RowText(int row) const override {
    return viewing ? view->RowText(row) : Document()->findBlockByNumber(row).text();
  }
  long long UnitOf(TextView::Position at) const { return view->UnitStart(at.row) + at.column; }
  long long Caret() const override { return viewing ? UnitOf(view->Caret()) : edit->textCursor().position(); }
  long long Anchor() const override { return viewing ? UnitOf(view->Anchor()) : edit->textCursor().anchor(); }
  void Select(long long anchor, long long caret) override {
    if (viewing) {
      auto position = [this](long long unit) {
        const int row = view->RowAtUnit(unit);
        return TextView::Position{row, static_cast<int>(std::min<long long>(unit - view->UnitStart(row), view->RowText(row).size()))};
      };
      view->Select(position(anchor), position(caret));
      return;
    }
    QTextCursor cursor(Document());
    cursor.setPosition(static_cast<int>(anchor));
    cursor.setPosition(static_cast<int>(caret), QTextCursor::KeepAnchor);
    edit->setTextCursor(cursor);
  }
  QMenu* OpenMenu() const override { return menu && menu->isVisible() ? menu.data() : nullptr; }
};

namespace {

class MemoStrings : public TStrings {
 public:
  explicit MemoStrings(TMemo::Impl* impl) : impl_(impl) {}

  int Count() const override {
    impl_->Flush();
    return impl_->Lines();
  }

  std::string Strings(int index) const override {
    impl_->Flush();
    if (index < 0 || index >= impl_->Lines()) {
      vcl_detail::ListIndexError(index);
    }
    if (impl_->viewing) return std::string(impl_->view->Store().Row(static_cast<std::size_t>(index)));
    return FromQt(impl_->Document()->findBlockByNumber(index).text());
  }

  int Add(const std::string& text) override {
    const long long index =
        impl_->pendingLines > 0 ? static_cast<long long>(impl_->pendingBase) + impl_->pendingLines : impl_->Lines();
    if (index >= std::numeric_limits<int>::max()) throw EOutOfResources("行を挿入できません");
    impl_->Append(text);
    return static_cast<int>(index);
  }

  void Insert(int index, const std::string& text) override {
    impl_->Flush();
    const int count = impl_->Lines();
    if (index < 0 || index > count) vcl_detail::ListIndexError(index);
    if (index == count) {
      impl_->Append(text);
      return;
    }
    if (!impl_->viewing && text.find_first_of("\r\n") != std::string::npos) impl_->ToView();
    if (impl_->viewing) {
      impl_->view->Store().InsertLine(static_cast<std::size_t>(index), text);
      impl_->view->Changed();
      return;
    }
    QTextCursor cursor(impl_->Document()->findBlockByNumber(index));
    cursor.insertText(ToQt(text + "\n"));
  }

  void Clear() override { impl_->ClearAll(); }

 private:
  TMemo::Impl* impl_;
};

}  // namespace

TMemo::TMemo(TWinControl* parent) : TWinControl(parent, new QPlainTextEdit), impl_(std::make_unique<Impl>()) {
  auto* edit = static_cast<QPlainTextEdit*>(Widget());
  impl_->edit = edit;
  impl_->lines = std::make_unique<MemoStrings>(impl_.get());
  edit->setLineWrapMode(QPlainTextEdit::NoWrap);
  edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  edit->setTabChangesFocus(true);
  impl_->view = new TextView(edit);
  impl_->view->hide();
  impl_->view->onHandOver = [impl = impl_.get()] { impl->ToDocument(); };
  impl_->view->onContextMenu = [impl = impl_.get()](const QPoint& at) { impl->ShowContextMenu(at); };
  // A screen reader follows the caret: the editor tells of its own moves, the view's are told here.
  impl_->view->onCaretMoved = [impl = impl_.get()] {
    if (!QAccessible::isActive()) return;
    QAccessibleTextCursorEvent event(impl->edit, static_cast<int>(std::min<long long>(impl->Caret(), std::numeric_limits<int>::max())));
    QAccessible::updateAccessibility(&event);
  };
  edit->installEventFilter(impl_.get());
  edit->viewport()->installEventFilter(impl_.get());
  vcl_detail::InstallMemoAccessibility();
  edit->setProperty(vcl_detail::kAccessibleTextProperty,
                    QVariant::fromValue(static_cast<void*>(static_cast<vcl_detail::AccessibleText*>(impl_.get()))));
}

TMemo::~TMemo() {
  // The editor may outlive this object by a moment (Qt deletes children later): it no longer names the text.
  impl_->edit->setProperty(vcl_detail::kAccessibleTextProperty, QVariant());
  impl_->edit->removeEventFilter(impl_.get());
  impl_->edit->viewport()->removeEventFilter(impl_.get());
}

std::string TMemo::Text() const {
  impl_->Flush();
  if (impl_->viewing) return impl_->view->Store().Text();
  return ToCrLf(FromQt(impl_->edit->toPlainText()));
}

std::string_view TMemo::HeldText(std::string& buffer) const {
  impl_->Flush();
  if (impl_->viewing) return impl_->view->Store().Text();
  buffer = ToCrLf(FromQt(impl_->edit->toPlainText()));
  return buffer;
}

void TMemo::SetText(const std::string& text) {
  impl_->ClearAll();
  if (NeedsView(text, 0)) {
    impl_->ToView(std::string_view(text));
  } else {
    impl_->edit->setPlainText(ToDocumentText(text));
  }
}

void TMemo::SetText(std::string&& text) {
  impl_->ClearAll();
  if (NeedsView(text, 0)) {
    impl_->ToView(std::move(text));
  } else {
    impl_->edit->setPlainText(ToDocumentText(text));
  }
}

void TMemo::Clear() { impl_->ClearAll(); }

TStrings& TMemo::Lines() { return *impl_->lines; }
const TStrings& TMemo::Lines() const { return *impl_->lines; }
