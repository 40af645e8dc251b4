// TPanel and TRadioGroup over a painted QWidget and a QGroupBox of QRadioButtons.
// Tests: tests/vcl/extctrls_test.cpp.
#include "vcl/extctrls.h"

#include <QGroupBox>
#include <QPainter>
#include <QRadioButton>
#include <qdrawutil.h>

#include "qt_support.h"
#include "vcl/sysutils.h"

using vcl_detail::FromQt;
using vcl_detail::ToQt;

// ---- TPanel --------------------------------------------------------------------------------------------

namespace {

class PanelWidget : public vcl_detail::HostWidget {
 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    qDrawShadePanel(&painter, rect(), palette(), /*sunken=*/true, 1);                       // lowered outer
    qDrawShadePanel(&painter, rect().adjusted(1, 1, -1, -1), palette(), /*sunken=*/false, 1);  // raised inner
  }
};

}  // namespace

TPanel::TPanel(TWinControl* parent) : TWinControl(parent, new PanelWidget) {
  auto* host = static_cast<PanelWidget*>(Widget());
  host->onResize = [this] { AlignControls(); };
}

// ---- TRadioGroup ---------------------------------------------------------------------------------------

namespace {
class RadioStrings;
}

struct TRadioGroup::Impl {
  TRadioGroup* owner = nullptr;
  QGroupBox* box = nullptr;
  std::vector<QRadioButton*> buttons;
  std::unique_ptr<TStrings> items;

  // One column: the buttons share the height below the caption evenly, the remainder split above and below.
  void Arrange() {
    const int count = static_cast<int>(buttons.size());
    if (count == 0) return;
    const int textHeight = box->fontMetrics().height();
    const int room = std::max(0, box->height() - textHeight - 5);
    const int buttonHeight = room / count;
    const int topMargin = textHeight + 1 + (room % count) / 2;
    for (int i = 0; i < count; ++i) {
      buttons[static_cast<std::size_t>(i)]->setGeometry(8, topMargin + i * buttonHeight,
                                                         std::max(0, box->width() - 10), buttonHeight);
    }
  }

  void Clicked(QRadioButton* button) {
    const auto found = std::find(buttons.begin(), buttons.end(), button);
    if (found == buttons.end()) return;
    const int index = static_cast<int>(found - buttons.begin());
    if (index == owner->ItemIndex()) return;  // a click on the selected item changes nothing
    vcl_detail::Dispatch([this, index] { owner->SetItemIndex(index); });
  }

  // Checks or unchecks one button. The buttons are mutually exclusive for the user (Tab reaches the checked
  // one, the arrow keys move the selection), but the program may clear the selection, which an exclusive
  // button refuses: exclusiveness is lifted for that one step.
  void SetChecked(int index, bool checked) {
    QRadioButton* button = buttons[static_cast<std::size_t>(index)];
    if (checked) {
      button->setChecked(true);
      return;
    }
    button->setAutoExclusive(false);
    button->setChecked(false);
    button->setAutoExclusive(true);
  }
};

namespace {

class RadioStrings : public TStrings {
 public:
  RadioStrings(TRadioGroup::Impl* impl, int* itemIndex) : impl_(impl), itemIndex_(itemIndex) {}

  int Count() const override { return static_cast<int>(impl_->buttons.size()); }

  std::string Strings(int index) const override {
    if (index < 0 || index >= Count()) {
      vcl_detail::ListIndexError(index);
    }
    return FromQt(impl_->buttons[static_cast<std::size_t>(index)]->text());
  }

  void Insert(int index, const std::string& text) override {
    if (index < 0 || index > Count()) vcl_detail::ListIndexError(index);
    auto* button = new QRadioButton(ToQt(text), impl_->box);
    QObject::connect(button, &QRadioButton::clicked, button, [impl = impl_, button] { impl->Clicked(button); });
    impl_->buttons.insert(impl_->buttons.begin() + index, button);
    if (*itemIndex_ >= index) ++*itemIndex_;
    button->show();
    impl_->Arrange();
  }

  void Clear() override {
    for (QRadioButton* button : impl_->buttons) delete button;
    impl_->buttons.clear();
    *itemIndex_ = -1;
  }

 private:
  TRadioGroup::Impl* impl_;
  int* itemIndex_;
};

}  // namespace

TRadioGroup::TRadioGroup(TWinControl* parent) : TWinControl(parent, new QGroupBox), impl_(std::make_unique<Impl>()) {
  impl_->owner = this;
  impl_->box = static_cast<QGroupBox*>(Widget());
  impl_->box->setFocusPolicy(Qt::NoFocus);
  impl_->items = std::make_unique<RadioStrings>(impl_.get(), &itemIndex_);
}

TRadioGroup::~TRadioGroup() = default;

std::string TRadioGroup::Caption() const { return FromQt(impl_->box->title()); }
void TRadioGroup::SetCaption(const std::string& caption) { impl_->box->setTitle(ToQt(caption)); }
TStrings& TRadioGroup::Items() { return *impl_->items; }
const TStrings& TRadioGroup::Items() const { return *impl_->items; }

void TRadioGroup::SetItemIndex(int index) {
  const int count = static_cast<int>(impl_->buttons.size());
  if (index < -1) index = -1;
  if (index >= count) index = count - 1;
  if (index == itemIndex_) return;
  if (itemIndex_ >= 0) impl_->SetChecked(itemIndex_, false);
  itemIndex_ = index;
  if (index >= 0) {
    impl_->SetChecked(index, true);
    if (OnClick) OnClick(this);  // checking an item is the click
  }
}

void TRadioGroup::SetBounds(int left, int top, int width, int height) {
  TWinControl::SetBounds(left, top, width, height);
  impl_->Arrange();
}

void TRadioGroup::ScaleBy(int numerator, int denominator) {
  TWinControl::ScaleBy(numerator, denominator);
  impl_->Arrange();
}

std::vector<QWidget*> TRadioGroup::FocusWidgets() const {
  // The selected item first: SetFocus lands on it, as Tab does.
  std::vector<QWidget*> widgets(impl_->buttons.begin(), impl_->buttons.end());
  if (itemIndex_ > 0) std::rotate(widgets.begin(), widgets.begin() + itemIndex_, widgets.begin() + itemIndex_ + 1);
  return widgets;
}
