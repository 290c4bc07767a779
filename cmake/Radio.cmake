# Build rules shared by every folder.

# Warnings for project code (not for lwIP or other dependencies).
set(RADIO_WARNINGS -Wall -Wextra -Wshadow -Wno-unused-parameter -Wno-missing-field-initializers)
# Further warnings for firmware code only: implicit narrowing and sign changes (the board is 32
# bits, the host 64), casts that drop const, undefined macros in #if, and classes with virtual
# operations but no virtual destructor.
set(RADIO_FIRMWARE_WARNINGS -Wconversion -Wsign-conversion -Wcast-qual -Wundef -Wnon-virtual-dtor)
if(RADIO_WERROR)
  list(APPEND RADIO_WARNINGS -Werror)
endif()

# Frame pointers stay, so that the crash recorder can walk a back trace. Full debug information,
# compressed (gdb and addr2line read it as it is), but line tables only under the sanitizers: the
# thousand test programs of a build tree would otherwise fill a small disk.
add_compile_options(-fno-omit-frame-pointer)
if(NOT RADIO_SANITIZE)
  add_compile_options(-g -gz)
  add_link_options(-gz)
endif()
# Symbols are bound when a program loads: the supervisor forks a child for every boot, and a
# lazily bound call would be resolved again in each of them.
add_link_options(-Wl,-z,now)

if(RADIO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -gz)
  add_link_options(-fsanitize=address,undefined -gz)
