// What assistive technology (AT-SPI, through Qt's accessibility bridge) sees of a text area: its text by range,
// the caret, the selection, line boundaries and, while it is open, the area's context menu as a child. The text
// comes from whichever holds it, Qt's document or the text view, so a listing of a million lines reads as well
// as three. Entry point: InstallMemoAccessibility, run once with the first text area. Private to the toolkit.
// Tests: tests/vcl/memo_test.cpp, tests/e2e/accessibility_e2e.sh.
#pragma once

#include <QString>

class QMenu;
class QWidget;

namespace vcl_detail {

// A text area's text as assistive technology counts it: UTF-16 units, one "\n" between rows. Offsets run from
// 0 to Units(); a row's start is the offset of its first unit.
class AccessibleText {
 public:
  virtual ~AccessibleText() = default;
  virtual long long Units() const = 0;
  virtual int Rows() const = 0;
  virtual long long RowStart(int row) const = 0;
  virtual int RowAt(long long offset) const = 0;
  virtual QString RowText(int row) const = 0;
  virtual long long Caret() const = 0;
  virtual long long Anchor() const = 0;
  virtual void Select(long long anchor, long long caret) = 0;
  virtual QMenu* OpenMenu() const = 0;  // the context menu while it is open, else null
};

// From now on, a widget whose property kAccessibleTextProperty holds an AccessibleText* is served through it.
void InstallMemoAccessibility();
inline constexpr char kAccessibleTextProperty[] = "vclAccessibleText";

}  // namespace vcl_detail
