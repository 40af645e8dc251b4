// The application object and the form.
//
// TApplication (one instance, the global `Application`): Initialize() creates the Qt application when there is
// none and initialises COM for the thread; CreateForm builds a form (controls, scaling to the screen, OnCreate)
// and makes the first one the main form; Run() shows the main form centred with the focus on its first control
// in tab order, runs the message loop until the main form has closed, then releases the forms and uninitialises
// COM (only when the initialisation succeeded).
// The boxes through which the tool speaks, the plain message box (ShowMessage, dialogs.h), the error box
// (ShowException) and the yes/no question (AskYesNo), all go through one replaceable TMessageSeam; tests install
// one that records.
// The error box appends "." to a non-empty message whose last character (its lead byte, for a multi-byte
// character) has a code above that of the full stop (0x2E).
//
// TForm: a top-level window whose client area holds its controls. Width()/Height() are the outer size, the
// client area plus the frame that the window system draws (which is unknown, and taken as none, until the
// window has been framed); Constraints() bound the outer size from below. The close box, Alt+F4 and the
// session manager's shut-down query all run OnCloseQuery; a query that raises keeps the window open.
// Enter in a control that has no use for it (a combo box, a check box) clicks the default button when that is
// enabled.
// Tests: tests/vcl/forms_test.cpp.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vcl/controls.h"

class Exception;
class TButton;

using TCloseQueryEvent = std::function<void(TObject* sender, bool& canClose)>;

// Where the two boxes go. The default shows Qt message boxes; SetMessageSeam installs another.
class TMessageSeam {
 public:
  virtual ~TMessageSeam() = default;
  // The plain message box: caption, no icon, the text, one OK button; modal; returns when dismissed.
  virtual void ShowMessage(const std::string& caption, const std::string& text) = 0;
  // The error box: caption, the stop icon, the text (full stop already applied), one OK button; modal.
  virtual void ShowError(const std::string& caption, const std::string& text) = 0;
  // A question: caption, the question icon, the text, the buttons はい and いいえ, いいえ the default and the
  // answer of Escape and the close box; modal. True for はい. A seam that asks nobody answers with the default.
  virtual bool AskYesNo(const std::string& caption, const std::string& text) { return false; }
};

// The text that the error box shows for message: message plus ".", when message is non-empty and its last
// character's lead byte is above 0x2E.
std::string ErrorBoxText(const std::string& message);

class TSizeConstraints {
 public:
  int MinWidth() const { return minWidth_; }
  int MinHeight() const { return minHeight_; }
  void SetMinWidth(int width);
  void SetMinHeight(int height);

 private:
  friend class TForm;
  explicit TSizeConstraints(TForm& form) : form_(form) {}
  TForm& form_;
  int minWidth_ = 0;  // outer size; 0 = no bound
  int minHeight_ = 0;
  // The same bounds for the client area, less the frame as it was known when each bound was set: the frame
  // does not change, but it is only known once the window system has framed the window.
  int minClientWidth_ = 0;
  int minClientHeight_ = 0;
};

class TForm : public TWinControl {
 public:
  TForm();
  ~TForm() override;

  std::string Caption() const;
  void SetCaption(const std::string& caption);

  // Outer size (frame included, see the header comment).
  int Width() const override;
  int Height() const override;
  int ClientWidth() const;
  int ClientHeight() const;
  void SetClientSize(int width, int height);
  TSizeConstraints& Constraints() { return constraints_; }

  // The design's font: the first installed family of families, character height pixelHeight at 96 dpi.
  // ScaleToScreen scales that height by the screen's logical dpi / 96 and then the form and its controls by
  // (the font's realised character height) / pixelHeight.
  void SetFont(const std::vector<std::string>& families, int pixelHeight);
  void ScaleToScreen();
  // The same for a screen of the given logical dots per inch.
  void ScaleToDpi(double dpi);
  int FontPixelHeight() const;

