# What the shared main of every test program (tests/testmain.cpp) makes of a run: a run of no test
# (a filter that matches none) fails, and so does a skip without a reason, or any skip under CI; a test
# that passes, or a skip that gives its reason outside CI, passes. Runs PROBE (probe.cpp) once a case.
# Usage: cmake -DPROBE=<probe program> -P check.cmake
if(NOT PROBE)
  message(FATAL_ERROR "PROBE names the probe program")
endif()

# filter|CI value ("-" for none)|expected outcome (pass or fail)|text the output must hold ("-" for none)
set(cases
    "NoSuchTest.*|-|fail|no test ran"
    "Probe.Passes|-|pass|-"
    "Probe.SkipsWithAReason|-|pass|-"
    "Probe.SkipsWithoutAReason|-|fail|skipped without a reason"
    "Probe.SkipsWithAReason|true|fail|skipped under CI"
    "Probe.Passes|true|pass|-")
set(failures 0)
foreach(line ${cases})
  string(REPLACE "|" ";" fields "${line}")
  list(GET fields 0 filter)
  list(GET fields 1 ci)
  list(GET fields 2 expected)
  list(GET fields 3 text)
  # The probe runs whole: no shard or filter of the caller's environment applies to it.
  set(env --unset=GTEST_TOTAL_SHARDS --unset=GTEST_SHARD_INDEX --unset=GTEST_FILTER)
  if(ci STREQUAL "-")
    list(APPEND env --unset=CI)
  else()
    list(APPEND env CI=${ci})
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E env ${env} ${PROBE} --gtest_filter=${filter}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(outcome fail)
  if(rc STREQUAL "0")
    set(outcome pass)
  endif()
  if(NOT outcome STREQUAL expected)
    message(SEND_ERROR "filter ${filter}, CI ${ci}: the run ended ${outcome} (exit ${rc}), not ${expected}\n${out}${err}")
    math(EXPR failures "${failures} + 1")
  elseif(NOT text STREQUAL "-")
    string(FIND "${out}${err}" "${text}" at)
    if(at EQUAL -1)
      message(SEND_ERROR "filter ${filter}, CI ${ci}: the output does not say \"${text}\"\n${out}${err}")
      math(EXPR failures "${failures} + 1")
    endif()
  endif()
endforeach()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} case(s) failed")
endif()
