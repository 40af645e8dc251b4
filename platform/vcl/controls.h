// The toolkit's control tree: TObject, TControl (a rectangle on a parent, enabled, visible, aligned) and
// TWinControl (a control that can hold the focus and other controls, with a tab order). Every control wraps one
// Qt widget, which this header only forward-declares: code above the toolkit never sees Qt.
//
// Ownership: a control is created with its parent (`new TLabel(Panel1)`) and belongs to it from then on; a
// parent deletes its children before its own widget. Texts crossing any control's interface are 8-bit strings
// in the CP_ACP code page. Positions and sizes are pixels relative to the parent's client area.
// Events: handlers are std::function members; a handler that the user's action runs goes through the
// application's one dispatch point (forms.h), which shows whatever it raises in the error box. A handler that a
// program's own call runs (SetItemIndex, SetChecked, Click) is called directly, so that its error reaches the
// caller.
// Tests: tests/vcl/controls_test.cpp.
#pragma once

#include <functional>
#include <vector>

class QWidget;
class TWinControl;
class TForm;

class TObject {
 public:
  virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* sender)>;

// How a control follows its parent's client area: alTop keeps its height and takes the full width at the top
// of what is left; alClient takes all that is left after the others; alNone keeps its bounds.
enum class TAlign { alNone, alTop, alClient };

class TControl : public TObject {
 public:
  TControl(const TControl&) = delete;
  TControl& operator=(const TControl&) = delete;
  ~TControl() override;

  TWinControl* Parent() const { return parent_; }

  int Left() const;
  int Top() const;
  virtual int Width() const;
  virtual int Height() const;
  void SetLeft(int left);
  void SetTop(int top);
  void SetWidth(int width);
  void SetHeight(int height);
  virtual void SetBounds(int left, int top, int width, int height);

  bool Enabled() const;
  void SetEnabled(bool enabled);
  bool Visible() const;
  void SetVisible(bool visible);

  TAlign Align() const { return align_; }
  void SetAlign(TAlign align);

  // The form that this control sits on (itself for a form), or nullptr.
  TForm* ParentForm();

  // Scales position and size by numerator / denominator, then does the same for the children.
  virtual void ScaleBy(int numerator, int denominator);

  // The wrapped widget. For the toolkit's own use and its tests; code above the toolkit has no use for it.
  QWidget* Widget() const { return widget_; }

 protected:
  // Takes ownership of widget and places it in the parent's client area (parent == nullptr: a top-level window).
  TControl(TWinControl* parent, QWidget* widget);

 private:
  friend class TWinControl;
  TWinControl* parent_;
  QWidget* widget_;
  TAlign align_ = TAlign::alNone;
};

class TWinControl : public TControl {
 public:
  ~TWinControl() override;

  // Position in the parent's tab order; controls are visited in ascending order, ties in creation order.
  int TabOrder() const { return tabOrder_; }
  void SetTabOrder(int order);
  bool TabStop() const { return tabStop_; }
  void SetTabStop(bool tabStop) { tabStop_ = tabStop; }

  void SetFocus();
  // True when the keyboard focus is on this control or on a widget inside it.
  bool Focused() const;

  const std::vector<TControl*>& Controls() const { return children_; }

  void ScaleBy(int numerator, int denominator) override;

  // Lays out the aligned children over the client area, then their own children. Runs on every resize of the
  // client area.
  virtual void AlignControls();

  // The widget that children are placed in (the control's own widget unless a subclass says otherwise).
  virtual QWidget* ClientWidget() const { return Widget(); }
  // The widgets of this control that take the focus, in tab order (empty for a pure container).
  virtual std::vector<QWidget*> FocusWidgets() const;
  // Appends the focus widgets of this control and its children, in tab order, to chain.
  void CollectTabChain(std::vector<QWidget*>& chain) const;

 protected:
  TWinControl(TWinControl* parent, QWidget* widget);

 private:
  friend class TControl;
  std::vector<TControl*> children_;  // creation order; owned
  int tabOrder_ = -1;
  bool tabStop_ = true;
};
