// TLabel, TButton, TCheckBox, TComboBox and TGroupBox over their Qt widgets (TMemo: memo.cpp).
// The combo box is the involved one: its item list as TStrings, inline completion and the change event that
// runs for the user's edits and picks only. Tests: tests/vcl/stdctrls_test.cpp.
#include "vcl/stdctrls.h"

#include <QCheckBox>
#include <QAbstractItemView>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <limits>

#include "qt_support.h"
#include "vcl/forms.h"
#include "vcl/sysutils.h"

using vcl_detail::FromQt;
using vcl_detail::ToQt;

namespace {
const char kInsertLineError[] = "行を挿入できません";

// Qt reports the main Enter key as Key_Return and the keypad's as Key_Enter.
bool IsEnter(const QKeyEvent* event) { return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter; }
}  // namespace

// ---- TLabel --------------------------------------------------------------------------------------------

TLabel::TLabel(TWinControl* parent) : TControl(parent, new QLabel) {}

std::string TLabel::Caption() const { return FromQt(static_cast<QLabel*>(Widget())->text()); }

void TLabel::SetCaption(const std::string& caption) {
  static_cast<QLabel*>(Widget())->setText(ToQt(caption));
  if (autoSize_) FitToCaption();
}

void TLabel::SetAutoSize(bool autoSize) {
  autoSize_ = autoSize;
  if (autoSize_) FitToCaption();
}

void TLabel::ScaleBy(int numerator, int denominator) {
  TControl::ScaleBy(numerator, denominator);
  // The base class scales first; the caption's measured size then replaces the scaled one, so an
  // auto-sized label never keeps a scaled width that cuts its text.
  if (autoSize_) FitToCaption();
}

void TLabel::FitToCaption() {
  auto* label = static_cast<QLabel*>(Widget());
  const QFontMetrics metrics(label->font());
  label->resize(metrics.horizontalAdvance(label->text()), metrics.height());
}

// ---- TButton -------------------------------------------------------------------------------------------

TButton::TButton(TWinControl* parent) : TWinControl(parent, new QPushButton) {
  auto* button = static_cast<QPushButton*>(Widget());
  // The user's click goes through Dispatch because an exception must not travel through Qt's event
  // loop. A direct call of Click() has no such catch, so its caller sees the error.
  QObject::connect(button, &QPushButton::clicked, button, [this] { vcl_detail::Dispatch([this] { Click(); }); });
}

std::string TButton::Caption() const { return FromQt(static_cast<QPushButton*>(Widget())->text()); }
void TButton::SetCaption(const std::string& caption) { static_cast<QPushButton*>(Widget())->setText(ToQt(caption)); }

void TButton::SetDefault(bool isDefault) {
  static_cast<QPushButton*>(Widget())->setDefault(isDefault);
  // The form keeps its own record of the default button, which must agree with Qt's flag.
  // Switching the flag off clears that record only when it names this button, so another button
  // that has taken over the role keeps it.
  if (TForm* form = ParentForm()) {
    if (isDefault) {
      form->SetDefaultButton(this);
    } else if (form->DefaultButton() == this) {
      form->SetDefaultButton(nullptr);
    }
  }
}

bool TButton::Default() const { return static_cast<QPushButton*>(Widget())->isDefault(); }

void TButton::Click() {
  if (OnClick) OnClick(this);
}

// ---- TCheckBox -----------------------------------------------------------------------------------------

TCheckBox::TCheckBox(TWinControl* parent) : TWinControl(parent, new QCheckBox) {
  auto* box = static_cast<QCheckBox*>(Widget());
  QObject::connect(box, &QCheckBox::clicked, box, [this] {
    // Qt emits clicked for the user's action but not for setChecked, so this handler and the
    // explicit OnClick call in SetChecked never both run for one change.
    if (OnClick) vcl_detail::Dispatch([this] { OnClick(this); });
  });
}

std::string TCheckBox::Caption() const { return FromQt(static_cast<QCheckBox*>(Widget())->text()); }

void TCheckBox::SetCaption(const std::string& caption) {
  static_cast<QCheckBox*>(Widget())->setText(ToQt(caption));
  FitCaption();
}

