// A library that loads but serves no class (no DllGetClassObject): the registration-file path must answer
// CO_E_ERRORINDLL for it (tests/com/runtime_test.cpp).
extern "C" int VelmoraTestNoExport() { return 0; }
