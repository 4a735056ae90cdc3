# zorva_add_library(<name> <sources...>)
# The static, position-independent library of one layer or area. The app library holds it whole,
# so app.so is the union of the libraries, and a test can link one of them (with the layers below
# it) instead of the whole app.
function(zorva_add_library name)
  add_library(${name} STATIC ${ARGN})
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(app PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${name}>")
endfunction()

# zorva_link_layers(<name> <lower libraries...>)
# Links the layers below <name>, PRIVATE, in the architecture's direction. Where the one linking
# already has the app library (the app itself, or a test or tool that links it), the lower layers
# come from app.so: linking them again would put a second copy of their code and statics beside
# it. zorva_finish_targets() marks those targets.
function(zorva_link_layers name)
  foreach(lower ${ARGN})
    target_link_libraries(${name} PRIVATE "$<$<NOT:$<BOOL:$<TARGET_PROPERTY:ZORVA_HAS_APP>>>:${lower}>")
  endforeach()
endfunction()

# Two precompiled headers, built once each and reused by every target: the Qt Core one for the
# UI-free libraries, the widgets one for the rest and for the tests. A precompiled header is only
# used where it was built with the same code-generation flags and a subset of the macros, so the
# two targets that build them define no more than Qt Core does, and everything that reuses them
# compiles with -fPIC (Qt asks it of every target that links it).
function(zorva_add_precompiled_headers)
  set(dir ${PROJECT_SOURCE_DIR}/cmake/pch)
  add_library(zorva_pch_core STATIC EXCLUDE_FROM_ALL ${dir}/pch_stub.cpp)
  set_target_properties(zorva_pch_core PROPERTIES POSITION_INDEPENDENT_CODE ON AUTOMOC OFF)
  target_link_libraries(zorva_pch_core PRIVATE Qt6::Core QCoro6::Core)
  target_precompile_headers(zorva_pch_core PRIVATE ${dir}/zorva_core_pch.h)

  add_library(zorva_pch_ui STATIC EXCLUDE_FROM_ALL ${dir}/pch_stub.cpp)
  set_target_properties(zorva_pch_ui PROPERTIES POSITION_INDEPENDENT_CODE ON AUTOMOC OFF)
  target_link_libraries(zorva_pch_ui PRIVATE Qt6::Core QCoro6::Core)
  # The headers of Gui and Widgets without their macros (QT_GUI_LIB, QT_WIDGETS_LIB): a test
  # that links neither must not see them defined, or QTEST_MAIN would start a QApplication.
  target_include_directories(zorva_pch_ui SYSTEM PRIVATE
    $<TARGET_PROPERTY:Qt6::Gui,INTERFACE_INCLUDE_DIRECTORIES>
    $<TARGET_PROPERTY:Qt6::Widgets,INTERFACE_INCLUDE_DIRECTORIES>)
  target_precompile_headers(zorva_pch_ui PRIVATE ${dir}/zorva_ui_pch.h)
endfunction()

# What a target links, directly or through the libraries it links: sets <has_qt>, <has_ui> and
# <has_app> in the caller. Names inside generator expressions count too (a guarded lower layer).
function(_zorva_link_closure target has_qt has_ui has_app)
  get_property(done GLOBAL PROPERTY _ZORVA_CLOSURE_${target} SET)
  if(NOT done)
    set(qt OFF)
    set(ui OFF)
    set(linked_app OFF)
    set_property(GLOBAL PROPERTY _ZORVA_CLOSURE_${target} "OFF;OFF;OFF") # breaks cycles
    get_target_property(imported ${target} IMPORTED)
    set(items "")
    if(NOT imported)
      get_target_property(direct ${target} LINK_LIBRARIES)
      if(direct)
        list(APPEND items ${direct})
      endif()
    endif()
    get_target_property(iface ${target} INTERFACE_LINK_LIBRARIES)
    if(iface)
      list(APPEND items ${iface})
    endif()
    foreach(item IN LISTS items)
      string(REGEX MATCHALL "[A-Za-z0-9_]+(::[A-Za-z0-9_]+)?" names "${item}")
      foreach(lib IN LISTS names)
        if(lib STREQUAL "Qt6::Core")
          set(qt ON)
        elseif(lib MATCHES "^Qt6::(Gui|Widgets)$")
          set(qt ON)
          set(ui ON)
        elseif(lib STREQUAL "app")
          set(qt ON)
          set(ui ON)
          set(linked_app ON)
        elseif(TARGET ${lib} AND NOT lib MATCHES "^Qt6::")
          _zorva_link_closure(${lib} sub_qt sub_ui sub_app)
          if(sub_qt)
            set(qt ON)
          endif()
          if(sub_ui)
            set(ui ON)
          endif()
          if(sub_app)
            set(linked_app ON)
          endif()
        endif()
      endforeach()
    endforeach()
    set_property(GLOBAL PROPERTY _ZORVA_CLOSURE_${target} "${qt};${ui};${linked_app}")
  endif()
  get_property(result GLOBAL PROPERTY _ZORVA_CLOSURE_${target})
  list(GET result 0 qt)
  list(GET result 1 ui)
  list(GET result 2 linked_app)
  set(${has_qt} ${qt} PARENT_SCOPE)
  set(${has_ui} ${ui} PARENT_SCOPE)
  set(${has_app} ${linked_app} PARENT_SCOPE)
endfunction()

function(_zorva_targets_in dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _zorva_targets_in(${sub} sub_targets)
    list(APPEND targets ${sub_targets})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# zorva_finish_targets(): run once, after every folder is added. Marks every target that links the
# app library (so the lower layers come from app.so, see zorva_link_layers) and, with
# ZORVA_PRECOMPILED_HEADERS, gives every C++ target its precompiled header, so no folder's
# CMakeLists has to remember either.
function(zorva_finish_targets)
  set_target_properties(app PROPERTIES ZORVA_HAS_APP ON)
  _zorva_targets_in(${PROJECT_SOURCE_DIR} targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    if(target MATCHES "^zorva_pch_")
      continue()
    endif()
    _zorva_link_closure(${target} has_qt has_ui has_app)
    if(has_app AND NOT target STREQUAL "app")
      set_target_properties(${target} PROPERTIES ZORVA_HAS_APP ON)
    endif()
    get_target_property(own_pch ${target} PRECOMPILE_HEADERS)
    get_target_property(reused_pch ${target} PRECOMPILE_HEADERS_REUSE_FROM)
    get_target_property(no_pch ${target} ZORVA_NO_PCH)
    if(NOT ZORVA_PRECOMPILED_HEADERS OR own_pch OR reused_pch OR no_pch OR NOT has_qt)
      continue()
    endif()
    if(has_ui)
      target_precompile_headers(${target} REUSE_FROM zorva_pch_ui)
    else()
      target_precompile_headers(${target} REUSE_FROM zorva_pch_core)
    endif()
  endforeach()
endfunction()
