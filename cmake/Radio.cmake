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

# The firmware as one shared library for the test programs (RADIO_TEST_SHARED, on in every tree
# that builds tests): a test program links its own objects and test_firmware (tests/support), a
# link of well under a second, where linking the static firmware into each of eight hundred
# programs took seconds apiece and, under the sanitizers, 70 MB of disk apiece. The libraries are
# then position-independent code (test_firmware sets that on its parts), compiled with
# -fno-semantic-interposition so that a call within one file stays direct, as in the static
# program; the programs' own sources compile as before. The shipped `radio`, the tools,
# the benchmarks and the fuzz targets still link the static libraries.
if(RADIO_TEST_SHARED)
  add_compile_options($<$<NOT:$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>>:-fno-semantic-interposition>)
endif()

# The libraries test_firmware carries besides the firmware folders' (RADIO_FIRMWARE_LIBRARIES),
# whole, so that a test may call anything in them: the stand-ins below the seam, the supervisor and
# the tools' libraries, and the test support.
set(RADIO_TEST_FIRMWARE_PARTS platform_hw platform_net platform_libc platform_kernel sim codeplug
    codeplug_board fsinspect_lib test_support api_test_resources)

# radio_test_link(NAME libs...): links a test program to libs; with RADIO_TEST_SHARED, to
# test_firmware first. The static libraries stay on the program's link line for their headers and
# host libraries, but add nothing to it: every symbol they define is already defined by
# test_firmware when the linker reaches them, and an archive gives a program only objects that
# define a symbol still undefined.
function(radio_test_link name)
  if(RADIO_TEST_SHARED)
    target_link_libraries(${name} PRIVATE test_firmware)
    # lld links a program in a fraction of ld's time.
    target_link_options(${name} PRIVATE -fuse-ld=lld)
    set_property(GLOBAL APPEND PROPERTY RADIO_SHARED_TEST_PROGRAMS ${name})
  endif()
  target_link_libraries(${name} PRIVATE ${ARGN})
endfunction()

# radio_test(NAME SOURCES... DEPS libs... [ASAN_OPTIONS options]): one GoogleTest program; every
# test runs as its own process under CTest, so module state starts fresh in each. ASAN_OPTIONS
# adds to the sanitizer's options (handle_segv=0 for tests whose host signals are processor traps).
function(radio_test name)
  cmake_parse_arguments(ARG "" "ASAN_OPTIONS" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${RADIO_WARNINGS})
  if("test_support" IN_LIST ARG_DEPS)
    radio_test_link(${name} ${ARG_DEPS})
  else()
    target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  endif()
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main GTest::gmock)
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

# radio_test_seams(): the link-time wraps of the test programs that link test_firmware, made
# run-time seams. `-Wl,--wrap=F` replaces F only in the objects of the one link, and the firmware
# is no longer in it. For each wrapped F the program gets a generated file that defines F itself,
# exported, jumping to the test's __wrap_F (the dynamic linker binds the firmware library's calls
# of F to the program's definition, as it would bind a call to malloc), and __real_F, jumping to
# the library's own F, found with dlsym(RTLD_NEXT) before the program's constructors run (a call of
# __real_F stops the program when the library has no F). A call from another file reaches the
# wrap, a call within F's own file does not: the same as a link-time wrap. check_wrap_seams (label
# seam) reads the dynamic linker's bindings of every such program and fails when a wrapped call
# from another firmware file does not reach the program. The jump is x86-64 code. Called once,
# after every test is declared.
function(radio_test_seams)
  get_property(programs GLOBAL PROPERTY RADIO_SHARED_TEST_PROGRAMS)
  set(dir ${CMAKE_BINARY_DIR}/seams)
  set(listed "")
  foreach(name ${programs})
    get_target_property(options ${name} LINK_OPTIONS)
    if(NOT options)
      continue()
    endif()
    set(kept "")
    set(symbols "")
    foreach(option ${options})
      if(option MATCHES "^-Wl,--wrap=(.+)$")
        list(APPEND symbols ${CMAKE_MATCH_1})
      else()
        list(APPEND kept ${option})
      endif()
    endforeach()
    if(NOT symbols)
      continue()
    endif()
    if(NOT CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64)$")
      message(FATAL_ERROR "${name}: the wrap seams' jumps are x86-64 code")
    endif()
    list(REMOVE_DUPLICATES symbols)
    set(decls "")
    set(asm "")
    set(binds "")
    set(exports "")
    set(index 0)
    foreach(symbol ${symbols})
      string(APPEND decls "__attribute__((visibility(\"hidden\"))) void *radio_seam_next_${index};\n")
      string(APPEND asm
        "    .globl ${symbol}\n"
        "    .type ${symbol}, @function\n"
        "${symbol}:\n"
        "    jmp __wrap_${symbol}\n"
        "    .size ${symbol}, .-${symbol}\n"
        "    .globl __real_${symbol}\n"
        "    .type __real_${symbol}, @function\n"
        "__real_${symbol}:\n"
        "    jmp *radio_seam_next_${index}(%rip)\n"
        "    .size __real_${symbol}, .-__real_${symbol}\n")
      string(APPEND binds "    radio_seam_next_${index} = radio_seam_find(\"${symbol}\");\n")
      list(APPEND exports -Wl,--export-dynamic-symbol=${symbol})
      math(EXPR index "${index} + 1")
    endforeach()
    file(CONFIGURE OUTPUT ${dir}/${name}_seams.cpp @ONLY CONTENT
"// Generated by radio_test_seams (cmake/Radio.cmake): the wraps of @name@.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

extern \"C\" {
@decls@}

asm(R\"(    .text
@asm@    .previous
)\");

namespace {
// A wrap may name a function the firmware no longer has (a link-time wrap of it is harmless too);
// only a call of its __real_ stops the program.
[[noreturn]] void radio_seam_missing() {
    std::fprintf(stderr, \"wrap seam: a __real_ function is not in the firmware library\\n\");
    std::abort();
}

void *radio_seam_find(const char *symbol) {
    void *next = dlsym(RTLD_NEXT, symbol);
    return next != nullptr ? next : reinterpret_cast<void *>(&radio_seam_missing);
}

__attribute__((constructor(101))) void radio_seam_bind() {
@binds@}
}  // namespace
")
    set_target_properties(${name} PROPERTIES LINK_OPTIONS "${kept};${exports}")
    target_sources(${name} PRIVATE ${dir}/${name}_seams.cpp)
    string(REPLACE ";" " " line "${symbols}")
    string(APPEND listed "$<TARGET_FILE:${name}> ${line}\n")
  endforeach()
  file(GENERATE OUTPUT ${dir}/programs.txt CONTENT "${listed}")
endfunction()