void TCheckBox::SetBounds(int left, int top, int width, int height) {
  TWinControl::SetBounds(left, top, width, height);
  FitCaption();
}

void TCheckBox::ScaleBy(int numerator, int denominator) {
  TWinControl::ScaleBy(numerator, denominator);
  FitCaption();
}

// Tries stretches 100, 98 and so on down to 80 and stops at the first whose size hint fits the
// box. Starting from 100 on each call lets a box that has grown, or a caption that has become
// shorter, return to normal width. If even 80 is too wide, 80 stays set.
void TCheckBox::FitCaption() {
  QWidget* box = Widget();
  for (int stretch = 100; stretch >= 80; stretch -= 2) {
    QFont font;  // only the stretch is set here: everything else still comes from the parent
    font.setStretch(stretch);
    box->setFont(font);
    if (box->sizeHint().width() <= box->width()) return;
  }
}
bool TCheckBox::Checked() const { return static_cast<QCheckBox*>(Widget())->isChecked(); }

void TCheckBox::SetChecked(bool checked) {
  // Setting the state it already has runs no handler, which also ends the recursion when OnClick
  // sets the same state again.
  if (checked == Checked()) return;
  static_cast<QCheckBox*>(Widget())->setChecked(checked);
  if (OnClick) OnClick(this);
}

// ---- TGroupBox -----------------------------------------------------------------------------------------

TGroupBox::TGroupBox(TWinControl* parent) : TWinControl(parent, new QGroupBox) {
  Widget()->setFocusPolicy(Qt::NoFocus);
}

std::string TGroupBox::Caption() const { return FromQt(static_cast<QGroupBox*>(Widget())->title()); }
void TGroupBox::SetCaption(const std::string& caption) { static_cast<QGroupBox*>(Widget())->setTitle(ToQt(caption)); }

// ---- TComboBox -----------------------------------------------------------------------------------------

namespace {

// The combo box's list as TStrings. Changing the list leaves the edit text, the caret and the selection of
// the edit field as they were; Qt would otherwise show the first entry that goes into an empty list. Between
// BeginUpdate and EndUpdate, entries appended at the end wait in pending_ and reach the widget in one insertion
// (a settings load of a million entries would otherwise pay Qt's model signals a million times); every other
// access puts them in first.
class ComboStrings : public TStrings {
 public:
  explicit ComboStrings(QComboBox* combo) : combo_(combo) {}

  // Counts the waiting entries without flushing them, so that asking for the count between appends
  // does not break up the single insertion.
  int Count() const override { return combo_->count() + static_cast<int>(pending_.size()); }

  std::string Strings(int index) const override {
    Flush();
    if (index < 0 || index >= combo_->count()) vcl_detail::ListIndexError(index);
    return FromQt(combo_->itemText(index));
  }

  void Insert(int index, const std::string& text) override {
    // The count includes waiting entries, so positions are those the caller sees. With 3 entries
    // in the widget and 2 waiting, an insert at 5 joins the queue, while one at 1 flushes first
    // and then goes into the widget. A list already at the largest int is refused, as its count
    // could not grow.
    const int count = Count();
    if (index == -1) index = count;  // the list control's "at the end"
    if (index < 0 || index > count || count == std::numeric_limits<int>::max()) {
      throw EOutOfResources(kInsertLineError);
    }
    if (updating_ > 0 && index == count) {
      pending_.append(ToQt(text));
      return;
    }
    Flush();
    KeepingEditState([&] { combo_->insertItem(index, ToQt(text)); });
  }

  void Clear() override {
    // Waiting entries belong to the list being emptied; left in the queue, they would reappear at
    // the next flush.
    pending_.clear();
    combo_->clear();
  }

  int IndexOf(const std::string& text) const override {
    Flush();
    return combo_->findText(ToQt(text), Qt::MatchFixedString);  // whole text, letter case ignored
  }

  void BeginUpdate() override { ++updating_; }
  void EndUpdate() override {
    // Updates nest: only the outermost EndUpdate flushes, and a surplus one is ignored, so the
    // counter never goes below zero.
    if (updating_ > 0 && --updating_ == 0) Flush();
  }

