// The interface served by tests/com's test component (test_component.cpp), a library loaded through the class
// registration file. Its calls show that the component and the test share one run time: an error object set
// inside is read outside, and a BSTR allocated inside is freed outside.
#pragma once

#include "com/oleauto.h"

inline constexpr CLSID CLSID_TestComponent = GuidLiteral("{6B1D0C1E-5A7E-4C11-9F00-3A1B2C3D4E5F}");
inline constexpr IID IID_ITestComponent = GuidLiteral("{6B1D0C1F-5A7E-4C11-9F00-3A1B2C3D4E5F}");

struct ITestComponent : IUnknown {
  virtual HRESULT GetName(BSTR* name) = 0;                  // slot 3: "test component"
  virtual HRESULT Fail(LPOLESTR description) = 0;           // slot 4: sets an error object, answers E_FAIL
  virtual HRESULT LiveObjects(std::int32_t* count) = 0;     // slot 5: objects of the library alive

 protected:
  ~ITestComponent() = default;
};
