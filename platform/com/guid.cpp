// GUID text forms: parsing and printing of "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
// Entry points: GuidFromString, GuidToString, CLSIDFromString, StringFromGUID2 (com/objbase.h).
// Tests: tests/com/guid_test.cpp.
#include "com/objbase.h"

#include <cstdio>

bool GuidFromString(std::string_view text, GUID* out) {
  GUID parsed{};
  if (!out || !com_detail::ParseGuid(text, parsed)) return false;
  *out = parsed;
  return true;
}

std::string GuidToString(const GUID& g) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", unsigned(g.Data1),
                unsigned(g.Data2), unsigned(g.Data3), g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4],
                g.Data4[5], g.Data4[6], g.Data4[7]);
  return buffer;
}

HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid) {
  if (!text || !clsid) return E_INVALIDARG;
  // The registry form is pure ASCII; anything wider cannot be part of it.
  std::string narrow;
  for (LPCOLESTR p = text; *p; ++p) {
    if (*p > 0x7F || narrow.size() > 38) return CO_E_CLASSSTRING;
    narrow.push_back(static_cast<char>(*p));
  }
  return GuidFromString(narrow, clsid) ? S_OK : CO_E_CLASSSTRING;
}

int StringFromGUID2(const GUID& guid, LPOLESTR buffer, int size) {
  const std::string text = GuidToString(guid);
  const int needed = static_cast<int>(text.size()) + 1;
  if (!buffer || size < needed) return 0;
  for (std::size_t i = 0; i < text.size(); ++i) buffer[i] = static_cast<OLECHAR>(text[i]);
  buffer[text.size()] = 0;
  return needed;
}
