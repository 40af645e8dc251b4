// The standard controls: label, push button, check box, editable combo box, multi-line text area, group box.
//
// TComboBox (an editable drop-down box): Items() is its list, unsorted, showing up to DropDownCount() entries;
// adding or inserting never touches the edit text and never runs OnChange; IndexOf compares whole texts
// ignoring letter case. OnChange runs when the edit text changes by the user's hand: typing, deleting, inline
// completion, and a pick from the list (a pick runs it even when the text was already equal). Inline
// completion: a typed printable character makes the text before the caret a prefix that is looked up from the
// first entry on (letter case ignored); on a find the edit text becomes that prefix plus the rest of the entry,
// the rest is selected and the entry becomes the list's selection (a pick, when it differs from the previous
// selection). The list never drops down by itself. Enter clicks the form's default button when it is enabled.
// Entries appended between Items().BeginUpdate() and EndUpdate() reach the widget in one insertion.
//
// TMemo (a multi-line text area over QPlainTextEdit): both scroll bars always, no wrapping, Enter breaks the
// line, Tab moves the focus on, no length limit. Text() separates lines by CR LF. Lines().Add is amortised
// constant time: added lines wait in a buffer that reaches the widget once, when control returns to the event
// loop or when anything reads the text area, whichever comes first.
// Tests: tests/vcl/stdctrls_test.cpp, tests/vcl/memo_test.cpp.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "vcl/classes.h"
#include "vcl/controls.h"

class TLabel : public TControl {
 public:
  explicit TLabel(TWinControl* parent);
  std::string Caption() const;
  // With AutoSize on (the default), the label takes the size of its caption.
  void SetCaption(const std::string& caption);
  bool AutoSize() const { return autoSize_; }
  void SetAutoSize(bool autoSize);
  void ScaleBy(int numerator, int denominator) override;

 private:
  void FitToCaption();
  bool autoSize_ = true;
};

class TButton : public TWinControl {
 public:
  explicit TButton(TWinControl* parent);
  std::string Caption() const;
  void SetCaption(const std::string& caption);
  // Makes this the form's default button, the one that Enter clicks.
  void SetDefault(bool isDefault);
  bool Default() const;
  // Runs OnClick (directly: an error reaches the caller).
  void Click();

  TNotifyEvent OnClick;
};

// A caption wider than its designed box (another face than the design's, another metric) is set condensed,
// down to 80 % of its width, rather than cut off.
class TCheckBox : public TWinControl {
 public:
  explicit TCheckBox(TWinControl* parent);
  std::string Caption() const;
  void SetCaption(const std::string& caption);
  bool Checked() const;
  // A change of state runs OnClick, as the user's click does.
  void SetChecked(bool checked);
  void SetBounds(int left, int top, int width, int height) override;
  void ScaleBy(int numerator, int denominator) override;

  TNotifyEvent OnClick;

 private:
  void FitCaption();
};

class TComboBox : public TWinControl {
 public:
  explicit TComboBox(TWinControl* parent);
  ~TComboBox() override;

  // The edit text.
  std::string Text() const;
  // Sets the edit text (a program's change: OnChange does not run).
  void SetText(const std::string& text);
  TStrings& Items();
  const TStrings& Items() const;
  // The position of the list's selection, -1 for none.
  int ItemIndex() const;
  void SetItemIndex(int index);
  int DropDownCount() const;
  void SetDropDownCount(int count);
  // The selected part of the edit text, in characters.
  int SelStart() const;
  int SelLength() const;

  TNotifyEvent OnChange;

  struct Impl;

 private:
  TComboBox(TWinControl* parent, std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

class TMemo : public TWinControl {
 public:
  explicit TMemo(TWinControl* parent);
  ~TMemo() override;

  // The whole text, lines separated by CR LF.
  std::string Text() const;
  // The same text without a copy while the area holds a large text; otherwise built into buffer as Text() builds
  // it. Valid until the area changes (and, when built, while buffer lives unchanged).
  std::string_view HeldText(std::string& buffer) const;
  // Replaces the whole text; CR LF, a lone LF and a lone CR each break a line.
  void SetText(const std::string& text);
  // The same for a text the caller gives up: a large one is taken over without a copy.
  void SetText(std::string&& text);
  void Clear();
  // The text's lines; a line break at the very end starts no further line. Add appends text as a new last line
  // (so that the text then ends with CR LF).
  TStrings& Lines();
  const TStrings& Lines() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

class TGroupBox : public TWinControl {
 public:
  explicit TGroupBox(TWinControl* parent);
  std::string Caption() const;
  void SetCaption(const std::string& caption);
};
