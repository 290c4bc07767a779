# Build rules shared by every folder.

# Warnings for project code (not for lwIP or other dependencies).
set(RADIO_WARNINGS -Wall -Wextra -Wshadow -Wno-unused-parameter -Wno-missing-field-initializers)
if(RADIO_WERROR)
  list(APPEND RADIO_WARNINGS -Werror)
endif()

# Frame pointers stay, so that the crash recorder can walk a back trace.
add_compile_options(-fno-omit-frame-pointer -g)

if(RADIO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(RADIO_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# radio_library(NAME SOURCES... [DEPS libs...]): a folder's static library.
# Firmware libraries build without exceptions and RTTI.
function(radio_library name)
  cmake_parse_arguments(ARG "FIRMWARE" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${RADIO_WARNINGS}>)
  if(ARG_FIRMWARE)
    target_compile_options(${name} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti>)
  endif()
  if(ARG_DEPS)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  endif()
endfunction()

# radio_test(NAME SOURCES... DEPS libs...): one GoogleTest program; every test runs as its own
# process under CTest, so module state starts fresh in each.
function(radio_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${RADIO_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
                       PROPERTIES ENVIRONMENT "TZ=UTC" TIMEOUT 120)
endfunction()

# radio_fuzz(NAME SOURCE DEPS libs... CORPUS dir): a libFuzzer target and a CTest entry that
# replays its corpus.
function(radio_fuzz name)
  cmake_parse_arguments(ARG "" "CORPUS" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${RADIO_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  if(ARG_CORPUS)
    add_test(NAME fuzz_replay_${name} COMMAND ${name} -runs=0 ${ARG_CORPUS})
  endif()
endfunction()

if(RADIO_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