endif()
if(RADIO_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# radio_library(NAME SOURCES... [DEPS libs...]): a static library of the stand-ins, tools or tests.
function(radio_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${RADIO_WARNINGS}>)
  if(ARG_DEPS)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  endif()
endfunction()

# firmware_library(NAME SOURCES...): one firmware folder's static library, built without
# exceptions and RTTI with the firmware's warnings. Folder libraries do not link one another: the
# include order of docs/design.md keeps their calls downward, and the `firmware` target
# (radio_firmware_target) links them all as one group, since the hooks every layer calls (fatal,
# evlog_record, mem_*) are defined above the layers that call them.
function(firmware_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE
    $<$<COMPILE_LANGUAGE:CXX>:${RADIO_WARNINGS} ${RADIO_FIRMWARE_WARNINGS} -fno-exceptions -fno-rtti>)
  set_property(GLOBAL APPEND PROPERTY RADIO_FIRMWARE_LIBRARIES ${name})
endfunction()

# radio_firmware_target(): the `firmware` target, every firmware folder library as one link
# group, then the stand-ins below the seam and the dependencies. Programs, tests and benchmarks
# link it.
function(radio_firmware_target)
  get_property(libs GLOBAL PROPERTY RADIO_FIRMWARE_LIBRARIES)
  list(JOIN libs "," group)
  add_library(firmware INTERFACE)
  target_link_libraries(firmware INTERFACE "$<LINK_GROUP:RESCAN,${group}>"
                        platform_hw platform_net platform_libc platform_kernel ZLIB::ZLIB
                        nanopb::protobuf-nanopb-static LibXml2::LibXml2)
endfunction()

# Test programs in batches. A sanitizer build's test program is about 70 MB (every program links
# the whole firmware), and a few hundred of them fill a small CI disk. With RADIO_TEST_BATCH set to
# N, test programs are left out of `all`: the Nth group of N programs is the target test_batch_K
# and its tests carry the label batch_K, and build/PRESET/test_batches/K.txt lists its files.
# scripts/test_batches builds one batch, runs its tests and deletes its programs before the next.
set(RADIO_TEST_BATCH 0 CACHE STRING "Test programs per batch (0: every test program is in `all`)")

# radio_test(NAME SOURCES... DEPS libs... [ASAN_OPTIONS options]): one GoogleTest program; every
# test runs as its own process under CTest, so module state starts fresh in each. ASAN_OPTIONS
# adds to the sanitizer's options (handle_segv=0 for tests whose host signals are processor traps).
function(radio_test name)
  cmake_parse_arguments(ARG "" "ASAN_OPTIONS" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${RADIO_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  # A test program keeps its symbols (back traces name functions) but not the debug information
  # of the whole firmware it links: twelve hundred copies of it would need 10 GB. Configure with
  # -DRADIO_TEST_DEBUG_INFO=ON to step through a test in gdb.
  if(NOT RADIO_SANITIZE AND NOT RADIO_TEST_DEBUG_INFO)
    target_link_options(${name} PRIVATE -Wl,--strip-debug)
  endif()
  set(extra "")
  if(ARG_ASAN_OPTIONS)
    list(APPEND extra ENVIRONMENT_MODIFICATION "ASAN_OPTIONS=string_append::${ARG_ASAN_OPTIONS}")
  endif()
  if(RADIO_TEST_BATCH GREATER 0)
    get_property(count GLOBAL PROPERTY RADIO_TEST_COUNT)
    if(NOT count)
      set(count 0)
    endif()
    math(EXPR batch "${count} / ${RADIO_TEST_BATCH}")
    math(EXPR count "${count} + 1")
    set_property(GLOBAL PROPERTY RADIO_TEST_COUNT ${count})
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
    if(NOT TARGET test_batch_${batch})
      add_custom_target(test_batch_${batch})
      set_property(GLOBAL APPEND PROPERTY RADIO_TEST_BATCHES ${batch})
    endif()
    add_dependencies(test_batch_${batch} ${name})
    set_property(GLOBAL APPEND PROPERTY RADIO_TEST_BATCH_${batch} "$<TARGET_FILE:${name}>")
    list(APPEND extra LABELS batch_${batch})
  endif()
  # Listing a sanitizer build's tests on a loaded 2-core machine can take longer than the
  # default 5 s.
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
                       PROPERTIES ENVIRONMENT "TZ=UTC" TIMEOUT 600 ${extra})
endfunction()

# radio_fuzz(NAME SOURCES... DEPS libs... CORPUS dir): a libFuzzer target and two CTest entries
# (NAME without its _fuzz ending names them): fuzz_replay_X runs every input of the corpus once;
# fuzz_run_X fuzzes from the corpus for RADIO_FUZZ_SECONDS, keeping the inputs it finds and any
# crash in the build tree, never in the corpus. The fuzz_all target builds every fuzz target.
# Every target runs behind fuzz/end_save.cpp, which saves the input (and the inputs since the
# start) when the boot ends through the board (a fatal error, a trap, a restart).
set(RADIO_FUZZ_SECONDS 10 CACHE STRING "How long fuzz_run_* tests fuzz each target, in seconds")
function(radio_fuzz name)
  cmake_parse_arguments(ARG "" "CORPUS" "SOURCES;DEPS" ${ARGN})
  string(REGEX REPLACE "_fuzz$" "" short ${name})
  add_executable(${name} ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/fuzz/end_save.cpp)
  target_compile_options(${name} PRIVATE ${RADIO_WARNINGS})
  target_compile_definitions(${name} PRIVATE RADIO_FUZZ_NAME="${short}")
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer -Wl,--wrap=LLVMFuzzerTestOneInput)
  if(NOT TARGET fuzz_all)
    add_custom_target(fuzz_all)
  endif()
  add_dependencies(fuzz_all ${name})
  if(ARG_CORPUS)
    add_test(NAME fuzz_replay_${short} COMMAND ${name} -runs=0 ${ARG_CORPUS})
  endif()
  set(work ${CMAKE_CURRENT_BINARY_DIR}/${short}_fuzz_work)
  file(MAKE_DIRECTORY ${work}/corpus ${work}/crashes)
  add_test(NAME fuzz_run_${short}
           COMMAND ${name} -max_total_time=${RADIO_FUZZ_SECONDS} -artifact_prefix=${work}/crashes/
                   ${work}/corpus ${ARG_CORPUS})
  math(EXPR run_timeout "${RADIO_FUZZ_SECONDS} + 120")
  set_tests_properties(fuzz_run_${short} PROPERTIES TIMEOUT ${run_timeout})
endfunction()

if(RADIO_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()

# radio_test_batches_write(): build/PRESET/test_batches/K.txt, the files of batch K's programs,
# one a line (see RADIO_TEST_BATCH). Called once, after every test is declared.
function(radio_test_batches_write)
  file(REMOVE_RECURSE ${CMAKE_BINARY_DIR}/test_batches)
  get_property(batches GLOBAL PROPERTY RADIO_TEST_BATCHES)
  foreach(batch ${batches})
    get_property(files GLOBAL PROPERTY RADIO_TEST_BATCH_${batch})
    list(JOIN files "\n" content)
    file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/test_batches/${batch}.txt CONTENT "${content}\n")
  endforeach()
endfunction()
