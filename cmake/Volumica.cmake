# One static library per folder: every .cpp in the folder except *_test.cpp.
# The tests beside the code (*_test.cpp) form one test binary per folder.
#
#   volumica_library(NAME DEPS <libs...>)
#   volumica_tests(NAME DEPS <libs...> [QT])   QT: tests need a QApplication (offscreen)

function(volumica_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "_test\\.cpp$")
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()
    # A folder whose units are all header-only so far.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

function(volumica_tests name)
  if(NOT VOLUMICA_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "QT" "" "DEPS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(NOT tests)
    return()
  endif()
  add_executable(${name}_tests ${tests})
  if(ARG_QT)
    target_link_libraries(${name}_tests PRIVATE ${ARG_DEPS} volumica_testing_qt_main GTest::gmock)
  else()
    target_link_libraries(${name}_tests PRIVATE ${ARG_DEPS} volumica_testing GTest::gmock GTest::gtest_main)
  endif()
  gtest_discover_tests(${name}_tests
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES ENVIRONMENT "TZ=UTC;LANG=C.UTF-8;QT_QPA_PLATFORM=offscreen"
    DISCOVERY_TIMEOUT 60)
endfunction()
