# Test registration helpers.
#
# velmora_add_test(NAME <name> SOURCES <files...> LIBS <targets...> [TIMEOUT <seconds>])
#   One GoogleTest executable, registered with CTest under its own name.
# velmora_add_test_folder(PREFIX <prefix> LIBS <targets...>)
#   Every *_test.cpp of the calling folder becomes the executable <prefix>_<stem>, linked with LIBS; the other
#   .cpp files of the folder (fixtures, doubles) are linked into each of them.
#
# Every test runs with Qt's offscreen platform, so that widget tests need no display, and in the UTF-8 locale.
find_package(GTest REQUIRED)

# In the sanitizer build, LeakSanitizer skips the leaks of the libraries below Qt listed here (not ours). Tests
# registered without velmora_add_test pass it on with "LSAN_OPTIONS=suppressions=${VELMORA_LSAN_SUPPRESSIONS}".
get_filename_component(VELMORA_LSAN_SUPPRESSIONS ${CMAKE_CURRENT_LIST_DIR}/../tests/support/lsan.supp ABSOLUTE)

function(velmora_add_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock)
  if(NOT "velmora_gui_test_main" IN_LIST T_LIBS)
    target_link_libraries(${T_NAME} PRIVATE GTest::gtest_main)
  endif()
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  # A per-user settings file that a test reaches lands in the build tree, never in the account's own folder.
  set(environment "QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8;XDG_CONFIG_HOME=${CMAKE_BINARY_DIR}/test-config")
  if(VELMORA_SANITIZE)
    list(APPEND environment "LSAN_OPTIONS=suppressions=${VELMORA_LSAN_SUPPRESSIONS}")
  endif()
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT} ENVIRONMENT "${environment}")
endfunction()

function(velmora_add_test_folder)
  cmake_parse_arguments(F "" "PREFIX" "LIBS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  file(GLOB all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(support ${all})
  if(tests)
    list(REMOVE_ITEM support ${tests})
  endif()
  foreach(test IN LISTS tests)
    get_filename_component(stem ${test} NAME_WE)
    string(REGEX REPLACE "_test$" "" stem ${stem})
    velmora_add_test(NAME ${F_PREFIX}_${stem} SOURCES ${test} ${support} LIBS ${F_LIBS})
  endforeach()
endfunction()
