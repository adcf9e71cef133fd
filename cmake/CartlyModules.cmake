# cartly_module(name DIR dir SOURCES f... [MODULES m...] [LIBS l...])
#   A static library of the sources in `dir` (relative to the source tree; a
#   missing file fails the configure step). It links the cartly modules in
#   MODULES and the outside libraries in LIBS, and sees the headers of exactly
#   those modules, their own dependencies and itself: its include root is a
#   folder in the build tree holding one link per visible module
#   ("base" -> src/base, "storage/app_storage" -> src/storage/app_storage), so an
#   #include of a module it may not use fails to compile.
set(CARTLY_INCLUDE_FARM ${CMAKE_BINARY_DIR}/module-include)
file(REMOVE_RECURSE ${CARTLY_INCLUDE_FARM})

function(cartly_module name)
  cmake_parse_arguments(M "" "DIR" "SOURCES;MODULES;LIBS" ${ARGN})
  set(sources "")
  foreach(f ${M_SOURCES})
    set(path ${CMAKE_SOURCE_DIR}/${M_DIR}/${f})
    if(NOT EXISTS ${path})
      message(FATAL_ERROR "${name}: no source file ${M_DIR}/${f}")
    endif()
    list(APPEND sources ${path})
  endforeach()
  add_library(${name} STATIC ${sources})
  target_link_libraries(${name} PUBLIC ${M_MODULES} ${M_LIBS})

  # The folders this module may include from: its own and its modules'.
  set(visible ${M_DIR})
  foreach(m ${M_MODULES})
    get_target_property(dirs ${m} CARTLY_VISIBLE_DIRS)
    if(dirs)
      list(APPEND visible ${dirs})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES visible)
  set_target_properties(${name} PROPERTIES CARTLY_VISIBLE_DIRS "${visible}")

  set(root ${CARTLY_INCLUDE_FARM}/${name})
  foreach(dir ${visible})
    string(REGEX REPLACE "^src/" "" link ${dir})
    get_filename_component(parent ${root}/${link} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${dir} ${root}/${link} SYMBOLIC)
  endforeach()
  target_include_directories(${name} PUBLIC ${root})
endfunction()
