// TApplication and TForm over QApplication and a top-level QWidget: the message loop, the one dispatch point
// for event handlers, the two boxes behind their seam, the close query, scaling and centring.
// Entry points: Application->Initialize / CreateForm / Run. Tests: tests/vcl/forms_test.cpp.
#include "vcl/forms.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QFontInfo>
#include <QIcon>
#include <QPixmap>
#include <QKeyEvent>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <cmath>
#include <string_view>

#if QT_CONFIG(sessionmanager)
#include <QSessionManager>
#endif

#include "com/objbase.h"
#include "qt_support.h"
#include "vcl/stdctrls.h"
#include "vcl/sysutils.h"

namespace {

TApplication theApplication;
TScreen theScreen;

// The language of the window's own texts, which Qt's texts are to match whatever the user's locale.
const QLocale kWindowLanguage(QLocale::Japanese, QLocale::Japan);

// Shows the arrow over a modal box while the application's cursor is another (a run in progress).
class ArrowOverBox {
 public:
  ArrowOverBox() : pushed_(Screen->Cursor() != crDefault) {
    if (pushed_) QApplication::setOverrideCursor(Qt::ArrowCursor);
  }
  ~ArrowOverBox() {
    if (pushed_) QApplication::restoreOverrideCursor();
  }
  ArrowOverBox(const ArrowOverBox&) = delete;
  ArrowOverBox& operator=(const ArrowOverBox&) = delete;

 private:
  bool pushed_;
};

// The window of a form: it hands close requests, Enter and resizes to its TForm.
class FormWidget : public vcl_detail::HostWidget {
 public:
  explicit FormWidget(TForm* form) : form_(form) {}

 protected:
  void closeEvent(QCloseEvent* event) override {
    if (!form_->CloseQuery()) {
      event->ignore();
      return;
    }
    event->accept();
    if (form_->OnClose) vcl_detail::Dispatch([this] { form_->OnClose(form_); });
    if (Application->MainForm() == form_) Application->Terminate();
  }
  void keyPressEvent(QKeyEvent* event) override {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
      vcl_detail::Dispatch([this] { form_->ClickDefaultButton(); });
      event->accept();
      return;
    }
    HostWidget::keyPressEvent(event);
  }

 private:
  TForm* form_;
};

// The boxes as Qt message boxes: modal for the whole application, centred on the screen (no parent).
class QtMessageSeam : public TMessageSeam {
 public:
  void ShowMessage(const std::string& caption, const std::string& text) override {
    Show(QMessageBox::NoIcon, caption, text);
  }
  void ShowError(const std::string& caption, const std::string& text) override {
    Show(QMessageBox::Critical, caption, text);
  }
  bool AskYesNo(const std::string& caption, const std::string& text) override {
    QMessageBox box(QMessageBox::Question, vcl_detail::ToQt(caption), vcl_detail::ToQt(text));
    QPushButton* yes = box.addButton(QStringLiteral("はい"), QMessageBox::YesRole);
    QPushButton* no = box.addButton(QStringLiteral("いいえ"), QMessageBox::NoRole);
    box.setWindowModality(Qt::ApplicationModal);
    box.setDefaultButton(no);
    box.setEscapeButton(no);
    box.exec();
    return box.clickedButton() == yes;
  }

 private:
  static void Show(QMessageBox::Icon icon, const std::string& caption, const std::string& text) {
    QMessageBox box(icon, vcl_detail::ToQt(caption), vcl_detail::ToQt(text), QMessageBox::Ok);
    box.setWindowModality(Qt::ApplicationModal);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
    box.exec();
  }
};

QStringList UiFontFamilies(const std::vector<std::string>& wanted) {
  QStringList families;
  for (const std::string& name : wanted) families << vcl_detail::ToQt(name);
  // Then any Japanese sans-serif face that is installed, so that the captions never fall back to boxes.
  for (const QString& family : QFontDatabase::families(QFontDatabase::Japanese)) {
    if (family.contains(QLatin1String("Mincho"), Qt::CaseInsensitive) ||
        family.contains(QLatin1String("Serif"), Qt::CaseInsensitive) || family.contains(QStringLiteral("明朝"))) {
      continue;
    }
    families << family;
  }
  return families;
}

}  // namespace

TApplication* const Application = &theApplication;
TScreen* const Screen = &theScreen;

// ---- TScreen -------------------------------------------------------------------------------------------

void TScreen::SetCursor(TCursor cursor) {
  if (cursor == cursor_) return;
  // One override of ours at most: the hourglass replaces it, the default removes it.
  if (cursor_ != crDefault) QApplication::restoreOverrideCursor();
  if (cursor == crHourGlass) QApplication::setOverrideCursor(Qt::WaitCursor);
  cursor_ = cursor;
}

