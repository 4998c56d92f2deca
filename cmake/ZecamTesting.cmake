# zecam_add_test(NAME LABELS l1 [l2...] SOURCES s1... LIBS lib... [UMOCKDEV] [TIMEOUT secs])
# One GoogleTest executable registered as one CTest test. UMOCKDEV runs it under umockdev-wrapper,
# which simulated USB and HID devices need. Every test program has the shared main of tests/testmain.cpp:
# a skip must give its reason, and under CI (CI=true) any skip fails.
find_package(GTest REQUIRED)
find_program(UMOCKDEV_WRAPPER umockdev-wrapper)

add_library(zecam_test_main STATIC ${PROJECT_SOURCE_DIR}/tests/testmain.cpp)
target_link_libraries(zecam_test_main PUBLIC GTest::gmock GTest::gtest)

# The environment every test needs under the sanitizers; umockdev says whether it runs on the simulated bus.
function(zecam_test_environment NAME umockdev)
  # Network discovery started by any test (Lumora's main window enables it) broadcasts on loopback only.
  set_property(TEST ${NAME} APPEND PROPERTY ENVIRONMENT "ZECAM_GIGE_BROADCAST=127.255.255.255")
  if(ZECAM_ASAN)
    # umockdev's preload library comes before the sanitizer runtime in the load order (directly, or in
    # the programs a test starts under the simulator).
    set_property(TEST ${NAME} APPEND PROPERTY ENVIRONMENT "ASAN_OPTIONS=verify_asan_link_order=0")
  endif()
  if(ZECAM_TSAN)
    # The simulator's testbed libraries and Qt are not instrumented (see the suppressions file).
    set_property(TEST ${NAME} APPEND PROPERTY ENVIRONMENT
                 "TSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/tsan.supp")
  endif()
endfunction()

function(zecam_add_test NAME)
  cmake_parse_arguments(T "UMOCKDEV" "TIMEOUT" "LABELS;SOURCES;LIBS" ${ARGN})
  add_executable(${NAME} ${T_SOURCES})
  target_link_libraries(${NAME} PRIVATE ${T_LIBS} zecam_test_main Threads::Threads)
  if(T_UMOCKDEV)
    if(NOT UMOCKDEV_WRAPPER)
      message(FATAL_ERROR "umockdev-wrapper is needed for ${NAME}")
    endif()
    add_test(NAME ${NAME} COMMAND ${UMOCKDEV_WRAPPER} $<TARGET_FILE:${NAME}>)
  else()
    add_test(NAME ${NAME} COMMAND ${NAME})
  endif()
  zecam_test_environment(${NAME} ${T_UMOCKDEV})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  if(ZECAM_TSAN OR ZECAM_ASAN)
    # Sanitized builds run the large reference comparisons several times slower.
    math(EXPR T_TIMEOUT "${T_TIMEOUT} * 4")
  endif()
  set_tests_properties(${NAME} PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT})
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
