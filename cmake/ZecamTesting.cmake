# zecam_add_test(NAME LABELS l1 [l2...] SOURCES s1... LIBS lib... [UMOCKDEV] [TIMEOUT secs] [SHARDS n]
#                [ENVIRONMENT VAR=value...])
# One GoogleTest executable registered as one CTest test (or SHARDS of them, each with ENVIRONMENT). UMOCKDEV runs it under umockdev-wrapper,
# which simulated USB and HID devices need. Every test program has the shared main of tests/testmain.cpp:
# a skip must give its reason, and under CI (CI=true) any skip fails.
find_package(GTest REQUIRED)
find_program(UMOCKDEV_WRAPPER umockdev-wrapper)

# How much longer the waits for frames of simulated cameras may take under a sanitizer (ZECAM_WAIT_SCALE):
# a bound for a camera that never answers, not a speed. ThreadSanitizer runs the simulators and the
# pipeline the slowest (20-megapixel frames take seconds each). The tests multiply it with the host's
# slowness when each wait starts (tests/sdk/support/waitscale.h).
set(ZECAM_SANITIZER_WAIT_SCALE 1)
if(ZECAM_TSAN)
  set(ZECAM_SANITIZER_WAIT_SCALE 20)
elseif(ZECAM_ASAN)
  set(ZECAM_SANITIZER_WAIT_SCALE 6)
endif()
# The first frame of a camera opened by a launched program (ZECAM_FIRST_FRAME_MS): 5 s a scale, which the
# program stretches by the host's slowness when it waits.
math(EXPR ZECAM_SANITIZER_FIRST_FRAME_MS "5000 * ${ZECAM_SANITIZER_WAIT_SCALE}")
# Every test's time-out is this many times longer under a sanitizer.
set(ZECAM_TIMEOUT_FACTOR 1)
if(ZECAM_TSAN OR ZECAM_ASAN)
  set(ZECAM_TIMEOUT_FACTOR 4)
endif()

# zecam_test_timeout(VAR SECONDS): VAR is set to a test's time-out of SECONDS, stretched under a sanitizer.
function(zecam_test_timeout VAR SECONDS)
  math(EXPR scaled "${SECONDS} * ${ZECAM_TIMEOUT_FACTOR}")
  set(${VAR} ${scaled} PARENT_SCOPE)
endfunction()

# The time-out of a test run through zecam_test_runner follows the host's slowness while it runs: SECONDS
# on a host of slowness up to 4 (ZECAM_TIMEOUT_BASE_SLOWNESS), in proportion beyond, up to the slowness
# cap of 40 (tests/sdk/support/waitscale.h). The runner also runs the test in a session of its own (see
# tests/testrunner.cpp). CTest's own time-out stays as the last guard, beyond the runner's longest.
add_executable(zecam_test_runner ${PROJECT_SOURCE_DIR}/tests/testrunner.cpp)
target_include_directories(zecam_test_runner PRIVATE ${PROJECT_SOURCE_DIR}/tests)
set(ZECAM_TIMEOUT_STRETCH_MAX 10) # the slowness cap over the base slowness

# zecam_add_timed_test(NAME TIMEOUT secs COMMAND command [args...]): a CTest test running COMMAND under
# zecam_test_runner with a time-out of secs (stretched under a sanitizer), then by the host's slowness.
# Every test of the tree is registered through it (a target's program as $<TARGET_FILE:target>), but the
# runner's own tests in tests/CMakeLists.txt, which run the runner as their command under CTest's time-out.
function(zecam_add_timed_test NAME)
  cmake_parse_arguments(T "" "TIMEOUT" "COMMAND" ${ARGN})
  zecam_test_timeout(seconds ${T_TIMEOUT})
  add_test(NAME ${NAME} COMMAND zecam_test_runner ${seconds} ${T_COMMAND})
  math(EXPR guard "${seconds} * ${ZECAM_TIMEOUT_STRETCH_MAX} + 60")
  set_tests_properties(${NAME} PROPERTIES TIMEOUT ${guard})
endfunction()

add_library(zecam_test_main STATIC ${PROJECT_SOURCE_DIR}/tests/testmain.cpp)
target_link_libraries(zecam_test_main PUBLIC GTest::gmock GTest::gtest)

