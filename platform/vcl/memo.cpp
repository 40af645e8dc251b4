// TMemo over QPlainTextEdit: the whole text with CR LF line breaks, and its lines as TStrings.
// Appending lines is amortised constant time: Add puts the line into a pending buffer, which goes into the
// document in one insertion when control returns to the event loop, or before anything reads or changes the
// document, whichever comes first. So a listing of a million lines costs one document insertion, not a million.
// A large text from the program (more than kViewBytes bytes or kViewLines lines) is not put into the document
// at all: a TextView laid over the editor holds and paints it, and on the user's first edit (a key that
// changes text, a paste, input-method text) hands it to the document with the caret and selection where they
// were, and lets that key through. Qt's document, many times the text's size in time and memory, is thus built
// only when a person edits a large text. Tests: tests/vcl/memo_test.cpp.
#include <QEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <limits>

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

bool Large(std::string_view text, int knownLines) {
  if (text.size() > kViewBytes || knownLines > kViewLines) return true;
  if (text.size() <= static_cast<std::size_t>(kViewLines)) return false;  // too short to hold that many breaks
  int breaks = 0;  // a CR LF is one break, as is a lone CR or LF
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n' || (c == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))) {
      if (++breaks > kViewLines) return true;
    }
  }
  return false;
}

// Whether the editor would change its text for this key: what hands a large text over to the document.
bool EditsText(QKeyEvent* event) {
  static const QKeySequence::StandardKey kEdits[] = {
      QKeySequence::Paste, QKeySequence::Cut, QKeySequence::Delete, QKeySequence::Backspace,
      QKeySequence::DeleteStartOfWord, QKeySequence::DeleteEndOfWord, QKeySequence::DeleteEndOfLine,
      QKeySequence::DeleteCompleteLine, QKeySequence::InsertParagraphSeparator, QKeySequence::InsertLineSeparator,
  };
  for (QKeySequence::StandardKey key : kEdits) {
    if (event->matches(key)) return true;
  }
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
      return true;
    default:
      break;
  }
  const Qt::KeyboardModifiers modifiers = event->modifiers();
  if ((modifiers & Qt::ControlModifier) && !(modifiers & Qt::AltModifier)) return false;
  const QString text = event->text();
  return !text.isEmpty() && text.at(0).isPrint();
}

// Appends text with CR LF, lone CR and lone LF each turned into "\n", the document's own line break.
void AppendDocumentBreaks(std::string& out, std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out.push_back('\n');
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out.push_back(text[i]);
    }
  }
}

// Appends text with CR LF, lone CR and lone LF each turned into CR LF, the break of Text() and of the view's
// store; a text without breaks (a listing's usual value) in one append.
void AppendCrLfBreaks(std::string& out, std::string_view text) {
  if (std::none_of(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; })) {
    out.append(text);
    return;
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      out.append("\r\n");
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out.push_back(text[i]);
    }
  }
}

std::string ToDocumentBreaks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendDocumentBreaks(out, text);
  return out;
}

