# Shared compile settings for every target of the project.
function(zelvaro_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
  target_compile_definitions(${target} PRIVATE QT_NO_CAST_FROM_BYTEARRAY)
endfunction()

# Sources of a library are all .cpp/.h/.ui/.qrc files below the given folders.
function(zelvaro_collect_sources out)
  set(result)
  foreach(dir IN LISTS ARGN)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
         ${dir}/*.cpp ${dir}/*.h ${dir}/*.ui ${dir}/*.qrc)
    list(APPEND result ${found})
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# One QtTest executable per area, registered with CTest. Offscreen unless XVFB is given.
#   zelvaro_add_test(NAME tst_x SOURCES a.cpp LIBS core [XVFB] [TIMEOUT s] [LABELS ..] [ENV ..]
#                    [FIXTURES f ..] [PARTS n])
# PARTS n registers the program n times, tst_x_part1 … tst_x_partn, which CTest runs side by
# side: each gets ZELVARO_TEST_PART=i/n and takes every n-th test function (tests/support/TestParts.h).
# The per-user runtime folder (Qt's, the sound server's and the client's sockets) of what the build
# and the tests run, in the build tree rather than /tmp, as a runtime folder must be: 0700.
set(ZELVARO_RUNTIME_DIR ${CMAKE_BINARY_DIR}/tests/runtime)
file(MAKE_DIRECTORY ${ZELVARO_RUNTIME_DIR})
file(CHMOD ${ZELVARO_RUNTIME_DIR} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)

function(zelvaro_add_test)
  cmake_parse_arguments(T "XVFB" "NAME;TIMEOUT;PARTS" "SOURCES;LIBS;LABELS;ENV;FIXTURES;ARGS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE Qt6::Test ${T_LIBS})
  target_include_directories(${T_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  zelvaro_target_defaults(${T_NAME})
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(NOT T_PARTS OR T_PARTS LESS 2)
    set(tests ${T_NAME})
    set(T_PARTS 1)
  else()
    set(tests)
    foreach(i RANGE 1 ${T_PARTS})
      list(APPEND tests ${T_NAME}_part${i})
    endforeach()
  endif()
  set(part 0)
  foreach(test IN LISTS tests)
    math(EXPR part "${part} + 1")
    if(T_XVFB)
      zelvaro_test_command(command ${test} xvfb-run -a -s "-screen 0 1920x1080x24" $<TARGET_FILE:${T_NAME}> ${T_ARGS})
    else()
      zelvaro_test_command(command ${test} $<TARGET_FILE:${T_NAME}> ${T_ARGS})
    endif()
    add_test(NAME ${test} COMMAND ${command})
  endforeach()
  if(T_XVFB)
    set(platform xcb)
  else()
    set(platform offscreen)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  # QtTest's watchdog ends a test function that runs past QTEST_FUNCTION_TIMEOUT (5 min unless
  # set) with its stack trace: a function may take nine tenths of its program's time-out, and one
  # that hangs is named before CTest kills the program.
  math(EXPR function_timeout_ms "${T_TIMEOUT} * 900")
  # A test that links none of the windowed libraries is headless, and tests/CMakeLists.txt checks
  # that it loads no Qt Gui or Widgets.
  set(windowed ui kit kit_media platform_gui launcher_core Qt6::Gui Qt6::Widgets Qt6::Svg Qt6::SvgWidgets
      Qt6::Multimedia Qt6::MultimediaWidgets Qt6::DBus)
  set(headless TRUE)
  foreach(lib IN LISTS T_LIBS)
    if(lib IN_LIST windowed)
      set(headless FALSE)
    endif()
  endforeach()
  if(headless AND NOT T_XVFB)
    set_property(GLOBAL APPEND PROPERTY ZELVARO_HEADLESS_TESTS ${T_NAME})
  endif()
  # What Qt and the system libraries keep for a user (the file dialog's state, the sound server's
  # link) stays in the build tree; a test that needs its own folders sets them (TestEnv). No test
  # reaches a session bus of the desktop's, nor has dbus-launch start one (which would outlive it
  # and write into the home folder): the address names a socket nobody listens on, and a test that
  # needs a bus starts one of its own.
  set(part 0)
  foreach(test IN LISTS tests)
    math(EXPR part "${part} + 1")
    set_tests_properties(${test} PROPERTIES
      TIMEOUT ${T_TIMEOUT}
      LABELS "${T_LABELS}"
      ENVIRONMENT "QT_QPA_PLATFORM=${platform};XDG_CONFIG_HOME=${CMAKE_BINARY_DIR}/tests/config;XDG_RUNTIME_DIR=${ZELVARO_RUNTIME_DIR};QT_MEDIA_BACKEND=ffmpeg;ZELVARO_BUILD_DIR=${CMAKE_BINARY_DIR};ZELVARO_SOURCE_DIR=${CMAKE_SOURCE_DIR};ZELVARO_TEST_PART=${part}/${T_PARTS};QTEST_FUNCTION_TIMEOUT=${function_timeout_ms};DBUS_SESSION_BUS_ADDRESS=unix:path=${ZELVARO_RUNTIME_DIR}/no-session-bus;${T_ENV}")
    if(T_FIXTURES)
      set_tests_properties(${test} PROPERTIES FIXTURES_REQUIRED "${T_FIXTURES}")
    endif()
  endforeach()
endfunction()
