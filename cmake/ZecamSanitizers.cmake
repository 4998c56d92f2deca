# zecam_clang_sanitizer_links(DIR): the link settings of a clang sanitizer build, for every target defined
# under DIR; called once the whole tree is read. clang links the sanitizer runtime statically into
# executables only, and its C++ part only when the C++ driver links:
# - shared libraries drop -Wl,--no-undefined (and -Wl,-z,defs): their references to the runtime are
#   left for the loading executable to supply;
# - executables link as C++, so that a C program loading one of our C++ libraries carries the C++ part
#   of the runtime too (the vptr checks and the new/delete interceptors).
function(zecam_clang_sanitizer_links dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "SHARED_LIBRARY" OR type STREQUAL "MODULE_LIBRARY")
      get_target_property(options ${target} LINK_OPTIONS)
      if(options)
        list(REMOVE_ITEM options -Wl,--no-undefined -Wl,-z,defs)
        set_property(TARGET ${target} PROPERTY LINK_OPTIONS ${options})
      endif()
    elseif(type STREQUAL "EXECUTABLE")
      set_property(TARGET ${target} PROPERTY LINKER_LANGUAGE CXX)
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    zecam_clang_sanitizer_links(${sub})
  endforeach()
endfunction()
