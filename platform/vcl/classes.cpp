// TStrings::IndexOf and TStringList: the list operations that need more than a vector.
// Tests: tests/vcl/classes_test.cpp.
#include "vcl/classes.h"

#include <QString>

#include "qt_support.h"
#include "vcl/sysutils.h"

int TStrings::IndexOf(const std::string& text) const {
  // Letter case is ignored for every script, not only ASCII: compare as UTF-16 with Qt's case folding.
  const QString wanted = vcl_detail::ToQt(text);
  const int count = Count();
  for (int i = 0; i < count; ++i) {
    if (QString::compare(vcl_detail::ToQt(Strings(i)), wanted, Qt::CaseInsensitive) == 0) return i;
  }
  return -1;
}

void TStringList::Insert(int index, const std::string& text) {
  if (index < 0 || index > Count()) vcl_detail::ListIndexError(index);
  items_.insert(items_.begin() + index, text);
}
