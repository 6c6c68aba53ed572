# Helpers for plug-ins. A renderer serves one class and is named qx<class>.dll;
# an app is named <name>.dll. Both are ELF shared objects that link the SDK.

function(_tarvo_plugin target outdir outname)
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    SUFFIX ".dll"
    OUTPUT_NAME ${outname}
    LIBRARY_OUTPUT_DIRECTORY ${TARVO_HOME}/${outdir}
    CXX_VISIBILITY_PRESET hidden
    BUILD_RPATH "$ORIGIN/.."
    INSTALL_RPATH "$ORIGIN/..")
  target_link_libraries(${target} PRIVATE tarvo_vcl)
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