 private:
  // Runs change and then undoes its effect on the edit field. Example: the edit text is "ab" and
  // the list is empty; inserting "x" makes Qt select entry 0 and show "x". The selection goes back
  // to -1 first, because that step also alters the edit text, and only then is "ab" restored.
  // setText does not emit textEdited, so OnChange stays silent.
  template <typename Change>
  void KeepingEditState(Change change) const {
    QLineEdit* edit = combo_->lineEdit();
    const QString savedText = edit->text();
    const int savedCursor = edit->cursorPosition();
    const int savedSelStart = edit->selectionStart();
    const int savedSelLength = edit->selectedText().size();
    const bool hadSelection = combo_->currentIndex() >= 0;
    change();
    if (!hadSelection && combo_->currentIndex() >= 0) combo_->setCurrentIndex(-1);
    if (edit->text() != savedText) {
      edit->setText(savedText);
      // setText drops the selection and moves the caret to the end, so one of the two is put back;
      // selectionStart is -1 when nothing was selected.
      if (savedSelStart >= 0) {
        edit->setSelection(savedSelStart, savedSelLength);
      } else {
        edit->setCursorPosition(savedCursor);
      }
    }
  }

  // Const, with pending_ mutable, so that reading methods can call it. The queue is emptied before
  // the insertion: code that Qt's signals run meanwhile then neither counts the entries twice nor
  // flushes them again.
  void Flush() const {
    if (pending_.isEmpty()) return;
    const QStringList entries = std::move(pending_);
    pending_.clear();
    KeepingEditState([&] { combo_->insertItems(combo_->count(), entries); });
  }

  QComboBox* combo_;
  mutable QStringList pending_;  // appended while updating_, not yet in the widget
  int updating_ = 0;
};

}  // namespace

struct TComboBox::Impl {
  TComboBox* owner = nullptr;
  QComboBox* combo = nullptr;
  std::unique_ptr<ComboStrings> items;
  bool typing = false;  // a key press is being handled: its textEdited is reported once, after completion

  void Changed() {
    if (owner->OnChange) vcl_detail::Dispatch([this] { owner->OnChange(owner); });
  }

  bool HandleEnter(QKeyEvent* event) {
    // While the list is dropped down, Enter is left to Qt, which takes it as the choice of an
    // entry.
    if (!IsEnter(event) || combo->view()->isVisible()) return false;
    if (TForm* form = owner->ParentForm()) vcl_detail::Dispatch([form] { form->ClickDefaultButton(); });
    // Accepting the event keeps Qt from passing the same key press on to the parent widgets.
    event->accept();
    return true;
  }

  // After a printable character went into the edit field: complete the text before the caret from the list.
  void Complete(const QString& before) {
    QLineEdit* edit = combo->lineEdit();
    if (edit->text() == before) return;  // the key changed nothing
    // Taken before setCurrentIndex below, which replaces the edit text and moves the caret.
    const QString prefix = edit->text().left(edit->cursorPosition());
    const int previous = combo->currentIndex();
    int found = -1;
    for (int i = 0; i < combo->count(); ++i) {
      if (combo->itemText(i).startsWith(prefix, Qt::CaseInsensitive)) {
        found = i;
        break;
      }
    }
    bool picked = false;
    if (found >= 0) {
      const QString entry = combo->itemText(found);
      if (found != previous) {
        combo->setCurrentIndex(found);
        picked = true;
      }
      // Keeps the letters as typed. With "apple" and "Apricot" in the list, "AP" gives "APple"
      // with "ple" selected; typing "r" then replaces that part, and "APr" finds "Apricot" and
      // becomes "APricot". This must follow setCurrentIndex, which writes the entry's own
      // spelling.
      edit->setText(prefix + entry.mid(prefix.size()));
      edit->setSelection(static_cast<int>(prefix.size()), static_cast<int>(entry.size() - prefix.size()));
    }
    Changed();  // the typed character
    if (picked) Changed();  // the completion's pick
  }
};