namespace vcl_detail {
bool Dispatch(const std::function<void()>& handler) {
  try {
    handler();
    return true;
  } catch (const Exception& error) {
    Application->ShowException(error.Message());
  } catch (const std::exception& error) {
    Application->ShowException(error.what());
  } catch (...) {
    // Not one of ours and without a message; still it must not reach Qt's event loop.
    Application->ShowException("不明な例外が発生しました");
  }
  return false;
}
}  // namespace vcl_detail

std::string ErrorBoxText(const std::string& message) {
  if (message.empty()) return message;
  // Walk the characters to find where the last one starts: only its lead byte is looked at.
  std::size_t last = 0;
  for (std::size_t at = 0; at < message.size();) {
    last = at;
    at += static_cast<std::size_t>(std::max(1, AnsiCharLength(std::string_view(message).substr(at))));
  }
  if (static_cast<unsigned char>(message[last]) > 0x2E) return message + ".";
  return message;
}

// ---- TSizeConstraints ----------------------------------------------------------------------------------

void TSizeConstraints::SetMinWidth(int width) {
  minWidth_ = std::max(0, width);
  minClientWidth_ = std::max(0, minWidth_ - (form_.Width() - form_.ClientWidth()));
  form_.ApplyConstraints();
}

void TSizeConstraints::SetMinHeight(int height) {
  minHeight_ = std::max(0, height);
  minClientHeight_ = std::max(0, minHeight_ - (form_.Height() - form_.ClientHeight()));
  form_.ApplyConstraints();
}

// ---- TForm ---------------------------------------------------------------------------------------------

TForm::TForm() : TWinControl(nullptr, new FormWidget(this)) {
  auto* host = static_cast<FormWidget*>(Widget());
  host->onResize = [this] { AlignControls(); };
  host->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                       Qt::WindowCloseButtonHint);
  // The background is the button face, as dialogs and tool windows have it.
  QPalette palette = host->palette();
  palette.setColor(QPalette::Window, palette.color(QPalette::Button));
  host->setPalette(palette);
  host->setAutoFillBackground(true);
}

TForm::~TForm() = default;

std::string TForm::Caption() const { return vcl_detail::FromQt(Widget()->windowTitle()); }
void TForm::SetCaption(const std::string& caption) { Widget()->setWindowTitle(vcl_detail::ToQt(caption)); }

int TForm::Width() const { return Widget()->frameGeometry().width(); }
int TForm::Height() const { return Widget()->frameGeometry().height(); }
int TForm::ClientWidth() const { return Widget()->width(); }
int TForm::ClientHeight() const { return Widget()->height(); }
void TForm::SetClientSize(int width, int height) {
  Widget()->resize(width, height);
  AlignControls();  // at once, also while the window is hidden and hears of no resize
}

void TForm::ApplyConstraints() {
  Widget()->setMinimumSize(constraints_.minClientWidth_, constraints_.minClientHeight_);
}

void TForm::SetFont(const std::vector<std::string>& families, int pixelHeight) {
  designFontHeight_ = pixelHeight;
  QFont font;
  font.setFamilies(UiFontFamilies(families));
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(pixelHeight);
  Widget()->setFont(font);
}

int TForm::FontPixelHeight() const { return QFontInfo(Widget()->font()).pixelSize(); }

void TForm::ScaleToScreen() {
  // Logical dots per inch: where Qt itself scales by a device pixel ratio, this stays 96 and nothing is done
  // twice.
  QScreen* screen = Widget()->screen();
  ScaleToDpi(screen != nullptr ? screen->logicalDotsPerInchY() : 96.0);
}

void TForm::ScaleToDpi(double dpi) {
  QFont font = Widget()->font();
  font.setPixelSize(std::max(1, static_cast<int>(std::lround(designFontHeight_ * dpi / 96.0))));
  Widget()->setFont(font);
  const int actual = FontPixelHeight();
  if (actual != designFontHeight_) ScaleBy(actual, designFontHeight_);
}

void TForm::ClickDefaultButton() {
  if (defaultButton_ != nullptr && defaultButton_->Enabled() && defaultButton_->Visible()) defaultButton_->Click();
}

void TForm::Show() {
  QWidget* w = Widget();
  if (!shownOnce_) {
    shownOnce_ = true;
    UpdateTabChain();
    if (QScreen* screen = w->screen()) {
      const QRect area = screen->availableGeometry();
      w->move(area.center() - QPoint(w->frameGeometry().width() / 2, w->frameGeometry().height() / 2));
    }
  }
  w->show();
  w->activateWindow();
  if (w->focusWidget() == nullptr) FocusFirstControl();
}

