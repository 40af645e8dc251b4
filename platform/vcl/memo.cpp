// TMemo over QPlainTextEdit: the whole text with CR LF line breaks, and its lines as TStrings.
// Appending lines is amortised constant time: Add puts the line into a pending buffer, which goes into the
// document in one insertion when control returns to the event loop, or before anything reads or changes the
// document, whichever comes first. So a listing of a million lines costs one document insertion, not a million.
// Tests: tests/vcl/memo_test.cpp.
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <limits>

#include "qt_support.h"
#include "vcl/stdctrls.h"
#include "vcl/sysutils.h"

using vcl_detail::FromQt;
using vcl_detail::ToQt;

namespace {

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

struct TMemo::Impl {
  QPlainTextEdit* edit = nullptr;
  std::unique_ptr<TStrings> lines;
  std::string pending;  // lines added but not yet in the document, each ending with "\n"; CP_ACP
  int pendingLines = 0;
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

  void Flush() {
    flushQueued = false;
    if (pending.empty()) return;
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
    if (pending.empty() && DocumentEndsOpen()) pending.push_back('\n');
    AppendDocumentBreaks(pending, line);
    pending.push_back('\n');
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
};

namespace {

class MemoStrings : public TStrings {
 public:
  explicit MemoStrings(TMemo::Impl* impl) : impl_(impl) {}

  int Count() const override {
    impl_->Flush();
    return impl_->DocumentLines();
  }

  std::string Strings(int index) const override {
    impl_->Flush();
    if (index < 0 || index >= impl_->DocumentLines()) {
      vcl_detail::ListIndexError(index);
    }
    return FromQt(impl_->Document()->findBlockByNumber(index).text());
  }

  int Add(const std::string& text) override {
    const long long index = static_cast<long long>(impl_->DocumentLines()) + impl_->pendingLines;
    if (index >= std::numeric_limits<int>::max()) throw EOutOfResources("行を挿入できません");
    impl_->Append(text);
    return static_cast<int>(index);
  }

  void Insert(int index, const std::string& text) override {
    impl_->Flush();
    const int count = impl_->DocumentLines();
    if (index < 0 || index > count) vcl_detail::ListIndexError(index);
    if (index == count) {
      impl_->Append(text);
      return;
    }
    QTextCursor cursor(impl_->Document()->findBlockByNumber(index));
    cursor.insertText(ToQt(ToDocumentBreaks(text) + "\n"));
  }

  void Clear() override {
    impl_->Discard();
    impl_->edit->clear();
  }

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
}

TMemo::~TMemo() = default;

std::string TMemo::Text() const {
  impl_->Flush();
  return ToCrLf(FromQt(impl_->edit->toPlainText()));
}

void TMemo::SetText(const std::string& text) {
  impl_->Discard();
  impl_->edit->setPlainText(ToDocumentText(text));
}

void TMemo::Clear() {
  impl_->Discard();
  impl_->edit->clear();
}

TStrings& TMemo::Lines() { return *impl_->lines; }
const TStrings& TMemo::Lines() const { return *impl_->lines; }
