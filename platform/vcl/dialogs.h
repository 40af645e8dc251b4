// The plain message box: ShowMessage(text) shows text, with the application's title as caption, no icon and one
// OK button, and returns when the user has dismissed it. It goes through the application's message seam
// (forms.h), so that tests read what would be shown.
// Tests: tests/vcl/forms_test.cpp.
#pragma once

#include <string>

void ShowMessage(const std::string& text);
