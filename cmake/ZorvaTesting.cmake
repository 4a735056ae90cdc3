# Test programs per folder: with this on, the QtTest classes of one folder build into one program
# (`tests/<folder>_tests`) in unity batches, so the Qt headers are parsed once per batch instead of
# once per test file, and the folder links one program instead of one per test. Each class is still
# its own ctest test under its own name, run alone in its own process with its own HOME. A helper
# local to one test file must have a name no other test file of its folder uses (docs/build.md).
option(ZORVA_TEST_PROGRAMS_PER_FOLDER "Build each folder's test classes into one program" ON)

# What a test may take from the machine it runs on: nothing the desktop, the user or the admin set.
# Fonts come from the packaged font folder with the packaged matching rules only (not
# /etc/fonts/conf.d, ~/.fonts or a local.conf); the font cache the tests write stays in the build.
set(ZORVA_TEST_ENV_DIR ${CMAKE_BINARY_DIR}/test-env)
file(MAKE_DIRECTORY ${ZORVA_TEST_ENV_DIR}/fontconfig-cache ${ZORVA_TEST_ENV_DIR}/xdg-config)
set(_zorva_font_rules "")
foreach(rule 30-metric-aliases 40-nonlatin 45-generic 45-latin 48-spacing 49-sansserif 60-generic 60-latin
             65-nonlatin 90-synthetic)
  string(APPEND _zorva_font_rules
    "  <include ignore_missing=\"yes\">/usr/share/fontconfig/conf.avail/${rule}.conf</include>\n")
endforeach()
file(WRITE ${ZORVA_TEST_ENV_DIR}/fonts.conf
  "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n<fontconfig>\n"
  "  <dir>/usr/share/fonts</dir>\n"
  "  <cachedir>${ZORVA_TEST_ENV_DIR}/fontconfig-cache</cachedir>\n"
  "  <cachedir>/var/cache/fontconfig</cachedir>\n"
  "${_zorva_font_rules}</fontconfig>\n")
# Set for every test: the C.UTF-8 locale and UTC (a test that needs another zone sets TZ itself),
# Qt's offscreen platform, the font configuration above, no system XDG configuration (Qt's
# /etc/xdg/QtProject logging rules), the standard data folders only, and a sound server address
# that leads nowhere (a test that plays or records starts its own, testing/sound_server.h).
set(ZORVA_TEST_ENVIRONMENT
  QT_QPA_PLATFORM=offscreen LANG=C.UTF-8 LC_ALL=C.UTF-8 TZ=UTC
  FONTCONFIG_FILE=${ZORVA_TEST_ENV_DIR}/fonts.conf
  XDG_CONFIG_DIRS=${ZORVA_TEST_ENV_DIR}/xdg-config XDG_DATA_DIRS=/usr/local/share:/usr/share
  PULSE_SERVER=unix:${ZORVA_TEST_ENV_DIR}/no-sound-server
  ZORVA_SOURCE_DIR=${PROJECT_SOURCE_DIR} ZORVA_BINARY_DIR=${CMAKE_BINARY_DIR}
  GST_REGISTRY=${ZORVA_TEST_ENV_DIR}/gstreamer-registry.bin)
# GStreamer's registry, like the font cache, lists the packaged plug-ins only (GST_PLUGIN_PATH is
# taken away below) and is shared: a registry per test HOME had every test that plays, records or
# calls scan all plug-ins at its first use on a fresh build, which on a loaded machine ate into a
# call's ten seconds to connect.
# Taken away: the desktop session (display, session bus, desktop name and theme, scaling), the
# language list, and the sound servers' own addresses.
set(ZORVA_TEST_UNSET DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS DBUS_SYSTEM_BUS_ADDRESS
  XDG_CURRENT_DESKTOP XDG_SESSION_DESKTOP XDG_SESSION_TYPE DESKTOP_SESSION KDE_FULL_SESSION
  GNOME_DESKTOP_SESSION_ID QT_QPA_PLATFORMTHEME QT_STYLE_OVERRIDE QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS
  QT_AUTO_SCREEN_SCALE_FACTOR QT_ENABLE_HIGHDPI_SCALING QT_FONT_DPI QT_LOGGING_RULES QT_LOGGING_CONF
  QT_MESSAGE_PATTERN LANGUAGE PIPEWIRE_REMOTE PIPEWIRE_RUNTIME_DIR PULSE_RUNTIME_PATH PULSE_COOKIE
  GST_PLUGIN_PATH)
