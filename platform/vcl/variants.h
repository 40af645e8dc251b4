// The toolkit's variant-to-text conversion and its error. Entry points: VarToStr, VarTypeAsText,
// EVariantTypeCastError. Qt-free. Tests: tests/vcl/variants_test.cpp.
//
// VarToStr(v), text in CP_ACP; a VT_BYREF variant is converted as the value it points at:
//   VT_EMPTY                  ""
//   VT_BSTR                   the text narrowed with WideToAnsi (characters the code page lacks become "?");
//                             a null BSTR gives ""
//   VT_I2, VT_I4, VT_UI1      decimal ("-12")
//   VT_R8                     15 significant digits, shortest form, exponent without "+" or leading zeros
//                             ("1.5", "0.0001", "1E-5", "1E20")
//   VT_BOOL                   "True" / "False" (any non-zero is true)
//   VT_NULL, VT_ERROR, VT_DISPATCH, VT_UNKNOWN and kinds not listed: EVariantTypeCastError, message
//                             "<type>型から String 型へのバリアント型変換はできません", e.g. for null
//                             "Null型から String 型へのバリアント型変換はできません"
// Type names (VarTypeAsText): Empty, Null, Smallint, Integer, Single, Double, Currency, Date, OleStr, Dispatch,
// Error, Boolean, Variant, Unknown, Byte, and "String" for the toolkit's own text type; others "Unknown".
#pragma once

#include "com/oleauto.h"
#include "vcl/sysutils.h"

#include <string>

class EVariantError : public Exception {
 public:
  using Exception::Exception;
};

// A variant whose kind has no conversion to the target kind. Message
// "%0:s型から %1:s 型へのバリアント型変換はできません" filled with the two type names.
class EVariantTypeCastError : public EVariantError {
 public:
  EVariantTypeCastError(VARTYPE source, const std::string& targetName);
};

std::string VarTypeAsText(VARTYPE vt);
std::string VarToStr(const VARIANT& value);
