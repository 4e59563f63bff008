# Shared helpers for the suite's CMake files.

# Generated header with the suite's version and copyright, for every target.
configure_file(${CMAKE_SOURCE_DIR}/cmake/qel_version.h.in
               ${CMAKE_BINARY_DIR}/generated/qel_version.h @ONLY)
add_library(qel_version INTERFACE)
target_include_directories(qel_version INTERFACE ${CMAKE_BINARY_DIR}/generated)

# Adds every subfolder of the current folder that has a CMakeLists.txt.
function(qel_add_existing_subdirectories)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
       ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child}
       AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# A shared library whose only global symbols are those named in a version script.
function(qel_limit_exports target version_script)
  set_target_properties(${target} PROPERTIES
    C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
    LINK_DEPENDS ${version_script})
  target_link_options(${target} PRIVATE
    "LINKER:--version-script=${version_script}" "LINKER:-Bsymbolic" "LINKER:--no-undefined")
endfunction()

# A note in every program and shared library of the suite with the four numbers of the
# project's version (name "Qelport", type 1), read by the component version list and shown
# by "readelf -n".
configure_file(${CMAKE_SOURCE_DIR}/cmake/qel_version_note.c.in
               ${CMAKE_BINARY_DIR}/generated/qel_version_note.c @ONLY)
function(qel_add_version_notes dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "EXECUTABLE" OR type STREQUAL "SHARED_LIBRARY")
      target_sources(${t} PRIVATE ${CMAKE_BINARY_DIR}/generated/qel_version_note.c)
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    qel_add_version_notes(${sub})
  endforeach()
endfunction()
