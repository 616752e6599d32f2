# The sanitizer tree (scripts/test --sanitize): every target built with AddressSanitizer and
# UndefinedBehaviorSanitizer, every report fatal, the reports of child processes included. With
# clang the fuzz targets of tests/fuzz are built too, and the code they reach carries libFuzzer's
# coverage instrumentation.
option(ZELVARO_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
# Leak detection in the sanitizer tree's tests; tests/sanitizer/lsan.supp lists the leaks of
# system libraries that are suppressed.
option(ZELVARO_DETECT_LEAKS "Fail tests of the sanitizer tree on leaks" ON)
set(ZELVARO_FUZZ OFF)

if(ZELVARO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    include(CheckCXXSourceCompiles)
    set(CMAKE_REQUIRED_FLAGS -fsanitize=fuzzer,address,undefined)
    check_cxx_source_compiles(
      "#include <cstddef>
       #include <cstdint>
       extern \"C\" int LLVMFuzzerTestOneInput(const uint8_t *, size_t) { return 0; }"
      ZELVARO_HAVE_LIBFUZZER)
    unset(CMAKE_REQUIRED_FLAGS)
    if(ZELVARO_HAVE_LIBFUZZER)
      add_compile_options(-fsanitize=fuzzer-no-link)
      set(ZELVARO_FUZZ ON)
    else()
      message(STATUS "Fuzz targets skipped: clang cannot link libFuzzer (install libclang-rt-14-dev)")
    endif()
  else()
    message(STATUS "Fuzz targets skipped: they need clang's libFuzzer (configure with CXX=clang++)")
  endif()
endif()

# The command that runs a test of this tree: in the sanitizer tree, through tests/sanitizer/run,
# which fails the test on any report written by the test or a process it started.
function(zelvaro_test_command out name)
  if(ZELVARO_SANITIZE)
    if(ZELVARO_DETECT_LEAKS)
      set(leaks 1)
    else()
      set(leaks 0)
    endif()
    set(${out} ${CMAKE_SOURCE_DIR}/tests/sanitizer/run ${CMAKE_BINARY_DIR}/sanitizer-reports/${name} ${leaks}
        ${ARGN} PARENT_SCOPE)
  else()
    set(${out} ${ARGN} PARENT_SCOPE)
  endif()
endfunction()
