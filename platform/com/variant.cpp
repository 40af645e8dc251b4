// VARIANT life cycle and conversion. Entry points: VariantInit, VariantClear, VariantCopy, VariantCopyInd,
// VariantChangeType (com/oleauto.h). Tests: tests/com/bstr_variant_test.cpp.
//
// Conversion goes through one intermediate, Scalar: an integer, a real, a boolean or a text, so that every
// source kind meets every target kind in one place instead of a table of pairs.
#include "com/oleauto.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

namespace {

// VT_R4, VT_CY and VT_DATE have enum values but are absent here, so clearing or copying them
// answers DISP_E_BADVARTYPE. A kind added here also needs a case in Dereference, one in ToScalar
// if it converts, and handling in CopyValue and VariantClear if it owns something.
bool IsKnownBase(VARTYPE base) {
  switch (base) {
    case VT_EMPTY: case VT_NULL: case VT_I2: case VT_I4: case VT_R8: case VT_BOOL: case VT_BSTR: case VT_UI1:
    case VT_ERROR: case VT_DISPATCH: case VT_UNKNOWN:
      return true;
    default:
      return false;
  }
}

// Only the VT_BYREF bit is removed, so other flags make a kind unknown: 0x4008 becomes 8 (VT_BSTR)
// and passes, while 0x2003 (VT_ARRAY with VT_I4) matches nothing. VT_VARIANT is accepted only by
// reference.
bool IsKnown(VARTYPE vt) {
  if (vt & VT_BYREF) {
    const VARTYPE base = vt & ~VT_BYREF;
    return base == VT_VARIANT || (IsKnownBase(base) && base != VT_EMPTY && base != VT_NULL);
  }
  return IsKnownBase(vt);
}

// The value a by-reference variant points at, as a plain (non-owning) variant; a plain variant as itself.
// VT_VARIANT|VT_BYREF is followed one level, as the platform does.
bool Dereference(const VARIANT& source, VARIANT* value) {
  *value = {};
  if (!(source.vt & VT_BYREF)) {
    *value = source;
    return true;
  }
  // A null reference has no value to read; VariantCopyInd and VariantChangeType turn this false
  // into E_INVALIDARG.
  if (!source.byref) return false;
  switch (source.vt & ~VT_BYREF) {
    case VT_I2: value->iVal = *source.piVal; break;
    case VT_I4: value->lVal = *source.plVal; break;
    case VT_UI1: value->bVal = *source.pbVal; break;
    case VT_R8: value->dblVal = *source.pdblVal; break;
    case VT_BOOL: value->boolVal = *source.pboolVal; break;
    case VT_ERROR: value->scode = *source.pscode; break;
    case VT_BSTR: value->bstrVal = *source.pbstrVal; break;
    case VT_UNKNOWN: value->punkVal = *source.ppunkVal; break;
    case VT_DISPATCH: value->pdispVal = *source.ppdispVal; break;
    case VT_VARIANT:
      // The inner variant must hold its value directly. Refusing a second reference also keeps a
      // chain or loop of references from being followed.
      if (source.pvarVal->vt & VT_BYREF) return false;
      *value = *source.pvarVal;
      return true;
    default: return false;
  }
  // For strings and interfaces value now holds the same pointer as the source, with no reference
  // added. It must not be cleared, only read or passed to CopyValue.
  value->vt = source.vt & ~VT_BYREF;
  return true;
}

// Copies a plain (non-reference) value into dest, duplicating what it owns.
HRESULT CopyValue(VARIANT* dest, const VARIANT& value) {
  // All work is done on a local and dest is written last, so a failed allocation leaves dest as it
  // was. The old content of dest is not freed here; callers pass a variant that owns nothing.
  VARIANT copy = value;
  if (value.vt == VT_BSTR && value.bstrVal) {
    copy.bstrVal = SysAllocStringLen(value.bstrVal, SysStringLen(value.bstrVal));
    if (!copy.bstrVal) return E_OUTOFMEMORY;
  } else if ((value.vt == VT_UNKNOWN || value.vt == VT_DISPATCH) && value.punkVal) {
    value.punkVal->AddRef();
  }
  *dest = copy;
  return S_OK;
}

// Only the member that kind names is meaningful; the others keep their defaults.
struct Scalar {
  enum Kind { kEmpty, kInteger, kReal, kBoolean, kText } kind = kEmpty;
  long long integer = 0;
  double real = 0;
  bool boolean = false;
  std::u16string text;
};

HRESULT ToScalar(const VARIANT& v, Scalar* out) {
  switch (v.vt) {
    case VT_EMPTY: out->kind = Scalar::kEmpty; return S_OK;
    case VT_I2: out->kind = Scalar::kInteger; out->integer = v.iVal; return S_OK;
    case VT_I4: out->kind = Scalar::kInteger; out->integer = v.lVal; return S_OK;
    case VT_UI1: out->kind = Scalar::kInteger; out->integer = v.bVal; return S_OK;
    case VT_R8: out->kind = Scalar::kReal; out->real = v.dblVal; return S_OK;
    case VT_BOOL: out->kind = Scalar::kBoolean; out->boolean = v.boolVal != 0; return S_OK;
    // The length comes from the BSTR prefix, so 0 units inside the text survive. A null BSTR has
    // length 0 and is swapped for u"" to give assign a real pointer.
    case VT_BSTR: out->kind = Scalar::kText; out->text.assign(v.bstrVal ? v.bstrVal : u"", SysStringLen(v.bstrVal)); return S_OK;
    default: return DISP_E_TYPEMISMATCH;  // null, error codes, objects: no scalar value
  }
}

// A number written in ASCII decimal (blanks around it allowed); false when the text is not one.
bool ParseNumber(const std::u16string& text, double* out) {
  std::string narrow;
  for (char16_t c : text) {
    // Anything outside ASCII, full-width digits included, means the text is not a number; without
    // this test the cast below would cut the unit down to an unrelated character.
    if (c > 0x7F) return false;
    narrow.push_back(static_cast<char>(c));
  }
  const char* begin = narrow.c_str();
  while (*begin == ' ' || *begin == '\t') ++begin;
  if (!*begin) return false;
  char* end = nullptr;
  // strtod sets errno on a range error but does not reset it on success, so a stale ERANGE would
  // reject a good number.
  errno = 0;
  const double value = std::strtod(begin, &end);
  if (end == begin || errno == ERANGE) return false;
  while (*end == ' ' || *end == '\t') ++end;
  if (*end || std::isnan(value) || std::isinf(value)) return false;  // strtod also takes "nan", "inf", hex
  // Hexadecimal gets past the checks above, since strtod reads "0x10" as 16; the x found here
  // rejects it. An exponent such as "1e5" contains none of these letters and passes.
  for (const char* p = begin; p < end; ++p)
    if (*p == 'x' || *p == 'X' || *p == 'n' || *p == 'N' || *p == 'i' || *p == 'I') return false;
  *out = value;
  return true;
}

// Only text is folded to lower case, so word must be given in lower case.
bool EqualsIgnoringAsciiCase(const std::u16string& text, const char* word) {
  std::size_t i = 0;
  for (; word[i]; ++i) {
    if (i >= text.size()) return false;
    char16_t c = text[i];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (c != static_cast<char16_t>(word[i])) return false;
  }
  return i == text.size();
}

HRESULT ToReal(const Scalar& s, double* out) {
  switch (s.kind) {
    case Scalar::kEmpty: *out = 0; return S_OK;
    case Scalar::kInteger: *out = static_cast<double>(s.integer); return S_OK;
    case Scalar::kReal: *out = s.real; return S_OK;
    // True is -1, the same as VARIANT_TRUE, so a boolean converted to VT_I4 or VT_R8 gives -1 and
    // not 1.
    case Scalar::kBoolean: *out = s.boolean ? -1 : 0; return S_OK;
    case Scalar::kText: return ParseNumber(s.text, out) ? S_OK : DISP_E_TYPEMISMATCH;
  }
  return DISP_E_TYPEMISMATCH;
}

// Integers round half to even, as the platform's conversions do.
HRESULT ToInteger(const Scalar& s, long long low, long long high, long long* out) {
  double real;
  if (HRESULT hr = ToReal(s, &real); FAILED(hr)) return hr;
  const double rounded = std::nearbyint(real);
  // The range is tested after rounding: for VT_I2, 32767.4 becomes 32767 and fits, while 32767.5
  // becomes 32768 and overflows. Written as a negated "inside the range", the test also refuses
  // NaN, for which both comparisons are false; the cast below would be undefined for it.
  if (!(rounded >= static_cast<double>(low) && rounded <= static_cast<double>(high))) return DISP_E_OVERFLOW;
  *out = static_cast<long long>(rounded);
  return S_OK;
}

std::u16string Widen(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

HRESULT ToText(const Scalar& s, USHORT flags, std::u16string* out) {
  switch (s.kind) {
    case Scalar::kEmpty: out->clear(); return S_OK;
    case Scalar::kInteger: *out = Widen(std::to_string(s.integer)); return S_OK;
    case Scalar::kReal: {
      char buffer[40];
      // The longest result, such as "-1.23456789012345E-308", is 22 characters, so the buffer is
      // large enough. Fifteen digits hide binary rounding noise: 0.1 + 0.2 prints as "0.3".
      std::snprintf(buffer, sizeof buffer, "%.15G", s.real);
      *out = Widen(buffer);
      return S_OK;
    }
    case Scalar::kBoolean:
      if (flags & VARIANT_ALPHABOOL)
        *out = s.boolean ? u"True" : u"False";
      else
        *out = s.boolean ? u"-1" : u"0";
      return S_OK;
    case Scalar::kText: *out = s.text; return S_OK;
  }
  return DISP_E_TYPEMISMATCH;
}

}  // namespace

void VariantInit(VARIANT* v) {
  // The value part is left untouched; only vt decides whether it means anything.
  if (v) v->vt = VT_EMPTY, v->wReserved1 = v->wReserved2 = v->wReserved3 = 0;
}

HRESULT VariantClear(VARIANT* v) {
  if (!v) return E_INVALIDARG;
  if (v->vt == VT_EMPTY) {  // the usual case before a call fills a result: nothing to free
    v->byref = nullptr;
    return S_OK;
  }
  // What an unknown kind owns cannot be told, so it is left alone rather than marked empty.
  // By-reference kinds pass this test but match neither branch below, so what they point at is not
  // freed.
  if (!IsKnown(v->vt)) return DISP_E_BADVARTYPE;
  if (v->vt == VT_BSTR) {
    SysFreeString(v->bstrVal);
  } else if ((v->vt == VT_UNKNOWN || v->vt == VT_DISPATCH) && v->punkVal) {
    // punkVal serves VT_DISPATCH too: the pointers share the union, and IDispatch derives from
    // IUnknown alone.
    v->punkVal->Release();
  }
  v->vt = VT_EMPTY;
  v->byref = nullptr;
  return S_OK;
}

HRESULT VariantCopy(VARIANT* dest, const VARIANT* source) {
  if (!dest || !source) return E_INVALIDARG;
  if (!IsKnown(source->vt)) return DISP_E_BADVARTYPE;
  // Copying a variant onto itself must stop here, since clearing dest would free the very value to
  // be copied.
  if (dest == source) return S_OK;
  const VARIANT snapshot = *source;
  if (HRESULT hr = VariantClear(dest); FAILED(hr)) return hr;
  if (snapshot.vt & VT_BYREF) {
    *dest = snapshot;
    return S_OK;
  }
  // dest is VT_EMPTY by now and CopyValue writes it only on success, so running out of memory
  // leaves it empty.
  return CopyValue(dest, snapshot);
}

HRESULT VariantCopyInd(VARIANT* dest, const VARIANT* source) {
  if (!dest || !source) return E_INVALIDARG;
  if (!IsKnown(source->vt)) return DISP_E_BADVARTYPE;
  VARIANT value;
  if (!Dereference(*source, &value)) return E_INVALIDARG;
  VARIANT copy;
  // The copy comes before dest is cleared because source may refer into dest, for instance a
  // VT_BSTR|VT_BYREF source whose pbstrVal is &dest->bstrVal.
  if (HRESULT hr = CopyValue(&copy, value); FAILED(hr)) return hr;
  // dest may be source itself: only now is it safe to clear it.
  if (dest == source && !(source->vt & VT_BYREF)) {
    // A by-reference source that is also dest takes neither branch: it owns nothing, so the
    // assignment below can simply overwrite it.
    VariantClear(dest);
  } else if (dest != source) {
    if (HRESULT hr = VariantClear(dest); FAILED(hr)) {
      // dest had an unknown kind and keeps it; the duplicated string or added reference would leak
      // if it were not given back.
      VariantClear(&copy);
      return hr;
    }
  }
  *dest = copy;
  return S_OK;
}

HRESULT VariantChangeType(VARIANT* dest, const VARIANT* source, USHORT flags, VARTYPE vt) {
  if (!dest || !source) return E_INVALIDARG;
  if (!IsKnown(source->vt)) return DISP_E_BADVARTYPE;
  VARIANT value;
  if (!Dereference(*source, &value)) return E_INVALIDARG;

  VARIANT result;
  VariantInit(&result);
  // Asking for the kind already held bypasses Scalar, so VT_NULL, VT_ERROR and interfaces succeed
  // here although ToScalar refuses them.
  if (vt == value.vt) {
    if (HRESULT hr = CopyValue(&result, value); FAILED(hr)) return hr;
  } else {
    Scalar s;
    if (HRESULT hr = ToScalar(value, &s); FAILED(hr)) return hr;
    switch (vt) {
      // ToScalar has already run, so only sources with a scalar value can be turned into VT_EMPTY;
      // VT_NULL still fails.
      case VT_EMPTY: break;
      case VT_BSTR: {
        std::u16string text;
        if (HRESULT hr = ToText(s, flags, &text); FAILED(hr)) return hr;
        // The text pointer is not null even for empty text, so a null result can only mean that
        // memory ran out.
        result.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
        if (!result.bstrVal) return E_OUTOFMEMORY;
        break;
      }
      case VT_I2: case VT_I4: {
        long long n;
        const bool i2 = vt == VT_I2;
        if (HRESULT hr = ToInteger(s, i2 ? std::numeric_limits<std::int16_t>::min() : std::numeric_limits<std::int32_t>::min(),
                                   i2 ? std::numeric_limits<std::int16_t>::max() : std::numeric_limits<std::int32_t>::max(), &n);
            FAILED(hr))
          return hr;
        if (i2) result.iVal = static_cast<std::int16_t>(n); else result.lVal = static_cast<std::int32_t>(n);
        break;
      }
      case VT_R8:
        if (HRESULT hr = ToReal(s, &result.dblVal); FAILED(hr)) return hr;
        break;
      case VT_BOOL: {
        if (s.kind == Scalar::kText && EqualsIgnoringAsciiCase(s.text, "true")) {
          result.boolVal = VARIANT_TRUE;
        } else if (s.kind == Scalar::kText && EqualsIgnoringAsciiCase(s.text, "false")) {
          result.boolVal = VARIANT_FALSE;
        } else {
          double real;
          // Everything but the two words goes through a number: the text "2" gives VARIANT_TRUE,
          // "0" gives VARIANT_FALSE, and "yes" fails with DISP_E_TYPEMISMATCH.
          if (HRESULT hr = ToReal(s, &real); FAILED(hr)) return hr;
          result.boolVal = real != 0 ? VARIANT_TRUE : VARIANT_FALSE;
        }
        break;
      }
      default: return DISP_E_TYPEMISMATCH;
    }
    // The kind is set once the value is in place. The error returns above leave while result is
    // still VT_EMPTY and owns nothing, so they need no clean-up.
    result.vt = vt;
  }
  // Only now, with the conversion done, may dest (which can be source itself) lose its old value.
  if (dest == source) {
    // This cannot fail, because source, the same variant, passed IsKnown at the start.
    VariantClear(dest);
  } else if (HRESULT hr = VariantClear(dest); FAILED(hr)) {
    VariantClear(&result);
    return hr;
  }
  *dest = result;
  return S_OK;
}