# Seconds the long tests took in one run of the suite on two cores of a busy machine (name pattern,
# seconds; the first match counts). ctest starts the costliest tests first; without this a fresh build
# folder, which has no timings of its own yet, would start them in the order they are declared and could
# end the run with a contract part or a benchmark running alone.
set(ZECAM_TEST_COSTS
    "^test_sdk_contract_part" 300
    "^test_ext_pictal_part" 100
    "^test_app_mainwindow_part" 10
    "^bench_(pipeline|demosaic|frame)$" 55
    "^test_sdk_(device_part[0-9]+|accessories)$" 50
    "^test_sdk_soak" 45
    "^test_app_.*_e2e(_part[0-9]+)?$" 35
    "^(test_ext_zenam_part[0-9]+|bench_geng)$" 30
    "^test_sdk_contract_" 15)

# The environment every test needs under the sanitizers; umockdev says whether it runs on the simulated bus.
function(zecam_test_environment NAME umockdev)
  set(costs ${ZECAM_TEST_COSTS})
  while(costs)
    list(POP_FRONT costs pattern seconds)
    if(NAME MATCHES "${pattern}")
      set_property(TEST ${NAME} PROPERTY COST ${seconds})
      break()
    endif()
  endwhile()
  # The project's sources, for the tests that read them (translation files, fixtures): named here, not
  # compiled into the programs, so that their objects do not depend on the clone's path.
  set_property(TEST ${NAME} APPEND PROPERTY ENVIRONMENT "ZECAM_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  # Network discovery started by any test (Lumora's main window enables it) broadcasts on loopback only.
  set_property(TEST ${NAME} APPEND PROPERTY ENVIRONMENT "ZECAM_GIGE_BROADCAST=127.255.255.255")
  # libzenam's WS-Discovery probe likewise, and its camera list is the test's own (none by default).
  set_property(TEST ${NAME} APPEND PROPERTY ENVIRONMENT "ZENAM_DISCOVERY_ADDRESS=127.0.0.1:3702"
               "ZENAM_CONFIG=${CMAKE_BINARY_DIR}/no-zenam-cameras.ini")
  if(ZECAM_ASAN)
    # umockdev's preload library comes before the sanitizer runtime in the load order (directly, or in
    # the programs a test starts under the simulator). The leak checker leaves alone only what the
    # uninstrumented system libraries keep (see the suppressions file).
    set_property(TEST ${NAME} APPEND PROPERTY ENVIRONMENT "ASAN_OPTIONS=verify_asan_link_order=0"
                 "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp"
                 "UBSAN_OPTIONS=print_stacktrace=1")
  endif()
  if(ZECAM_TSAN)
    # The simulator's testbed libraries and Qt are not instrumented (see the suppressions file).
    set_property(TEST ${NAME} APPEND PROPERTY ENVIRONMENT
                 "TSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/tsan.supp")
  endif()
endfunction()

function(zecam_add_test NAME)
  cmake_parse_arguments(T "UMOCKDEV" "TIMEOUT;SHARDS" "LABELS;SOURCES;LIBS;ENVIRONMENT" ${ARGN})
  add_executable(${NAME} ${T_SOURCES})
  target_link_libraries(${NAME} PRIVATE ${T_LIBS} zecam_test_main Threads::Threads)
  # Tests include their shared helpers by their path below the repository root ("tests/sdk/support/...").
  target_include_directories(${NAME} PRIVATE ${PROJECT_SOURCE_DIR})
  if(ZECAM_QUICK_BUILD)
    target_compile_options(${NAME} PRIVATE -O1)
  endif()
  # Qt's test library puts the build folder into the compile flags of every program that links it
  # (QT_TESTCASE_BUILDDIR, read only by QFINDTESTDATA and QTEST_MAIN, which these programs do not use):
  # left out, so that a clone at another path compiles them from the same compiler cache entries.
  if(TARGET Qt5::Test AND "Qt5::Test" IN_LIST T_LIBS)
    get_target_property(qt_test_defs Qt5::Test INTERFACE_COMPILE_DEFINITIONS)
    if(qt_test_defs)
      list(FILTER qt_test_defs EXCLUDE REGEX "^QT_TESTCASE_BUILDDIR=")
      set_property(TARGET Qt5::Test PROPERTY INTERFACE_COMPILE_DEFINITIONS "${qt_test_defs}")
    endif()
  endif()
  if(T_UMOCKDEV AND NOT UMOCKDEV_WRAPPER)
    message(FATAL_ERROR "umockdev-wrapper is needed for ${NAME}")
  endif()
  # The time-out is a hang guard: a program (or a part of one) is split so that it takes at most half of
  # it on a host of slowness 4 (a load of 4 a CPU: the CI's two cores running four tests and a build);
  # on a slower host the time-out stretches with the slowness as the program's run does.
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  # A long program runs as SHARDS CTest tests (NAME_part0, ...), each taking every SHARDS-th of its
  # tests through GoogleTest's sharding, so that they run side by side.
  set(names ${NAME})
  if(T_SHARDS GREATER 1)
    set(names "")
    math(EXPR last "${T_SHARDS} - 1")
    foreach(k RANGE ${last})
      list(APPEND names ${NAME}_part${k})
    endforeach()
  endif()
  set(k 0)
  foreach(test ${names})
    if(T_UMOCKDEV)
      zecam_add_timed_test(${test} TIMEOUT ${T_TIMEOUT} COMMAND ${UMOCKDEV_WRAPPER} $<TARGET_FILE:${NAME}>)
    else()
      zecam_add_timed_test(${test} TIMEOUT ${T_TIMEOUT} COMMAND $<TARGET_FILE:${NAME}>)
    endif()
    zecam_test_environment(${test} ${T_UMOCKDEV})
    if(T_ENVIRONMENT)
      set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT ${T_ENVIRONMENT})
    endif()
    if(T_SHARDS GREATER 1)
      set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT "GTEST_TOTAL_SHARDS=${T_SHARDS}"
                                                           "GTEST_SHARD_INDEX=${k}")
      math(EXPR k "${k} + 1")
    endif()
    set_tests_properties(${test} PROPERTIES LABELS "${T_LABELS}")
  endforeach()
  set_property(TARGET ${NAME} PROPERTY ZECAM_TESTS ${names})