namespace {

// Arrow keys carry no text and Backspace carries a control character, so neither counts as
// printable; nor does a chord with Ctrl, Alt or Meta. Deleting therefore never triggers a
// completion that would bring the deleted text back.
bool IsPrintable(const QKeyEvent* event) {
  const QString text = event->text();
  const auto commandKeys = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
  return !text.isEmpty() && text.at(0).isPrint() && (event->modifiers() & commandKeys) == 0;
}

class CompletingEdit : public QLineEdit {
 public:
  explicit CompletingEdit(TComboBox::Impl* impl) : impl_(impl) {}

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (impl_->HandleEnter(event)) return;
    if (!IsPrintable(event)) {
      QLineEdit::keyPressEvent(event);
      return;
    }
    const QString before = text();
    // The base class emits textEdited during this call. The flag silences that signal's handler,
    // so OnChange first runs from Complete, when the text is already completed.
    impl_->typing = true;
    QLineEdit::keyPressEvent(event);
    impl_->typing = false;
    impl_->Complete(before);
  }

 private:
  TComboBox::Impl* impl_;
};

class ComboWidget : public QComboBox {
 public:
  explicit ComboWidget(TComboBox::Impl* impl) : impl_(impl) {}

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (impl_->HandleEnter(event)) return;
    QComboBox::keyPressEvent(event);
  }

 private:
  TComboBox::Impl* impl_;
};

}  // namespace

TComboBox::TComboBox(TWinControl* parent) : TComboBox(parent, std::make_unique<Impl>()) {}

// The base class is constructed before impl_, yet the widget needs the Impl pointer, so the public
// constructor creates the Impl first and passes it in. Moving the unique_ptr leaves the object at
// its address, so the widget's pointer stays valid.
TComboBox::TComboBox(TWinControl* parent, std::unique_ptr<Impl> impl)
    : TWinControl(parent, new ComboWidget(impl.get())), impl_(std::move(impl)) {
  impl_->owner = this;
  impl_->combo = static_cast<QComboBox*>(Widget());
  QComboBox* combo = impl_->combo;
  auto* edit = new CompletingEdit(impl_.get());
  // The combo box takes ownership of the edit. It has to be in place before setCompleter, which
  // acts on the line edit, and before ComboStrings is used, which reads lineEdit() without a null
  // check.
  combo->setLineEdit(edit);
  combo->setCompleter(nullptr);  // completion is ours, inline and from the first entry
  combo->setInsertPolicy(QComboBox::NoInsert);
  combo->setMaxVisibleItems(8);
  combo->setDuplicatesEnabled(true);
  // QLineEdit otherwise stops at 32767 characters.
  edit->setMaxLength(std::numeric_limits<int>::max());
  impl_->items = std::make_unique<ComboStrings>(combo);
  // textEdited reports the user's edits and not setText. Deleting and pasting arrive here with
  // typing off and are reported at once.
  QObject::connect(edit, &QLineEdit::textEdited, combo, [this] {
    if (!impl_->typing) impl_->Changed();
  });
  // activated comes from the user's pick, even of the entry already selected, and not from
  // setCurrentIndex.
  QObject::connect(combo, &QComboBox::activated, combo, [this] { impl_->Changed(); });
}

TComboBox::~TComboBox() = default;

std::string TComboBox::Text() const { return FromQt(impl_->combo->lineEdit()->text()); }
void TComboBox::SetText(const std::string& text) { impl_->combo->lineEdit()->setText(ToQt(text)); }
TStrings& TComboBox::Items() { return *impl_->items; }
const TStrings& TComboBox::Items() const { return *impl_->items; }
int TComboBox::ItemIndex() const { return impl_->combo->currentIndex(); }

void TComboBox::SetItemIndex(int index) {
  // An index outside the list means no selection: with 3 entries, 3 becomes -1.
  if (index < -1 || index >= impl_->combo->count()) index = -1;
  impl_->combo->setCurrentIndex(index);
}

int TComboBox::DropDownCount() const { return impl_->combo->maxVisibleItems(); }
void TComboBox::SetDropDownCount(int count) { impl_->combo->setMaxVisibleItems(count); }

int TComboBox::SelStart() const {
  QLineEdit* edit = impl_->combo->lineEdit();
  // Without a selection, selectionStart would give -1, so the caret position stands in for it.
  return edit->hasSelectedText() ? edit->selectionStart() : edit->cursorPosition();
}

int TComboBox::SelLength() const { return static_cast<int>(impl_->combo->lineEdit()->selectedText().size()); }
