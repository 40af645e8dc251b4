// Variant-to-text. Entry points: VarToStr, VarTypeAsText (vcl/variants.h). Tests: tests/vcl/variants_test.cpp.
#include "vcl/variants.h"

#include "win/codepage.h"

#include <cstdio>

namespace {

// Exponent without "+" and without leading zeros: "1E+20" -> "1E20", "1E-05" -> "1E-5".
std::string FloatToStr(double value) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.15G", value);
  std::string text = buffer;
  const auto e = text.find('E');
  if (e == std::string::npos) return text;
  std::string mantissa = text.substr(0, e);
  std::string exponent = text.substr(e + 1);
  std::string sign;
  if (!exponent.empty() && (exponent[0] == '+' || exponent[0] == '-')) {
    if (exponent[0] == '-') sign = "-";
    exponent.erase(0, 1);
  }
  const auto digit = exponent.find_first_not_of('0');
  exponent = digit == std::string::npos ? "0" : exponent.substr(digit);
  return mantissa + "E" + sign + exponent;
}

}  // namespace

EVariantTypeCastError::EVariantTypeCastError(VARTYPE source, const std::string& targetName)
    : EVariantError(VarTypeAsText(source) + WideToAnsi(u"型から ") + targetName +
                    WideToAnsi(u" 型へのバリアント型変換はできません")) {}

std::string VarTypeAsText(VARTYPE vt) {
  switch (vt & VT_TYPEMASK) {
    case VT_EMPTY: return "Empty";
    case VT_NULL: return "Null";
    case VT_I2: return "Smallint";
    case VT_I4: return "Integer";
    case VT_R4: return "Single";
    case VT_R8: return "Double";
    case VT_CY: return "Currency";
    case VT_DATE: return "Date";
    case VT_BSTR: return "OleStr";
    case VT_DISPATCH: return "Dispatch";
    case VT_ERROR: return "Error";
    case VT_BOOL: return "Boolean";
    case VT_VARIANT: return "Variant";
    case VT_UI1: return "Byte";
    default: return "Unknown";
  }
}

std::string VarToStr(const VARIANT& value) {
  // A plain string, the common case (every listed submatch), is narrowed straight from the caller's variant.
  if (value.vt == VT_BSTR)
    return value.bstrVal ? WideToAnsi(std::u16string_view(value.bstrVal, SysStringLen(value.bstrVal))) : std::string();
  VARIANT v;
  VariantInit(&v);
  // A by-reference value is read through a copy of what it points at, cleared on every path.
  if (value.vt & VT_BYREF) {
    if (FAILED(VariantCopyInd(&v, &value))) throw EVariantTypeCastError(value.vt, "String");
  } else {
    v = value;
  }
  struct Owned {  // clears v on every path when it is our copy
    VARIANT* v;
    bool owned;
    ~Owned() {
      if (owned) VariantClear(v);
    }
  } guard{&v, (value.vt & VT_BYREF) != 0};

  switch (v.vt) {
    case VT_EMPTY: return {};
    case VT_BSTR: return v.bstrVal ? WideToAnsi(std::u16string_view(v.bstrVal, SysStringLen(v.bstrVal))) : std::string();
    case VT_I2: return std::to_string(v.iVal);
    case VT_I4: return std::to_string(v.lVal);
    case VT_UI1: return std::to_string(v.bVal);
    case VT_R8: return FloatToStr(v.dblVal);
    case VT_BOOL: return v.boolVal ? "True" : "False";
    default: throw EVariantTypeCastError(v.vt, "String");
  }
}