endfunction()

# zecam_test_paths(NAME VAR path [VAR path...]): the program NAME of zecam_add_test (called in the same
# folder) finds each path (a program of the build, a folder of the sources; generator expressions allowed)
# in the environment variable VAR, which every CTest test of it gets; the macro VAR in its sources stands
# for testsupport::TestPath("VAR") (tests/sdk/support/testpaths.h, included by the compiler). Compiled in,
# the absolute paths would tie the objects to the checkout's path: a clone at another path would miss the
# compiler cache.
function(zecam_test_paths NAME)
  get_target_property(tests ${NAME} ZECAM_TESTS)
  set(pairs ${ARGN})
  while(pairs)
    list(POP_FRONT pairs var path)
    target_compile_definitions(${NAME} PRIVATE "${var}=testsupport::TestPath(\"${var}\")")
    foreach(test ${tests})
      set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT "${var}=${path}")
    endforeach()
  endwhile()
  # Found through the include path of the repository root that every test program has.
  target_compile_options(${NAME} PRIVATE -include tests/sdk/support/testpaths.h)
endfunction()

# Every folder under tests/<area>/ is one test executable. A folder with its own CMakeLists.txt
# describes itself; otherwise all its .cpp files form test_<area>_<folder>, linked with LIBS.
function(zecam_add_test_folders AREA)
  cmake_parse_arguments(T "" "" "LIBS" ${ARGN})
  file(GLOB dirs LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${AREA}/*)
  foreach(dir ${dirs})
    if(NOT IS_DIRECTORY ${dir})
      continue()
    endif()
    get_filename_component(leaf ${dir} NAME)
    if(EXISTS ${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    else()
      file(GLOB srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
      if(srcs)
        zecam_add_test(test_${AREA}_${leaf} LABELS ${AREA} SOURCES ${srcs} LIBS ${T_LIBS})
      endif()
    endif()
  endforeach()
endfunction()
