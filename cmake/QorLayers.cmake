# Layers of the tree and the direction in which they may use each other.
#
# qor_layer(<target> <path>...) gives <target> an include root of its own
# that holds only <path>s (folders or single headers below the source tree);
# the targets it links add the roots of the layers below it. A header of a
# layer above is then not there at all, so an include that points up fails
# to compile.
function(qor_layer target)
  set(view ${PROJECT_BINARY_DIR}/layers/${target})
  # Made anew each time, so that a folder the target no longer names (or a
  # link to a whole tree that now has layers inside it) does not stay in
  # reach. The links are removed, never followed.
  file(REMOVE_RECURSE ${view})
  foreach(folder ${ARGN})
    set(link ${view}/${folder})
    get_filename_component(parent ${link} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${link} SYMBOLIC)
  endforeach()
  get_target_property(kind ${target} TYPE)
  if(kind STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE $<BUILD_INTERFACE:${view}>)
  else()
    target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${view}>)
  endif()
endfunction()
