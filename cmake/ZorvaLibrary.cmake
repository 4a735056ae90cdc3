# zorva_add_library(<name> <sources...>)
# The static, position-independent library of one layer or area. The app library holds it whole,
# so app.so is the union of the libraries and a test can link one of them alone instead.
function(zorva_add_library name)
  add_library(${name} STATIC ${ARGN})
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(app PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${name}>")
endfunction()

# zorva_link_layers(<name> <lower libraries...>)
# Links the layers below <name>, PRIVATE, in the architecture's direction. The app library already
# holds each of them whole, and one link may not name a library both whole and not, so the link is
# left out there.
function(zorva_link_layers name)
  foreach(lower ${ARGN})
    target_link_libraries(${name} PRIVATE "$<$<NOT:$<STREQUAL:$<TARGET_PROPERTY:NAME>,app>>:${lower}>")
  endforeach()
endfunction()