if(ZORVA_SANITIZE)
  # Leaks are not checked: Qt, fontconfig and GStreamer keep allocations for the whole process
  # (docs/build.md). The first fault ends the test with its report.
  list(APPEND ZORVA_TEST_ENVIRONMENT
    "ASAN_OPTIONS=detect_leaks=0:halt_on_error=1:abort_on_error=1"
    "UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1")
endif()

# Areas whose tests this build leaves out: their programs are not part of `all` (the target
# `tests_<area>` still builds them) and ctest does not list them: a build that needs only some
# areas' tests (docs/build.md).
set(ZORVA_TESTS_LEFT_OUT "" CACHE STRING "Test areas (core, features...) this build does not build or run")

# The area a test of the current folder belongs to, its ctest label and the target `tests_<area>`
# that builds its area's tests: app/core, app/features, app/l10n, app/startup, engine or host.
function(zorva_test_area out)
  cmake_path(RELATIVE_PATH CMAKE_CURRENT_SOURCE_DIR BASE_DIRECTORY "${PROJECT_SOURCE_DIR}" OUTPUT_VARIABLE folder)
  if(folder MATCHES "^app/(core|features|l10n|startup)(/|$)")
    set(area ${CMAKE_MATCH_1})
  elseif(folder MATCHES "^([a-z0-9_]+)")
    set(area ${CMAKE_MATCH_1})
  else()
    set(area app)
  endif()
  set(${out} ${area} PARENT_SCOPE)
endfunction()

