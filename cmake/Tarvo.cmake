# Helpers for plug-ins. A renderer serves one class and is named qx<class>.dll;
# an app is named <name>.dll. Both are ELF shared objects that link the SDK.
#
# The same file serves the source tree and the installed SDK (find_package(Tarvo)). What differs
# is set by the includer:
#   TARVO_HOME          the build's runnable home: plug-ins go to its vcls/ and apps/
#   TARVO_SDK_TARGET    the SDK library target (tarvo_vcl in the tree, Tarvo::vcl installed)
#   TARVO_INSTALL_HOME  where `cmake --install` puts the plug-ins built into vcls/ and apps/
#                       (relative to the install prefix, or absolute); unset: not installed
#   TARVO_PLUGIN_BUILD_RPATH  where the SDK library is found at build time; the loading server
#                       has it already, so this only matters to ldd and the like

function(_tarvo_plugin target outdir outname)
  if(NOT DEFINED TARVO_PLUGIN_BUILD_RPATH)
    set(TARVO_PLUGIN_BUILD_RPATH "$ORIGIN/..")
  endif()
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    SUFFIX ".dll"
    OUTPUT_NAME ${outname}
    LIBRARY_OUTPUT_DIRECTORY ${TARVO_HOME}/${outdir}
    CXX_VISIBILITY_PRESET hidden
    BUILD_RPATH "${TARVO_PLUGIN_BUILD_RPATH}"
    INSTALL_RPATH "$ORIGIN/..")
  target_link_libraries(${target} PRIVATE ${TARVO_SDK_TARGET})
  # Only the home's own folders are installed; fixtures built elsewhere are not.
  if(DEFINED TARVO_INSTALL_HOME AND (outdir STREQUAL "apps" OR outdir STREQUAL "vcls"))
    install(TARGETS ${target} LIBRARY DESTINATION ${TARVO_INSTALL_HOME}/${outdir})
  endif()
endfunction()

# tarvo_add_renderer(TButton SOURCES a.cpp ... [LIBS x y])
function(tarvo_add_renderer class)
  cmake_parse_arguments(R "" "" "SOURCES;LIBS" ${ARGN})
  string(TOLOWER "qx${class}" name)
  add_library(${name} MODULE ${R_SOURCES})
  _tarvo_plugin(${name} vcls ${name})
  if(R_LIBS)
    target_link_libraries(${name} PRIVATE ${R_LIBS})
  endif()
endfunction()

# tarvo_add_app(demo SOURCES demo.cpp ... [OUTDIR apps])
function(tarvo_add_app name)
  cmake_parse_arguments(A "" "OUTDIR" "SOURCES;LIBS" ${ARGN})
  if(NOT A_OUTDIR)
    set(A_OUTDIR apps)
  endif()
  add_library(app_${name} MODULE ${A_SOURCES})
  _tarvo_plugin(app_${name} ${A_OUTDIR} ${name})
  if(A_LIBS)
    target_link_libraries(app_${name} PRIVATE ${A_LIBS})
  endif()
endfunction()

# tarvo_fast_malloc(target): the executable allocates through mimalloc when it is installed
# (libmimalloc-dev) and the build is not sanitized. Sessions are trees of small objects made
# and freed by the hundred thousand; glibc's allocator spends most of a reaping tick in free().
# Plug-ins loaded by the executable allocate through it too.
function(tarvo_fast_malloc target)
  if(TARVO_SANITIZE)
    return()
  endif()
  find_library(TARVO_MIMALLOC_LIB NAMES mimalloc)
  if(TARVO_MIMALLOC_LIB)
    # Linked even though nothing calls it by name: its malloc takes precedence over libc's.
    target_link_libraries(${target} PRIVATE "-Wl,--push-state,--no-as-needed"
                                            ${TARVO_MIMALLOC_LIB} "-Wl,--pop-state")
  endif()
endfunction()
