// TControl and TWinControl over QWidget: bounds, enabling, alignment, scaling, focus and the tab chain.
// Entry points: the constructors of every control. Tests: tests/vcl/controls_test.cpp.
#include "vcl/controls.h"

#include <QApplication>
#include <QResizeEvent>
#include <algorithm>

#include "qt_support.h"
#include "vcl/forms.h"
#include "vcl/sysutils.h"

namespace vcl_detail {
void ListIndexError(int index) {
  throw Exception("リストのインデックスが範囲を超えています (" + std::to_string(index) + ")");
}

void HostWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (onResize) onResize();
}
}  // namespace vcl_detail

namespace {
int Scaled(int value, int numerator, int denominator) {
  // Rounds half away from zero, as the toolkit's MulDiv does.
  const long long product = static_cast<long long>(value) * numerator;
  const long long half = denominator / 2;
  return static_cast<int>(product >= 0 ? (product + half) / denominator : (product - half) / denominator);
}
}  // namespace

TControl::TControl(TWinControl* parent, QWidget* widget) : parent_(parent), widget_(widget) {
  if (parent_ != nullptr) {
    widget_->setParent(parent_->ClientWidget());
    parent_->children_.push_back(this);
    widget_->show();  // a child shows with its parent, as the toolkit's controls are visible by default
  }
}

TControl::~TControl() {
  if (parent_ != nullptr) {
    auto& siblings = parent_->children_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
  }
  delete widget_;
}

int TControl::Left() const { return widget_->x(); }
int TControl::Top() const { return widget_->y(); }
int TControl::Width() const { return widget_->width(); }
int TControl::Height() const { return widget_->height(); }
void TControl::SetLeft(int left) { SetBounds(left, Top(), Width(), Height()); }
void TControl::SetTop(int top) { SetBounds(Left(), top, Width(), Height()); }
void TControl::SetWidth(int width) { SetBounds(Left(), Top(), width, Height()); }
void TControl::SetHeight(int height) { SetBounds(Left(), Top(), Width(), height); }

void TControl::SetBounds(int left, int top, int width, int height) {
  widget_->setGeometry(left, top, std::max(0, width), std::max(0, height));
  if (parent_ != nullptr && align_ != TAlign::alNone) parent_->AlignControls();
  // A hidden widget hears of its new size only when shown: its aligned children follow now.
  if (auto* self = dynamic_cast<TWinControl*>(this)) self->AlignControls();
}

bool TControl::Enabled() const { return widget_->isEnabled(); }
void TControl::SetEnabled(bool enabled) { widget_->setEnabled(enabled); }
bool TControl::Visible() const { return !widget_->isHidden(); }
void TControl::SetVisible(bool visible) { widget_->setVisible(visible); }

void TControl::SetAlign(TAlign align) {
  align_ = align;
  if (parent_ != nullptr) parent_->AlignControls();
}

TForm* TControl::ParentForm() {
  TControl* control = this;
  while (control->parent_ != nullptr) control = control->parent_;
  return dynamic_cast<TForm*>(control);
}

void TControl::ScaleBy(int numerator, int denominator) {
  const int left = Scaled(Left(), numerator, denominator);
  const int top = Scaled(Top(), numerator, denominator);
  // Right and bottom edges are scaled too, so that neighbours stay flush.
  const int right = Scaled(Left() + Width(), numerator, denominator);
  const int bottom = Scaled(Top() + Height(), numerator, denominator);
  widget_->setGeometry(left, top, right - left, bottom - top);
}

TWinControl::TWinControl(TWinControl* parent, QWidget* widget) : TControl(parent, widget) {
  if (parent != nullptr) tabOrder_ = static_cast<int>(parent->children_.size()) - 1;
}

TWinControl::~TWinControl() {
  // Children first, while their widgets' parent still exists; each removes itself from children_.
  while (!children_.empty()) delete children_.back();
}

void TWinControl::SetTabOrder(int order) { tabOrder_ = order; }

void TWinControl::SetFocus() {
  const std::vector<QWidget*> widgets = FocusWidgets();
  QWidget* target = Widget();
  for (QWidget* w : widgets) {
    if (w->isEnabled()) {
      target = w;
      break;
    }
  }
  target->setFocus(Qt::OtherFocusReason);
}

bool TWinControl::Focused() const {
  QWidget* focus = QApplication::focusWidget();
  if (focus == nullptr) focus = Widget()->window()->focusWidget();
  return focus != nullptr && (focus == Widget() || Widget()->isAncestorOf(focus));
}

void TWinControl::ScaleBy(int numerator, int denominator) {
  TControl::ScaleBy(numerator, denominator);
  for (TControl* child : children_) child->ScaleBy(numerator, denominator);
  AlignControls();
}

void TWinControl::AlignControls() {
  QRect rest = ClientWidget()->rect();
  for (TControl* child : children_) {
    if (child->align_ != TAlign::alTop) continue;
    child->widget_->setGeometry(rest.left(), rest.top(), rest.width(), child->Height());
    rest.setTop(rest.top() + child->Height());
  }
  for (TControl* child : children_) {
    if (child->align_ == TAlign::alClient) child->widget_->setGeometry(rest);
  }
  // A hidden widget hears of its new size only when shown: tell aligned containers now.
  for (TControl* child : children_) {
    if (child->align_ == TAlign::alNone) continue;
    if (auto* win = dynamic_cast<TWinControl*>(child)) win->AlignControls();
  }
}

std::vector<QWidget*> TWinControl::FocusWidgets() const {
  if (Widget()->focusPolicy() & Qt::TabFocus) return {Widget()};
  return {};
}

void TWinControl::CollectTabChain(std::vector<QWidget*>& chain) const {
  if (!tabStop_) return;
  for (QWidget* w : FocusWidgets()) chain.push_back(w);
  std::vector<TWinControl*> ordered;
  for (TControl* child : children_) {
    if (auto* win = dynamic_cast<TWinControl*>(child)) ordered.push_back(win);
  }
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const TWinControl* a, const TWinControl* b) { return a->tabOrder_ < b->tabOrder_; });
  for (TWinControl* child : ordered) child->CollectTabChain(chain);
}