# zorva_add_test(<name> SOURCES <files...> [LIBS <targets...>] [LABELS <labels...>] [OWN_PROGRAM]
#                [UNTIMED <functions...>])
# One QtTest class, registered with ctest as <name> and labelled with its area (zorva_test_area).
# UNTIMED names test functions of a class that otherwise measures in real time (zorva_test_runs_alone)
# which measure nothing so: they are a test of their own, <name>_untimed, that may run beside the
# others, and <name> runs every function but them (cmake/test_functions_except.sh), so a function
# added later runs alone until it is named here.
# Widget tests run offscreen; every test gets a private HOME, XDG directories and temporary folder
# (TMPDIR, build/tmp/<hash of its name>) so that nothing it writes touches the developer's own and
# nothing it looks through is another program's, and the environment above.
# A test whose sources hold one QTEST_MAIN (or QTEST_GUILESS_MAIN, QTEST_APPLESS_MAIN) joins its
# folder's program when ZORVA_TEST_PROGRAMS_PER_FOLDER is on; one with a main() of its own, or
# marked OWN_PROGRAM (a test whose target the folder's CMakeLists changes after this call), is
# always a program of its own named <name>.
function(zorva_add_test name)
  cmake_parse_arguments(T "OWN_PROGRAM" "" "SOURCES;LIBS;LABELS;UNTIMED" ${ARGN})
  set(class "")
  zorva_test_area(area)
  set(listed TRUE)
  if(area IN_LIST ZORVA_TESTS_LEFT_OUT)
    set(listed FALSE)
  endif()
  if(ZORVA_TEST_PROGRAMS_PER_FOLDER AND NOT T_OWN_PROGRAM)
    _zorva_test_class(class ${T_SOURCES})
  endif()
  if(class)
    _zorva_folder_test_program(program)
    target_sources(${program} PRIVATE ${T_SOURCES})
    target_link_libraries(${program} PRIVATE ${T_LIBS})
    set(command ${program} ${class})
    _zorva_test_area_target(${area} ${program})
  else()
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE Qt6::Test ${T_LIBS})
    _zorva_test_program_settings(${name})
    # A test is one file (a few for the host's): batching gains nothing and would make helpers of
    # separate test files collide.
    set_target_properties(${name} PROPERTIES UNITY_BUILD OFF)
    set(command ${name})
    _zorva_test_area_target(${area} ${name})
  endif()
  if(NOT listed)
    return()
  endif()
  if(T_UNTIMED)
    list(POP_FRONT command program)
    add_test(NAME ${name}
      COMMAND /bin/bash ${PROJECT_SOURCE_DIR}/cmake/test_functions_except.sh $<TARGET_FILE:${program}> ${command}
              -- ${T_UNTIMED})
    add_test(NAME ${name}_untimed COMMAND ${program} ${command} ${T_UNTIMED})
    list(PREPEND command ${program})
    set(tests ${name} ${name}_untimed)
  else()
    add_test(NAME ${name} COMMAND ${command})
    set(tests ${name})
  endif()
  set_property(GLOBAL PROPERTY ZORVA_TEST_COMMAND_${name} "${command}")
  set(unset ${ZORVA_TEST_UNSET})
  list(TRANSFORM unset APPEND "=unset:")
  # Code under the sanitizers runs two to five times slower.
  if(ZORVA_SANITIZE)
    set(timeout 900)
  else()
    set(timeout 300)
  endif()
  foreach(test IN LISTS tests)
    set(home ${CMAKE_BINARY_DIR}/test-home/${test})
    # The temporary folder's path stays short: tests make sockets in it, and a socket's path holds at
    # most 107 bytes (a folder under test-home/<name> left the host's tests none to spare).
    string(MD5 tmp_hash "${test}")
    string(SUBSTRING "${tmp_hash}" 0 8 tmp_hash)
    set(tmp ${CMAKE_BINARY_DIR}/tmp/${tmp_hash})
    set_tests_properties(${test} PROPERTIES
      ENVIRONMENT "${ZORVA_TEST_ENVIRONMENT};HOME=${home};XDG_DATA_HOME=${home}/.local/share;XDG_CONFIG_HOME=${home}/.config;XDG_CACHE_HOME=${home}/.cache;XDG_RUNTIME_DIR=${home}/run;TMPDIR=${tmp}"
      ENVIRONMENT_MODIFICATION "${unset}"
      LABELS "${area};${T_LABELS}"
      TIMEOUT ${timeout})
    file(MAKE_DIRECTORY ${home}/run ${tmp})
    file(CHMOD ${home}/run ${tmp} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  endforeach()
endfunction()

# zorva_test_in_hostile_tmp(<name> <test> [<QtTest arguments...>]): runs <test> (a zorva_add_test,
# with its environment) again as <name>, with its TMPDIR a folder that holds what other programs
# leave in a shared /tmp: a FIFO nobody writes, links to /dev/zero and to /, a socket, a folder
# nobody may enter. A test that reads whatever its temporary folder holds hangs there (and ctest's
# time limit fails it) or fails; one that keeps to its own files passes.
function(zorva_test_in_hostile_tmp name test)
  get_property(command GLOBAL PROPERTY ZORVA_TEST_COMMAND_${test})
  if(NOT command)
    return()
  endif()
  get_test_property(${test} ENVIRONMENT environment)
  get_test_property(${test} ENVIRONMENT_MODIFICATION modification)
  get_test_property(${test} LABELS labels)
  string(MD5 tmp_hash "${name}")
  string(SUBSTRING "${tmp_hash}" 0 8 tmp_hash)
  set(tmp ${CMAKE_BINARY_DIR}/tmp/${tmp_hash})
  list(FILTER environment EXCLUDE REGEX "^TMPDIR=")
  # Run through the shell, the program is named by its file, not its target.
  list(POP_FRONT command program)
  add_test(NAME ${name}
    COMMAND /bin/sh ${PROJECT_SOURCE_DIR}/cmake/hostile_tmp.sh ${tmp} $<TARGET_FILE:${program}> ${command} ${ARGN})
  # Without the limit a read of /dev/zero ends only when the machine's memory does.
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "${environment}"
    ENVIRONMENT_MODIFICATION "${modification}"
    LABELS "${labels}"
    TIMEOUT 300)
endfunction()

# zorva_test_runs_alone(<name>): the test measures sound streams in real time, so no other test
# runs beside it (RUN_SERIAL), and scripts/test.sh runs these tests (label "alone") after the rest,
# when nothing else of the command loads the machine. A build that leaves the test's area out has no
# such test.
function(zorva_test_runs_alone name)
  if(TEST ${name})
    set_property(TEST ${name} PROPERTY RUN_SERIAL TRUE)
    set_property(TEST ${name} APPEND PROPERTY LABELS alone)
  endif()
endfunction()

# zorva_test_runs_long(<name>): one of the longest tests. ctest starts it among the first on a
# machine that has no timing history of its own (a fresh clone), so it does not start last and
# leave the other cores idle while it finishes.
function(zorva_test_runs_long name)
  if(TEST ${name})
    set_property(TEST ${name} PROPERTY COST 1000)
  endif()
endfunction()

# Adds `target` to the target `tests_<area>`, which builds every test program of the area.
function(_zorva_test_area_target area target)
  if(NOT TARGET tests_${area})
    add_custom_target(tests_${area})
  endif()
  add_dependencies(tests_${area} ${target})
  if(area IN_LIST ZORVA_TESTS_LEFT_OUT)
    set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