// The document text of a CP_ACP text: converted straight into the QString (CP_ACP never needs more UTF-16 units
// than it has bytes) and its line breaks turned into "\n" in place. CR and LF are single bytes in every code
// page the tool knows, never part of a longer character, so breaking after the conversion gives the same text
// as breaking before it. A 10 MB text thus costs one QString, not a copy, a std::u16string and a QString.
QString ToDocumentText(std::string_view text) {
  if (text.empty() || text.size() > 0x7FFFFFFF) return ToQt(ToDocumentBreaks(text));
  QString out(static_cast<qsizetype>(text.size()), Qt::Uninitialized);
  auto* units = reinterpret_cast<char16_t*>(out.data());
  const int size = static_cast<int>(text.size());
  const int converted = MultiByteToWideChar(CP_ACP, 0, text.data(), size, units, size);
  if (converted <= 0) return ToQt(ToDocumentBreaks(text));
  int kept = 0;
  for (int i = 0; i < converted; ++i) {
    if (units[i] == u'\r') {
      units[kept++] = u'\n';
      if (i + 1 < converted && units[i + 1] == u'\n') ++i;
    } else {
      units[kept++] = units[i];
    }
  }
  out.truncate(kept);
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

struct TMemo::Impl : QObject {
  QPlainTextEdit* edit = nullptr;
  TextView* view = nullptr;  // holds the text while viewing; hidden and empty otherwise
  bool viewing = false;       // the view, not the document, holds the text (pending is then empty)
  std::unique_ptr<TStrings> lines;
  // Lines added but not yet in the document, each ending with CR LF, every break a CR LF; CP_ACP. A large
  // listing thus becomes the view's store as it is, without a copy.
  std::string pending;
  int pendingLines = 0;
  // DocumentLines() when the first pending line came: every change of the document flushes or discards the
  // pending lines first, so the count holds while any are pending (a listing asks for it on every line).
  int pendingBase = 0;
  bool flushQueued = false;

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

  // Hands the text to the view: the document's own text (if any) and then text, with its breaks in any form.
  void ShowInView(std::string_view text) {
    vcl_detail::TextStore& store = view->Store();
    if (!viewing) {
      store.Clear();
      if (!Document()->isEmpty()) store.Append(ToCrLf(FromQt(edit->toPlainText())));
      edit->clear();
    }
    store.Append(text);
    ShowView();
  }

  // The same for a text that the caller gives up: when nothing else is shown, the store takes it over.
  void ShowInView(std::string&& text) {
    if (viewing || !Document()->isEmpty()) {
      ShowInView(std::string_view(text));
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

  // The user's first edit: the document takes the view's text, caret, selection and scroll position.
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

  // Keys reach the editor, which keeps the focus; while viewing, the view moves its caret, selects and copies,
  // and an edit first hands the text over. Tab is left to the editor, which moves the focus on.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != edit) return false;
    switch (event->type()) {
      case QEvent::Resize:
        view->setGeometry(edit->rect());
        break;
      case QEvent::FocusIn:
      case QEvent::FocusOut:
        if (viewing) view->viewport()->update();
        break;
      case QEvent::KeyPress:
        if (viewing) {
          auto* key = static_cast<QKeyEvent*>(event);
          if (view->HandleKey(key)) return true;
          if (EditsText(key)) ToDocument();
        }
        break;
      case QEvent::InputMethod:
        if (viewing) {
          auto* input = static_cast<QInputMethodEvent*>(event);
          if (!input->commitString().isEmpty() || !input->preeditString().isEmpty()) ToDocument();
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
    if (Large(pending, pendingLines)) {
      std::string text = std::move(pending);
      Discard();
      ShowInView(std::move(text));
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
    if (viewing) {
      view->Store().AddLine(line);
      view->Changed();
      return;
    }
    if (pending.empty()) {
      pendingBase = DocumentLines();
      if (DocumentEndsOpen()) pending.append("\r\n");
    }
    AppendCrLfBreaks(pending, line);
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
    if (impl_->viewing) {
      impl_->view->Store().InsertLine(index, text);
      impl_->view->Changed();
      return;
    }
    QTextCursor cursor(impl_->Document()->findBlockByNumber(index));
    cursor.insertText(ToQt(ToDocumentBreaks(text) + "\n"));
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
  edit->installEventFilter(impl_.get());
}

TMemo::~TMemo() = default;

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
  if (Large(text, 0)) {
    impl_->ShowInView(std::string_view(text));
  } else {
    impl_->edit->setPlainText(ToDocumentText(text));
  }
}

void TMemo::SetText(std::string&& text) {
  impl_->ClearAll();
  if (Large(text, 0)) {
    impl_->ShowInView(std::move(text));
  } else {
    impl_->edit->setPlainText(ToDocumentText(text));
  }
}

void TMemo::Clear() { impl_->ClearAll(); }

TStrings& TMemo::Lines() { return *impl_->lines; }
const TStrings& TMemo::Lines() const { return *impl_->lines; }
