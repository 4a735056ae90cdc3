# zorva_add_test(<name> SOURCES <files...> [LIBS <targets...>] [LABELS <labels...>])
# One QtTest executable, registered with ctest. Widget tests run offscreen; every test gets a
# private HOME and XDG directories so that nothing it writes touches the developer's own.
function(zorva_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Test ${T_LIBS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  # In the default optimised build a test program is compiled with -O1 and keeps line tables only
  # (-g1): a failure's backtrace still names file and line. The libraries it tests keep -O2; the
  # test's own code gains nothing from it, and -O2 cost a test file a quarter more compile time
  # (README, "Building by hand"). A Debug build has full debug information and no optimisation.
  target_compile_options(${name} PRIVATE $<$<CONFIG:RelWithDebInfo>:-O1;-g1>)
  # A test is one file (a few for the host's): batching gains nothing and would make helpers of
  # separate test files collide.
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests UNITY_BUILD OFF)
  add_test(NAME ${name} COMMAND ${name})
  set(home ${CMAKE_BINARY_DIR}/test-home/${name})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;HOME=${home};XDG_DATA_HOME=${home}/.local/share;XDG_CONFIG_HOME=${home}/.config;XDG_CACHE_HOME=${home}/.cache;XDG_RUNTIME_DIR=${home}/run;ZORVA_SOURCE_DIR=${PROJECT_SOURCE_DIR};ZORVA_BINARY_DIR=${CMAKE_BINARY_DIR}"
    TIMEOUT 300)
  if(T_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
  endif()
  file(MAKE_DIRECTORY ${home}/run)
  file(CHMOD ${home}/run DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
endfunction()
