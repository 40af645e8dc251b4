// ShowMessage: the plain message box, through the application's message seam. Tests: tests/vcl/forms_test.cpp.
#include "vcl/dialogs.h"

#include "vcl/forms.h"

void ShowMessage(const std::string& text) { Application->MessageBox(text); }