endfunction()

function(_zorva_test_program_settings target)
  # In the default optimised build a test program is compiled without optimisation and keeps line
  # tables only (-g1): a failure's backtrace still names file and line. The libraries it tests keep
  # -O2; the test's own code gains nothing from it, and -O1 cost a test batch a fifth more compile
  # time than -O0 (docs/build.md). A Debug build has full debug information.
  target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo>:-O0;-g1>)
  # Under the sanitizers a test's own code is checked for memory faults only: the undefined-behaviour
  # checks are for the code under test, and cost a test batch a fifth to a third of its compile
  # time (docs/build.md).
  # Nor do they keep line tables there (-g0): a QtTest failure names its file and line by itself,
  # and a sanitizer's report still names the test's functions (the symbol table) and the file and
  # line of the library code it reached. The line tables cost a test batch about a tenth of its time.
  # Their locals get no redzones either (asan-stack=0): a sixth of a test batch's time. Heap faults in
  # a test's own code, the kind it had (a fake or a capture used after it was freed), are still
  # found, and the libraries keep every stack check.
  if(ZORVA_SANITIZE)
    target_compile_options(${target} PRIVATE -fno-sanitize=undefined -g0 --param=asan-stack=0)
  endif()
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
endfunction()

# Sets <out> to the class of the one QTEST_*MAIN in the sources, or to "" when they hold none, more
# than one, or a main() of their own.
function(_zorva_test_class out)
  set(classes "")
  foreach(source IN LISTS ARGN)
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}" OUTPUT_VARIABLE path)
    if(NOT path MATCHES "\\.cpp$" OR NOT EXISTS "${path}")
      continue()
    endif()
    file(STRINGS "${path}" lines REGEX "^[ \t]*(QTEST_(GUILESS_|APPLESS_)?MAIN[ \t]*\\(|int[ \t]+main[ \t]*\\()")
    foreach(line IN LISTS lines)
      if(line MATCHES "QTEST_(GUILESS_|APPLESS_)?MAIN[ \t]*\\([ \t]*([A-Za-z0-9_]+)")
        list(APPEND classes "${CMAKE_MATCH_2}")
      else()
        set(${out} "" PARENT_SCOPE)
        return()
      endif()
    endforeach()
  endforeach()
  list(LENGTH classes count)
  if(count EQUAL 1)
    set(${out} "${classes}" PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

# The current folder's test program (made on first use), in <out>. Its one main() runs the class
# named on its command line (cmake/test_main); every test file has the registry's header included
# ahead of it, which turns its QTEST_MAIN into a registration.
function(_zorva_folder_test_program out)
  cmake_path(RELATIVE_PATH CMAKE_CURRENT_SOURCE_DIR BASE_DIRECTORY "${PROJECT_SOURCE_DIR}" OUTPUT_VARIABLE folder)
  string(REGEX REPLACE "[^A-Za-z0-9]+" "_" program "${folder}_tests")
  if(NOT TARGET ${program})
    add_executable(${program} $<TARGET_OBJECTS:zorva_test_main>)
    target_link_libraries(${program} PRIVATE Qt6::Test)
    # Only the test files need the registry's header: in a unity build it opens each batch, so the
    # target's moc file (empty for most test programs) does not parse <QTest> for nothing.
    if(CMAKE_UNITY_BUILD)
      set_property(TARGET ${program} PROPERTY UNITY_BUILD_CODE_BEFORE_INCLUDE
        "#include \"cmake/test_main/test_registry.h\"")
    else()
      target_compile_options(${program} PRIVATE -include ${PROJECT_SOURCE_DIR}/cmake/test_main/test_registry.h)
    endif()
    _zorva_test_program_settings(${program})
  endif()
  set(${out} ${program} PARENT_SCOPE)
endfunction()

# The folder programs' one main() (it uses no Qt), compiled once for all of them; it was a second
# of CPU per program under the sanitizers. Made here, at the top of the tree, so no folder's own
# compile options reach it.
add_library(zorva_test_main OBJECT ${PROJECT_SOURCE_DIR}/cmake/test_main/test_main.cpp)
set_target_properties(zorva_test_main PROPERTIES POSITION_INDEPENDENT_CODE ON UNITY_BUILD OFF AUTOMOC OFF)
_zorva_test_program_settings(zorva_test_main)
