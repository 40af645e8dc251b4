// The panel and the radio group.
//
// TPanel: a captionless container with a lowered outer and a raised inner bevel, 1 pixel each.
// TRadioGroup: a captioned frame with one radio button per entry of Items(), in one column. ItemIndex() is the
// selected entry, -1 for none. SetItemIndex clamps below -1 to -1 and at or above the count to count - 1; the
// same index changes nothing; otherwise the old button is unchecked, the index stored, and the new button (if
// any) checked, which runs OnClick. So OnClick never runs for clearing to -1, and clicking the selected button
// changes nothing.
// Tests: tests/vcl/extctrls_test.cpp.
#pragma once

#include <memory>
#include <string>

#include "vcl/classes.h"
#include "vcl/controls.h"

class TPanel : public TWinControl {
 public:
  explicit TPanel(TWinControl* parent);
};

class TRadioGroup : public TWinControl {
 public:
  explicit TRadioGroup(TWinControl* parent);
  ~TRadioGroup() override;

  std::string Caption() const;
  void SetCaption(const std::string& caption);
  TStrings& Items();
  const TStrings& Items() const;
  int ItemIndex() const { return itemIndex_; }
  void SetItemIndex(int index);

  void SetBounds(int left, int top, int width, int height) override;
  void ScaleBy(int numerator, int denominator) override;
  // The radio buttons, the selected one first.
  std::vector<QWidget*> FocusWidgets() const override;

  TNotifyEvent OnClick;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
  int itemIndex_ = -1;
};
