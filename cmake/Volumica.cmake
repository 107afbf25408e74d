# One static library per folder: every .cpp in the folder except *_test.cpp.
# The tests beside the code (*_test.cpp) form one test binary per folder.
# A large layer keeps its units in subfolders by concern: RECURSE takes them all into the
# folder's one library and one test binary.
#
#   volumica_library(NAME [RECURSE] DEPS <libs...>)
#   volumica_tests(NAME [RECURSE] DEPS <libs...> [QT] [FIXTURES <names...>] [ENV <NAME=value...>]
#                  [TIMEOUT <seconds>])
#     QT: tests need a QApplication (offscreen); FIXTURES: CTest fixtures (FIXTURES_SETUP tests,
#     e.g. a script writing expected files) that run before every test of the binary;
#     ENV: more environment for the tests' runs; TIMEOUT: seconds one test may take (a test that
#     runs into it is run again by scripts/test, see there)

macro(volumica_glob out recurse pattern)
  if(${recurse})
    file(GLOB_RECURSE ${out} CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${pattern})
  else()
    file(GLOB ${out} CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${pattern})
  endif()
endmacro()

function(volumica_library name)
  cmake_parse_arguments(ARG "RECURSE" "" "DEPS" ${ARGN})
  volumica_glob(sources ARG_RECURSE *.cpp)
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
  cmake_parse_arguments(ARG "QT;RECURSE" "TIMEOUT" "DEPS;FIXTURES;ENV" ${ARGN})
  volumica_glob(tests ARG_RECURSE *_test.cpp)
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
    DISCOVERY_TIMEOUT 60)
  # Discovery would flatten a list property into separate arguments (only the first variable
  # of an ENVIRONMENT list would arrive), so a file CTest reads after the discovered tests
  # sets their environment and fixtures.
  set(environment TZ=UTC LANG=C.UTF-8 QT_QPA_PLATFORM=offscreen ${ARG_ENV})
  set(environment_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_tests_environment.cmake)
  set(properties "ENVIRONMENT [==[${environment}]==]")
  if(ARG_FIXTURES)
    string(APPEND properties " FIXTURES_REQUIRED [==[${ARG_FIXTURES}]==]")
  endif()
  if(ARG_TIMEOUT)
    string(APPEND properties " TIMEOUT ${ARG_TIMEOUT}")
  endif()
  file(WRITE ${environment_file}
    "foreach(test IN LISTS ${name}_tests_TESTS)\n"
    "  set_tests_properties(\"\${test}\" PROPERTIES ${properties})\n"
    "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${environment_file})
endfunction()
