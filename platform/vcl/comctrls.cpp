// TPageControl and TTabSheet: a QTabBar over a framed QStackedWidget, laid out by hand so that the page area
// is the control less a 4-pixel border and the tab row. Tests: tests/vcl/extctrls_test.cpp.
#include "vcl/comctrls.h"

#include <QFontInfo>
#include <QFrame>
#include <QStackedWidget>
#include <QTabBar>
#include <algorithm>
#include <cmath>

#include "qt_support.h"

using vcl_detail::FromQt;
using vcl_detail::ToQt;

namespace {
constexpr int kDesignTabHeight = 21;  // at the design's 12-pixel font
constexpr int kDesignFontHeight = 12;
constexpr int kBorder = 4;
}  // namespace

// The three widgets are children of the host widget and go when TControl deletes it, so these
// plain pointers are never deleted here.
struct TPageControl::Impl {
  QTabBar* bar = nullptr;
  QFrame* frame = nullptr;
  QStackedWidget* stack = nullptr;
};

TPageControl::TPageControl(TWinControl* parent)
    : TWinControl(parent, new vcl_detail::HostWidget), impl_(std::make_unique<Impl>()) {
  auto* host = static_cast<vcl_detail::HostWidget*>(Widget());
  impl_->frame = new QFrame(host);
  impl_->frame->setFrameStyle(QFrame::StyledPanel | QFrame::Raised);
  impl_->bar = new QTabBar(host);
  impl_->bar->setExpanding(false);
  impl_->bar->setShape(QTabBar::RoundedNorth);
  impl_->stack = new QStackedWidget(host);
  // A user's click on a tab reaches the stack only through this connection, which passes the bare
  // index on: tab i, stacked widget i and pages_[i] have to be the same page.
  QObject::connect(impl_->bar, &QTabBar::currentChanged, impl_->stack, &QStackedWidget::setCurrentIndex);
  host->onResize = [this] { LayOut(); };
}

TPageControl::~TPageControl() {
  while (!pages_.empty()) delete pages_.back();  // while impl_ still exists: each page removes its tab
}

int TPageControl::ActivePageIndex() const { return pages_.empty() ? -1 : impl_->stack->currentIndex(); }

void TPageControl::SetActivePageIndex(int index) {
  if (index < 0 || index >= PageCount()) return;
  impl_->bar->setCurrentIndex(index);
  impl_->stack->setCurrentIndex(index);
}

TTabSheet* TPageControl::ActivePage() const {
  const int index = ActivePageIndex();
  return index < 0 ? nullptr : pages_[static_cast<std::size_t>(index)];
}

QWidget* TPageControl::ClientWidget() const { return impl_->stack; }

std::vector<QWidget*> TPageControl::FocusWidgets() const { return {impl_->bar}; }

void TPageControl::ScaleBy(int numerator, int denominator) {
  TWinControl::ScaleBy(numerator, denominator);
  LayOut();
}

void TPageControl::SetBounds(int left, int top, int width, int height) {
  TWinControl::SetBounds(left, top, width, height);
  LayOut();
}

void TPageControl::AlignControls() { LayOut(); }

// Appends to all three lists so that the page has one index in each. The stack comes before the
// bar because the first addTab makes tab 0 current and signals it, and the stack must already hold
// that page.
void TPageControl::AddPage(TTabSheet* page) {
  pages_.push_back(page);
  impl_->stack->addWidget(page->Widget());
  impl_->bar->addTab(QString());
  LayOut();
}

// Runs from the page's destructor while its widget still exists. removeWidget only takes the
// widget out of the stack; TControl's destructor deletes it afterwards.
void TPageControl::RemovePage(TTabSheet* page) {
  const auto found = std::find(pages_.begin(), pages_.end(), page);
  if (found == pages_.end()) return;
  impl_->bar->removeTab(static_cast<int>(found - pages_.begin()));
  impl_->stack->removeWidget(page->Widget());
  pages_.erase(found);
}

// With a 16-pixel font the tab height is 21 * 16 / 12 = 28. A 400 x 300 control then gets its bar
// at (2, 0) sized 396 x 30, its frame at (0, 28) sized 400 x 272 and its page area at (4, 30)
// sized 392 x 266.
void TPageControl::LayOut() {
  const QWidget* host = Widget();
  const int fontHeight = QFontInfo(host->font()).pixelSize();
  const int tabHeight = static_cast<int>(std::lround(double(kDesignTabHeight) * fontHeight / kDesignFontHeight));
  const int width = host->width();
  const int height = host->height();
  impl_->bar->setGeometry(2, 0, std::max(0, width - 4), tabHeight + 2);
  impl_->frame->setGeometry(0, tabHeight, width, std::max(0, height - tabHeight));
  const QRect pageArea(kBorder, tabHeight + 2, std::max(0, width - 2 * kBorder),
                       std::max(0, height - tabHeight - 2 - kBorder));
  impl_->stack->setGeometry(pageArea);
  // The bar reaches 2 pixels into the frame, so it has to be stacked above it.
  impl_->bar->raise();
  // Every page is sized, not just the visible one, so that children on hidden pages have their
  // places before the page is shown.
  for (TTabSheet* page : pages_) {
    page->Widget()->setGeometry(0, 0, pageArea.width(), pageArea.height());
    page->TWinControl::AlignControls();
  }
}

TTabSheet::TTabSheet(TPageControl* pageControl)
    : TWinControl(pageControl, new vcl_detail::HostWidget), pageControl_(pageControl) {
  static_cast<vcl_detail::HostWidget*>(Widget())->onResize = [this] { TWinControl::AlignControls(); };
  pageControl_->AddPage(this);
}

TTabSheet::~TTabSheet() { pageControl_->RemovePage(this); }

int TTabSheet::PageIndex() const {
  for (int i = 0; i < pageControl_->PageCount(); ++i) {
    if (pageControl_->Pages(i) == this) return i;
  }
  return -1;
}

std::string TTabSheet::Caption() const { return caption_; }

void TTabSheet::SetCaption(const std::string& caption) {
  caption_ = caption;
  const int index = PageIndex();
  if (index >= 0) pageControl_->impl_->bar->setTabText(index, ToQt(caption));
}

// Leaves out the page's own rectangle, which the base version would scale too:
// TPageControl::ScaleBy reaches this through its children and then sets the page area in LayOut.
void TTabSheet::ScaleBy(int numerator, int denominator) {
  for (TControl* child : Controls()) child->ScaleBy(numerator, denominator);
  TWinControl::AlignControls();
}
