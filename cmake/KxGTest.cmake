# Cross builds have no packaged GoogleTest for the target: build it from
# Debian's sources. Native builds use the installed package.
include(GoogleTest)
if(CMAKE_CROSSCOMPILING OR KX_GTEST_FROM_SOURCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
else()
  find_package(GTest REQUIRED)
endif()

# Every test program starts without the caller's KX_ settings.
set(KX_TEST_CLEAN_ENVIRONMENT ${PROJECT_SOURCE_DIR}/tests/support/CleanEnvironment.cpp)

# kx_add_test(NAME SOURCES... LIBS ... [LABELS ...])
function(kx_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES} ${KX_TEST_CLEAN_ENVIRONMENT})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  kx_warnings(${name})
  list(LENGTH T_SOURCES count)
  if(count GREATER 2)
    set(headers <gtest/gtest.h> <gmock/gmock.h>)
    # A cross compiler does not search /usr/include, where nlohmann-json is.
    if(NOT CMAKE_CROSSCOMPILING)
      list(APPEND headers <nlohmann/json.hpp>)
    endif()
    # The simulator's test clients bring cpp-httplib, built with TLS.
    if(arraysim_testclient IN_LIST T_LIBS OR mount_test_support IN_LIST T_LIBS)
      list(APPEND headers <httplib.h>)
    endif()
    kx_precompile(${name} ${headers})
  endif()
  set(labels unit)
  if(T_LABELS)
    set(labels ${T_LABELS})
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${labels}")
endfunction()

# kx_add_rest2_family(NAME): the tests of NAME once more, named TEST/rest2
# (label rest2, real HTTPS on loopback as the integration label), with
# KX_TEST_FA_REST=2 and KX_TEST_FB_REST=2: their FlashArrays and
# FlashBlades announce REST 2.x only (tests/support/RestFamily.h).
function(kx_add_rest2_family name)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_SUFFIX "/rest2"
    TEST_LIST ${name}_rest2_tests
    PROPERTIES LABELS rest2 ENVIRONMENT "KX_TEST_FA_REST=2;KX_TEST_FB_REST=2")
endfunction()
