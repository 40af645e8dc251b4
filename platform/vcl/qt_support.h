// Private to the toolkit's .cpp files: the text conversions between the interface's CP_ACP strings and Qt's
// UTF-16 strings, the host widget that reports its resizes, and the one dispatch point for event handlers.
// Never include this from a public header. Tests: tests/vcl (through every control's text accessors).
#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <string>
#include <string_view>

#include "win/codepage.h"

namespace vcl_detail {

inline QString ToQt(std::string_view ansi) {
  const std::u16string wide = AnsiToWide(ansi);
  return QString(reinterpret_cast<const QChar*>(wide.data()), static_cast<qsizetype>(wide.size()));
}

inline std::string FromQt(const QString& text) {
  return WideToAnsi(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                        static_cast<std::size_t>(text.size())));
}

// A list position outside the list (reading, or inserting into a list that takes any count of entries).
[[noreturn]] void ListIndexError(int index);

// Runs an event handler that the user's action (or the toolkit itself) triggered. Whatever it raises is shown
// in the application's error box and goes no further, since Qt lets no exception through its event loop.
// Returns false when the handler raised. This is the only place in the toolkit that catches.
bool Dispatch(const std::function<void()>& handler);

// A plain widget that tells its owner when its size changes, so that aligned children follow.
class HostWidget : public QWidget {
 public:
  using QWidget::QWidget;
  std::function<void()> onResize;

 protected:
  void resizeEvent(QResizeEvent* event) override;
};

}  // namespace vcl_detail
