# add_platform_sources(<target> <folder> <platform-parent>)
#
# Adds to <target> every .cpp file of <folder> and of the platform folder
# under <platform-parent>: win32/ when building for Windows, posix/ otherwise.
# The folders are globbed so that a new file needs no edit here, and the glob
# is redone at build time. An empty folder is a configuration error: a target
# without its platform files would otherwise build and fail only at link time,
# or not at all where nothing links it.
function(add_platform_sources target folder platform_parent)
  if(WIN32)
    set(platform win32)
  else()
    set(platform posix)
  endif()
  file(GLOB common CONFIGURE_DEPENDS ${folder}/*.cpp)
  file(GLOB specific CONFIGURE_DEPENDS ${platform_parent}/${platform}/*.cpp)
  if(NOT common)
    message(FATAL_ERROR "${target}: no .cpp files in ${folder}")
  endif()
  if(NOT specific)
    message(FATAL_ERROR "${target}: no .cpp files in ${platform_parent}/${platform}")
  endif()
  target_sources(${target} PRIVATE ${common} ${specific})
endfunction()
