# How CTest runs a GoogleTest program. Natively each case is a test of its own (found by
# gtest_discover_tests). Under Wine the whole program is one test, run in one Wine start:
# discovery would start Wine for every program at build time and again for every case.
# Its output goes through tests/run_under_wine.sh, so no Wine process it leaves behind holds
# ctest's pipe.
#   tarvsd_test_program(<target> [ENVIRONMENT var=value...] [PROPERTIES name value...]
#                       [WINE_SKIP Suite.Case...])
# WINE_SKIP names the cases that cannot run under Wine (docs/development.md says why); the list in
# cmake/wine_skips.cmake is added to it.
include(GoogleTest)
include(${CMAKE_CURRENT_LIST_DIR}/wine_skips.cmake)

function(tarvsd_test_program target)
  cmake_parse_arguments(arg "" "" "ENVIRONMENT;PROPERTIES;WINE_SKIP" ${ARGN})
  if(CMAKE_CROSSCOMPILING)
    set(filter)
    list(APPEND arg_WINE_SKIP ${TARVSD_WINE_SKIP_${target}})
    if(arg_WINE_SKIP)
      list(JOIN arg_WINE_SKIP ":" skipped)
      set(filter "--gtest_filter=-${skipped}")
    endif()
    # A program the test starts from a folder of its own (a copy of the launcher) finds the
    # DLLs and Qt plugins of bin/ all the same.
    list(APPEND arg_ENVIRONMENT "WINEPATH=${TARVSD_HOST_DRIVE}${CMAKE_RUNTIME_OUTPUT_DIRECTORY}"
         "QT_PLUGIN_PATH=${TARVSD_HOST_DRIVE}${CMAKE_RUNTIME_OUTPUT_DIRECTORY}")
    add_test(NAME ${target}
             COMMAND sh ${PROJECT_SOURCE_DIR}/tests/run_under_wine.sh ${CMAKE_CROSSCOMPILING_EMULATOR}
                     $<TARGET_FILE:${target}> ${filter})
    set_tests_properties(${target} PROPERTIES ENVIRONMENT "${arg_ENVIRONMENT}" ${arg_PROPERTIES})
  else()
    # An empty ENVIRONMENT vanishes from the list and takes the next property's name as its
    # value (FIXTURES_REQUIRED once went that way): it is named only when it has a value.
    if(arg_ENVIRONMENT)
      gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "${arg_ENVIRONMENT}" ${arg_PROPERTIES})
    else()
      gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES ${arg_PROPERTIES})
    endif()
  endif()
endfunction()
