# Helpers shared by every folder's CMakeLists.

# palvorin_library(NAME [ROOMS dirs...] [DEPS targets...] [PRIVATE_DEPS targets...])
# Builds every *.cpp of the calling folder (and of the sub-folders named in ROOMS) into a
# static library NAME. Headers are included from the repository root:
# #include "foundation/core/UniString.h".
function(palvorin_library name)
  cmake_parse_arguments(PL "" "" "ROOMS;DEPS;PRIVATE_DEPS" ${ARGN})
  set(_dirs ${CMAKE_CURRENT_SOURCE_DIR})
  foreach(_room ${PL_ROOMS})
    list(APPEND _dirs ${CMAKE_CURRENT_SOURCE_DIR}/${_room})
  endforeach()
  set(_srcs)
  set(_hdrs)
  foreach(_d ${_dirs})
    file(GLOB _s CONFIGURE_DEPENDS ${_d}/*.cpp)
    file(GLOB _h CONFIGURE_DEPENDS ${_d}/*.h)
    list(APPEND _srcs ${_s})
    list(APPEND _hdrs ${_h})
  endforeach()
  # An empty placeholder keeps a library without sources yet a valid static library.
  set(_stub ${CMAKE_CURRENT_BINARY_DIR}/${name}_library.cpp)
  if(NOT EXISTS ${_stub})
    file(WRITE ${_stub} "// Generated: keeps the ${name} library non-empty.\n")
  endif()
  add_library(${name} STATIC ${_srcs} ${_hdrs} ${_stub})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
  target_link_libraries(${name} PUBLIC ${PL_DEPS} PRIVATE ${PL_PRIVATE_DEPS})
endfunction()

# Private folders of the tests. CTest starts every test with HOME and the XDG folders pointing
# at PALVORIN_TEST_HOME, a stand-in for the user's real home: the fixture palvorin_test_home
# (tests/support/home) fills it with a broken lc.cfg and a foreign Palvorin folder before the
# run and fails the run when anything in it was changed, added or removed after it. The test
# programs' shared main (tests/support/main, library palvorin_test_main) moves each test process
# on to a fresh private home of its own at once, so that no test sees another one's files. Both
# are named as a German holder's home is, with umlauts and a space, so that every path a test
# takes goes beyond ASCII.
set(PALVORIN_TEST_HOME "${PROJECT_BINARY_DIR}/test-home/Jürgen Größmann")

# palvorin_test_home_environment(VAR): the environment list that points a test at the stand-in.
function(palvorin_test_home_environment var)
  set(_h ${PALVORIN_TEST_HOME})
  set(${var} "HOME=${_h};XDG_CONFIG_HOME=${_h}/.config;XDG_DATA_HOME=${_h}/.local/share;XDG_CACHE_HOME=${_h}/.cache;XDG_STATE_HOME=${_h}/.local/state;XDG_RUNTIME_DIR=${_h}/.runtime" PARENT_SCOPE)
endfunction()

# palvorin_discover_tests(TARGET gtest_discover_tests arguments... [ENVIRONMENT vars...]
# [FIXTURES names...] [PROPERTIES properties...]): gtest_discover_tests, with the stand-in home in
# every case's environment (and the variables given) and the fixture palvorin_test_home (and the
# fixtures given) required. ENVIRONMENT, FIXTURES and PROPERTIES come after the other arguments;
# the PROPERTIES must not hold ENVIRONMENT or FIXTURES_REQUIRED (GoogleTest's discovery would
# split a list of them).
function(palvorin_discover_tests target)
  cmake_parse_arguments(PD "" "" "ENVIRONMENT;FIXTURES;PROPERTIES" ${ARGN})
  gtest_discover_tests(${target} ${PD_UNPARSED_ARGUMENTS} PROPERTIES ${PD_PROPERTIES})
  palvorin_test_home_environment(_env)
  list(APPEND _env ${PD_ENVIRONMENT})
  set(_fixtures palvorin_test_home ${PD_FIXTURES})
  # Run by CTest after the discovered cases are defined (the include files run in order).
  set(_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_test_home.cmake)
  file(WRITE ${_file}
    "if(${target}_TESTS)
"
    "  set_tests_properties(\${${target}_TESTS} PROPERTIES ENVIRONMENT [==[${_env}]==]
"
    "    FIXTURES_REQUIRED [==[${_fixtures}]==])
"
    "endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${_file})
endfunction()

# palvorin_shuffled_test(TARGET [PROPERTIES properties...]): one more CTest entry,
# TARGET_shuffled (label "shuffled" beside the properties' labels), that runs every case of the
# GoogleTest program TARGET in one process in shuffled order, twice over (tests/support/run-shuffled:
# the seed is PALVORIN_SHUFFLE_SEED, or one from the clock, and is printed). Its cost starts it
# early, as it runs the whole program alone. The calling folder must call
# palvorin_test_home_directory() (the entry gets the stand-in home like every other test).
function(palvorin_shuffled_test target)
  cmake_parse_arguments(PS "" "" "PROPERTIES;LABELS" ${ARGN})
  add_test(NAME ${target}_shuffled
    COMMAND ${PROJECT_SOURCE_DIR}/tests/support/run-shuffled $<TARGET_FILE:${target}>)
  set_tests_properties(${target}_shuffled PROPERTIES LABELS "${PS_LABELS};shuffled" COST 1000 TIMEOUT 1800
    ${PS_PROPERTIES})
endfunction()

# palvorin_test_home_directory(): every test that add_test registers in the calling folder (at
# any place of its CMakeLists.txt) gets the stand-in home in its environment and requires the
# fixture palvorin_test_home. Every folder with add_test calls it; tests/CMakeLists.txt fails
# the configuration for a folder that does not.
function(_palvorin_apply_test_home)
  get_directory_property(_tests TESTS)
  list(REMOVE_ITEM _tests palvorin_test_home_plant palvorin_test_home_check)
  if(NOT _tests)
    return()
  endif()
  palvorin_test_home_environment(_env)
  set_property(TEST ${_tests} APPEND PROPERTY ENVIRONMENT ${_env})
  set_property(TEST ${_tests} APPEND PROPERTY FIXTURES_REQUIRED palvorin_test_home)
endfunction()
function(palvorin_test_home_directory)
  get_directory_property(_done PALVORIN_TEST_HOME_DIRECTORY)
  if(_done)
    return()
  endif()
  set_directory_properties(PROPERTIES PALVORIN_TEST_HOME_DIRECTORY TRUE)
  cmake_language(DEFER CALL _palvorin_apply_test_home)
endfunction()

# palvorin_test_pch_options(TARGET): the options of a target that builds or uses the test
# programs' precompiled header. A precompiled header serves only compiles with the same code
# model: the test programs that use Qt get -fPIC from Qt's targets, so all of them compile with
# it (their executables are linked as before). ccache caches a GCC compile with a precompiled
# header only when the preprocessed text names it (-fpch-preprocess; the sloppiness it needs is
# set where the top CMakeLists.txt picks ccache); without ccache that option changes nothing.
function(palvorin_test_pch_options target)
  target_compile_options(${target} PRIVATE -fPIC)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -fpch-preprocess)
  endif()
endfunction()

# palvorin_test_use_pch(TARGET): TARGET, a GoogleTest program, compiles with the test programs'
# shared precompiled header (tests/CMakeLists.txt) when PALVORIN_TEST_PCH is on.
function(palvorin_test_use_pch target)
  if(TARGET palvorin_test_pch)
    target_precompile_headers(${target} REUSE_FROM palvorin_test_pch)
    palvorin_test_pch_options(${target})
  endif()
endfunction()

# palvorin_tests(LABEL label DEPS targets... [COST n])
# Every *_test.cpp of the calling folder becomes one test executable
# <label>_<stem>, whose GoogleTest cases are registered with CTest under LABEL. The cases are
# listed right after the link, so that the listing runs in parallel with the rest of the build
# instead of one program after the other when CTest starts. COST: folders with long sweeps give
# their cases a cost, so that a parallel CTest run without earlier timings starts them first
# and does not end on one of them alone. Each case runs in a private home of its own (see
# above).
function(palvorin_tests)
  cmake_parse_arguments(PT "" "LABEL;COST" "DEPS" ${ARGN})
  set(_cost 0)
  if(PT_COST)
    set(_cost ${PT_COST})
  endif()
  file(GLOB _tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  file(GLOB _support CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/support/*.cpp)
  palvorin_test_home_directory()
  # The folder's support sources are compiled once, into an object library whose objects every
  # test program of the folder links (all of them, as if they were its own sources).
  set(_support_objects)
  if(_support)
    file(RELATIVE_PATH _rel ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
    string(MAKE_C_IDENTIFIER "${_rel}" _rel)
    set(_support_objects palvorin_test_objects_${_rel})
    add_library(${_support_objects} OBJECT ${_support})
    target_include_directories(${_support_objects} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${_support_objects} PRIVATE ${PT_DEPS} GTest::gtest Threads::Threads)
  endif()
  foreach(_t ${_tests})
    get_filename_component(_stem ${_t} NAME_WE)
    set(_exe ${PT_LABEL}_${_stem})
    add_executable(${_exe} ${_t})
    target_include_directories(${_exe} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${_exe} PRIVATE ${_support_objects} ${PT_DEPS} GTest::gtest palvorin_test_main
      Threads::Threads)
    palvorin_test_use_pch(${_exe})
    palvorin_discover_tests(${_exe}
      DISCOVERY_MODE POST_BUILD
      NO_PRETTY_VALUES
      DISCOVERY_TIMEOUT 60
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
      PROPERTIES LABELS ${PT_LABEL} COST ${_cost})
    palvorin_shuffled_test(${_exe} LABELS ${PT_LABEL} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  endforeach()
endfunction()

# palvorin_fuzz_target(NAME LABEL label SOURCES files... LIBRARIES targets... [INCLUDES dirs...]
#                      [INSTRUMENT targets...] [SEEDS folders...] [TIMEOUT seconds] [RUN options...])
# A libFuzzer target over its in-tree seeds tests/fuzz/NAME/corpus. In every build (gcc
# included) NAME_fuzz_replay runs the target once for every seed, there and in SEEDS, as the
# CTest test of the same name (LABEL; TIMEOUT when given). With clang and PALVORIN_FUZZ=ON the
# libFuzzer binary NAME_fuzz is built too, the INSTRUMENT libraries get the fuzzer's coverage,
# and with RUN the CTest test NAME_fuzz_run fuzzes from the seeds with those libFuzzer options
# for a bounded time; new inputs go to the build folder only.
function(palvorin_fuzz_target name)
  cmake_parse_arguments(PF "" "LABEL;TIMEOUT" "SOURCES;LIBRARIES;INCLUDES;INSTRUMENT;SEEDS;RUN" ${ARGN})
  set(_seeds ${PROJECT_SOURCE_DIR}/tests/fuzz/${name}/corpus ${PF_SEEDS})
  set(_replay ${name}_fuzz_replay)
  add_executable(${_replay} ${PF_SOURCES})
  target_include_directories(${_replay} PRIVATE ${PF_INCLUDES})
  target_link_libraries(${_replay} PRIVATE ${PF_LIBRARIES} palvorin_test_support_fuzz)
  add_test(NAME ${_replay} COMMAND ${_replay} ${_seeds})
  set_tests_properties(${_replay} PROPERTIES LABELS ${PF_LABEL})
  if(PF_TIMEOUT)
    set_tests_properties(${_replay} PROPERTIES TIMEOUT ${PF_TIMEOUT})
  endif()
  if(NOT (PALVORIN_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang"))
    return()
  endif()
  foreach(_library ${PF_INSTRUMENT})
    target_compile_options(${_library} PRIVATE -fsanitize=fuzzer-no-link)
  endforeach()
  set(_fuzz ${name}_fuzz)
  add_executable(${_fuzz} ${PF_SOURCES})
  target_include_directories(${_fuzz} PRIVATE ${PF_INCLUDES})
  target_compile_options(${_fuzz} PRIVATE -fsanitize=fuzzer)
  target_link_options(${_fuzz} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${_fuzz} PRIVATE ${PF_LIBRARIES})
  if(PF_RUN)
    set(_work ${CMAKE_CURRENT_BINARY_DIR}/${name}_corpus)
    file(MAKE_DIRECTORY ${_work})
    add_test(NAME ${_fuzz}_run COMMAND ${_fuzz} ${PF_RUN} ${_work} ${_seeds})
    set_tests_properties(${_fuzz}_run PROPERTIES LABELS ${PF_LABEL} TIMEOUT 300)
  endif()
endfunction()

# palvorin_embed_resources(TARGET RESOURCES type id file [type id file ...])
# Compiles each file into a static library <TARGET>_resources whose objects register the
# bytes as resource (type, id) at start-up, and links it whole into TARGET and everything
# that links TARGET (so the registrations are never dropped by the linker). A file may be
# generated by the build: give its full path and make sure a rule produces it.
function(palvorin_embed_resources target)
  cmake_parse_arguments(PE "" "" "RESOURCES" ${ARGN})
  set(_gen_srcs)
  list(LENGTH PE_RESOURCES _n)
  math(EXPR _last "${_n} - 1")
  foreach(_i RANGE 0 ${_last} 3)
    math(EXPR _j "${_i} + 1")
    math(EXPR _k "${_i} + 2")
    list(GET PE_RESOURCES ${_i} _type)
    list(GET PE_RESOURCES ${_j} _id)
    list(GET PE_RESOURCES ${_k} _file)
    if(NOT IS_ABSOLUTE ${_file})
      set(_file ${CMAKE_CURRENT_SOURCE_DIR}/${_file})
    endif()
    string(MAKE_C_IDENTIFIER "res_${target}_${_type}_${_id}" _sym)
    set(_out ${CMAKE_CURRENT_BINARY_DIR}/${_sym}.cpp)
    add_custom_command(OUTPUT ${_out}
      COMMAND ${CMAKE_COMMAND} -DINPUT=${_file} -DOUTPUT=${_out} -DTYPE=${_type} -DID=${_id} -DSYMBOL=${_sym}
              -P ${PROJECT_SOURCE_DIR}/cmake/EmbedResource.cmake
      DEPENDS ${_file} ${PROJECT_SOURCE_DIR}/cmake/EmbedResource.cmake
      COMMENT "Embedding resource ${_type} ${_id}"
      VERBATIM)
    list(APPEND _gen_srcs ${_out})
  endforeach()
  add_library(${target}_resources STATIC ${_gen_srcs})
  # One compile for all of them: each generated source costs far more in compiler start-up and
  # the resource table's header than in its bytes (their names are unique per resource).
  set_target_properties(${target}_resources PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
  target_link_libraries(${target}_resources PRIVATE platform)
  target_link_libraries(${target} PUBLIC "$<LINK_LIBRARY:WHOLE_ARCHIVE,${target}_resources>")
endfunction()

# palvorin_bench(NAME name SOURCES files... DEPS targets... [PCSCD] DESCRIPTION text)
# Builds the benchmark executable bench_<name> into <build>/bench/ and lists it in
# <build>/bench/benchmarks.txt (name, description, and "pcscd" for PCSCD), which scripts/bench
# shows. Benchmarks are built in every build, so that CI compiles them, and are never
# registered with CTest; run them optimised with scripts/bench <name>. PCSCD: the benchmark
# needs the pcscd test fixture (a private pcscd with vpcd and palvorin-vicc's card), which
# scripts/bench starts around it under the machine-wide pcscd lock, with PALVORIN_PCSCD_STATE
# naming the fixture's state directory.
function(palvorin_bench)
  cmake_parse_arguments(PB "PCSCD" "NAME;DESCRIPTION" "SOURCES;DEPS" ${ARGN})
  set(_exe bench_${PB_NAME})
  add_executable(${_exe} ${PB_SOURCES})
  target_include_directories(${_exe} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/bench)
  target_link_libraries(${_exe} PRIVATE ${PB_DEPS} Threads::Threads)
  set_target_properties(${_exe} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bench)
  set(_needs "")
  if(PB_PCSCD)
    set(_needs "pcscd")
  endif()
  set_property(GLOBAL APPEND PROPERTY PALVORIN_BENCHMARKS "${PB_NAME}\t${PB_DESCRIPTION}\t${_needs}")
endfunction()