bool TForm::Showing() const { return Widget()->isVisible(); }

void TForm::Close() { Widget()->close(); }

bool TForm::CloseQuery() {
  bool canClose = true;
  if (!OnCloseQuery) return true;
  const bool completed = vcl_detail::Dispatch([&] { OnCloseQuery(this, canClose); });
  return completed && canClose;
}

void TForm::UpdateTabChain() {
  std::vector<QWidget*> chain;
  CollectTabChain(chain);
  for (std::size_t i = 1; i < chain.size(); ++i) QWidget::setTabOrder(chain[i - 1], chain[i]);
}

void TForm::FocusFirstControl() {
  std::vector<QWidget*> chain;
  CollectTabChain(chain);
  for (QWidget* w : chain) {
    if (w->isEnabled() && w->isVisibleTo(Widget())) {
      w->setFocus(Qt::TabFocusReason);
      return;
    }
  }
}

// ---- TApplication --------------------------------------------------------------------------------------

TApplication::TApplication() : qtSeam_(std::make_unique<QtMessageSeam>()) {}

TApplication::~TApplication() = default;

void TApplication::Initialize() {
  if (QApplication::instance() == nullptr) {
    // The tool reads no command line; Qt gets the program name only.
    static int argc = 1;
    static char programName[] = "velmora";
    static char* argv[] = {programName, nullptr};
    new QApplication(argc, argv);
    ownsQtApplication_ = true;
  }
  QApplication::setQuitOnLastWindowClosed(false);  // the main form's close ends the loop, nothing else
  if (!translated_) {
    // Owned by the Qt application, and gone with it (Finalize): a new one gets its own.
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (translator->load(kWindowLanguage, QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
      QCoreApplication::installTranslator(translator);
    }
    translated_ = true;
  }
  if (!comInitialized_) comInitialized_ = SUCCEEDED(CoInitialize(nullptr));
  ConnectSessionManager();
}

void TApplication::SetIcon(const char* const* xpm) { QApplication::setWindowIcon(QIcon(QPixmap(xpm))); }

void TApplication::SetTitle(const std::string& title) { title_ = title; }

void TApplication::AdoptForm(TForm* form) {
  forms_.emplace_back(form);
  form->ScaleToScreen();
  if (form->OnCreate) vcl_detail::Dispatch([form] { form->OnCreate(form); });
  if (mainForm_ == nullptr) mainForm_ = form;
}

void TApplication::ConnectSessionManager() {
#if QT_CONFIG(sessionmanager)
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  if (sessionConnected_ || app == nullptr) return;
  sessionConnected_ = true;
  QObject::connect(app, &QGuiApplication::commitDataRequest, app, [this](QSessionManager& manager) {
    if (!QueryEndSession()) {
      manager.allowsInteraction();
      manager.cancel();
    }
  });
#endif
}

bool TApplication::QueryEndSession() {
  endingSession_ = true;
  const bool agreed = mainForm_ == nullptr || mainForm_->CloseQuery();
  endingSession_ = false;
  return agreed;
}

void TApplication::Run() {
  if (mainForm_ != nullptr) {
    mainForm_->Show();
    QApplication::exec();
  }
  Finalize();
}

void TApplication::Terminate() { QCoreApplication::quit(); }

void TApplication::Finalize() {
  mainForm_ = nullptr;
  forms_.clear();
  if (comInitialized_) {
    CoUninitialize();
    comInitialized_ = false;
  }
  if (ownsQtApplication_) {
    delete QCoreApplication::instance();
    ownsQtApplication_ = false;
    sessionConnected_ = false;
    translated_ = false;
  }
}

void TApplication::ShowException(const std::string& message) {
  const ArrowOverBox arrow;
  (seam_ != nullptr ? seam_ : qtSeam_.get())->ShowError(title_, ErrorBoxText(message));
}

void TApplication::MessageBox(const std::string& text) {
  const ArrowOverBox arrow;
  (seam_ != nullptr ? seam_ : qtSeam_.get())->ShowMessage(title_, text);
}

bool TApplication::AskYesNo(const std::string& text) {
  const ArrowOverBox arrow;
  return (seam_ != nullptr ? seam_ : qtSeam_.get())->AskYesNo(title_, text);
}

TMessageSeam* TApplication::SetMessageSeam(TMessageSeam* seam) {
  TMessageSeam* previous = seam_;
  seam_ = seam;
  return previous;
}
