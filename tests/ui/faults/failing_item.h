// A class factory for the action tests that hands out the component's double (tests/Imports/regexp_double.h)
// behind a thin decorator, so that one chosen call of the match collection's Item can fail in the middle of a
// listing while every other call reaches the double unchanged. Entry point: NewDecoratingFactory.
// Used by tests/ui/faults/action_faults_test.cpp.
#pragma once

#include "Imports/VBScript_RegExp_55_TLB.h"

#include <string>

namespace item_fault {

// How the decorated objects answer. failingItemCall counts the collection's Item calls of one Execute from 1;
// 0 means no call fails. The failing call puts an error object with the description on the thread and returns
// hr, as a component reports an error.
struct Plan {
  int failingItemCall = 0;
  HRESULT hr = E_FAIL;
  std::u16string description;
};

// Decorators alive right now (RegExp and collection decorators; the factory is not counted).
int LiveDecorators();

// A factory (one reference, the caller's) whose instances are double_component::NewRegExp objects behind a
// decorator that reads plan at every call; plan must outlive the factory's instances.
IClassFactory* NewDecoratingFactory(const Plan* plan);

}  // namespace item_fault
