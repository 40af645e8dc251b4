// Tabbed pages: TPageControl with its TTabSheet pages, tabs on top.
//
// A page is created with its page control (`new TTabSheet(PageControl1)`), which places it: a page's bounds are
// the page control's page area, and its children (typically one aligned alClient) fill it. The first page is
// the active one until SetActivePageIndex, or the user's click on a tab, says otherwise.
// Tests: tests/vcl/extctrls_test.cpp.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "vcl/controls.h"

class TTabSheet;

class TPageControl : public TWinControl {
 public:
  explicit TPageControl(TWinControl* parent);
  ~TPageControl() override;

  int PageCount() const { return static_cast<int>(pages_.size()); }
  TTabSheet* Pages(int index) const { return pages_.at(static_cast<std::size_t>(index)); }
  int ActivePageIndex() const;
  // Shows page index (-1 or out of range: no change).
  void SetActivePageIndex(int index);
  TTabSheet* ActivePage() const;

  QWidget* ClientWidget() const override;
  std::vector<QWidget*> FocusWidgets() const override;
  void ScaleBy(int numerator, int denominator) override;
  void SetBounds(int left, int top, int width, int height) override;
  void AlignControls() override;

  struct Impl;

 private:
  friend class TTabSheet;
  void AddPage(TTabSheet* page);
  void RemovePage(TTabSheet* page);
  void LayOut();

  std::unique_ptr<Impl> impl_;
  std::vector<TTabSheet*> pages_;
};

class TTabSheet : public TWinControl {
 public:
  explicit TTabSheet(TPageControl* pageControl);
  ~TTabSheet() override;

  TPageControl* PageControl() const { return pageControl_; }
  int PageIndex() const;
  std::string Caption() const;
  void SetCaption(const std::string& caption);
  // A page's place is its page control's to decide.
  void SetBounds(int left, int top, int width, int height) override {}
  void ScaleBy(int numerator, int denominator) override;

 private:
  TPageControl* pageControl_;
  std::string caption_;
};