  // The button that Enter clicks (TButton::SetDefault registers it).
  TButton* DefaultButton() const { return defaultButton_; }
  void SetDefaultButton(TButton* button) { defaultButton_ = button; }
  // Clicks the default button when there is one and it is enabled; the user's Enter does this.
  void ClickDefaultButton();

  // Shows the window; centred on the screen the first time, with the focus on the first control of the tab
  // order when nothing inside holds it.
  void Show();
  bool Showing() const;
  // Asks the window to close, as the close box does: the close query decides.
  void Close();
  // Runs the close query (OnCloseQuery with canClose starting true); false when the handler refused or
  // raised (the error is then shown in the error box).
  bool CloseQuery();
  // Makes the Qt focus chain follow the controls' tab orders.
  void UpdateTabChain();

  TNotifyEvent OnCreate;
  TCloseQueryEvent OnCloseQuery;
  // Runs when the window has closed.
  TNotifyEvent OnClose;

 private:
  friend class TSizeConstraints;
  friend class TApplication;
  void ApplyConstraints();
  void FocusFirstControl();

  TSizeConstraints constraints_{*this};
  TButton* defaultButton_ = nullptr;
  int designFontHeight_ = 12;
  bool shownOnce_ = false;
};

// The mouse cursor over every window of the application (crDefault: each control's own). While it is not the
// default, the plain message box and the error box still show the arrow over themselves.
enum TCursor { crDefault = 0, crHourGlass = -11 };

class TScreen {
 public:
  TCursor Cursor() const { return cursor_; }
  void SetCursor(TCursor cursor);

 private:
  TCursor cursor_ = crDefault;
};

extern TScreen* const Screen;

class TApplication {
 public:
  TApplication();
  ~TApplication();

  // Creates the Qt application when there is none, loads Qt's own texts (context menus, standard buttons) in the
  // window's language, Japanese, and initialises COM for this thread.
  void Initialize();
  bool ComInitialized() const { return comInitialized_; }

  // The application's icon, shown on every window and the taskbar button: an XPM image (compiled-in data).
  void SetIcon(const char* const* xpm);

  std::string Title() const { return title_; }
  void SetTitle(const std::string& title);

  // Builds a T (its constructor builds the controls), scales it to the screen, runs its OnCreate through the
  // dispatch point (an error there is shown, and the form is still created), and makes the first form created
  // the main form. The application owns the form.
  template <class T>
  void CreateForm(T*& form) {
    form = new T();
    AdoptForm(form);
  }
  TForm* MainForm() const { return mainForm_; }

  // Shows the main form and runs the message loop until the main form has closed; then Finalize().
  void Run();
  // Ends the message loop.
  void Terminate();
  // Releases every form and, when Initialize succeeded in initialising it, uninitialises COM.
  void Finalize();

  // The error box for error (through the seam, with the full-stop rule).
  void ShowException(const std::string& message);
  // The answer to the session manager's question whether the tool agrees to end: the main form's close query,
  // run with EndingSession() true, so that its handler can tell a logout from the user's close.
  bool QueryEndSession();
  bool EndingSession() const { return endingSession_; }
  // The plain message box (through the seam).
  void MessageBox(const std::string& text);
  // The yes/no question (through the seam): true when the user answered はい.
  bool AskYesNo(const std::string& text);

  // Installs seam (nullptr: the Qt boxes again); returns the previous one. The caller keeps ownership.
  TMessageSeam* SetMessageSeam(TMessageSeam* seam);

 private:
  void AdoptForm(TForm* form);
  void ConnectSessionManager();

  std::string title_;
  TForm* mainForm_ = nullptr;
  std::vector<std::unique_ptr<TForm>> forms_;
  std::unique_ptr<TMessageSeam> qtSeam_;
  TMessageSeam* seam_ = nullptr;
  bool ownsQtApplication_ = false;
  bool comInitialized_ = false;
  bool sessionConnected_ = false;
  bool endingSession_ = false;
  bool translated_ = false;  // Qt's translation is installed on the present Qt application
};

extern TApplication* const Application;
