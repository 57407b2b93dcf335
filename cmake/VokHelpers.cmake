# Small helpers shared by the directories' CMakeLists.

# The core is written without exceptions; the flag keeps it that way.
function(vok_core_library name)
  add_library(${name} STATIC ${ARGN})
  target_compile_options(${name} PRIVATE -fno-exceptions)
endfunction()

# vok_add_gtest(<name> SOURCES <files...> LIBS <libs...> [LABELS <labels...>])
function(vok_add_gtest name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  find_package(GTest REQUIRED)
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_test(NAME ${name} COMMAND ${name})
  set(labels unit ${T_LABELS})
  set_tests_properties(${name} PROPERTIES LABELS "${labels}" TIMEOUT 300
    ENVIRONMENT "VOK_SOURCE_DIR=${CMAKE_SOURCE_DIR};VOK_BIN_DIR=${CMAKE_BINARY_DIR}/bin")
endfunction()

# vok_add_fuzz(<name> SOURCES <files...> LIBS <libs...> [SMOKE_RUNS <n>])
# Builds <name>_fuzz, whose seeds are the corpus/ folder beside its sources (it must exist and
# hold at least one input). With VOK_FUZZ (clang) the target is a libFuzzer binary; otherwise it
# is linked with the standalone driver and registered as <name>_fuzz_smoke, a short run over the
# seeds and inputs mutated from them.
function(vok_add_fuzz name)
  cmake_parse_arguments(F "" "SMOKE_RUNS" "SOURCES;LIBS" ${ARGN})
  if(NOT F_SMOKE_RUNS)
    set(F_SMOKE_RUNS 2000)
  endif()
  set(target ${name}_fuzz)
  set(corpus ${CMAKE_CURRENT_SOURCE_DIR}/corpus)
  file(GLOB seeds ${corpus}/*)
  if(NOT seeds)
    message(FATAL_ERROR "fuzz target ${name}: no seeds in ${corpus}")
  endif()
  if(VOK_FUZZ)
    add_executable(${target} ${F_SOURCES})
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer)
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  else()
    add_executable(${target} ${F_SOURCES} ${CMAKE_SOURCE_DIR}/fuzz/StandaloneDriver.cpp)
  endif()
  target_link_libraries(${target} PRIVATE ${F_LIBS})
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz-bin)
  if(NOT VOK_FUZZ)
    add_test(NAME ${target}_smoke COMMAND ${target} --runs=${F_SMOKE_RUNS} ${corpus})
    # The driver names how many seeds it read: a run that read none has not tested the seeds.
    set_tests_properties(${target}_smoke PROPERTIES LABELS "fuzz" TIMEOUT 300
      PASS_REGULAR_EXPRESSION "[1-9][0-9]* corpus inputs")
  endif()
endfunction()

# Adds every immediate subdirectory of the current one that has a CMakeLists.txt.
function(vok_add_subdirectories)
  file(GLOB children RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()
