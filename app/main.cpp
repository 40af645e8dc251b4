// The process entry: starts the toolkit (and with it COM for this thread), names the application, creates the
// main window frmRegExp and runs the message loop until that window has closed. Takes no command line; the
// exit code is 0 when the main window has been closed.
// Tests: tests/e2e (the real executable), tests/ui (the window it creates).
#include "data/velmora.xpm"
#include "ui/frm_regexp.h"
#include "vcl/forms.h"

int main() {
  Application->Initialize();  // the window toolkit, and COM for the thread
  Application->SetIcon(kMainIcon);
  Application->SetTitle("Velmora");
  // Builds every control in its designed state, scales to the screen, runs FormCreate; the main window.
  Application->CreateForm(frmRegExp);
  // Shows the window centred with the focus on cobPattern, handles messages until the window has closed,
  // then releases the window and its controls and uninitialises COM.
  Application->Run();
  return 0;
}
