# Lays out ${TARVO_HOME}/dist from node_modules: the browser libraries that generated pages load
# from the "dist" resource base. Versions are pinned in package-lock.json. When node_modules is
# missing or older than the lock file, configuring runs `npm ci` once; without npm it stops
# with a message saying what to run.

set(_tarvo_lock ${CMAKE_SOURCE_DIR}/package-lock.json)
set(_tarvo_modules ${CMAKE_SOURCE_DIR}/node_modules)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_tarvo_lock})

# source (below node_modules) -> destination (below dist)
set(_tarvo_dist_files
  vue/dist/vue.js vue.js
  element-ui/lib/index.js index.js
  axios/dist/axios.min.js axios.min.js
  element-ui/lib/theme-chalk/index.css theme-chalk/index.css
  element-ui/lib/theme-chalk/fonts/element-icons.ttf theme-chalk/fonts/element-icons.ttf
  element-ui/lib/theme-chalk/fonts/element-icons.woff theme-chalk/fonts/element-icons.woff)

function(_tarvo_modules_ready out)
  set(_ready TRUE)
  if(NOT EXISTS ${_tarvo_modules}/.package-lock.json
     OR ${_tarvo_lock} IS_NEWER_THAN ${_tarvo_modules}/.package-lock.json
     OR NOT EXISTS ${_tarvo_modules}/playwright-core/package.json)
    set(_ready FALSE)
  endif()
  list(LENGTH _tarvo_dist_files _n)
  math(EXPR _last "${_n} - 2")
  foreach(_i RANGE 0 ${_last} 2)
    list(GET _tarvo_dist_files ${_i} _src)
    if(NOT EXISTS ${_tarvo_modules}/${_src})
      set(_ready FALSE)
    endif()
  endforeach()
  set(${out} ${_ready} PARENT_SCOPE)
endfunction()

_tarvo_modules_ready(_tarvo_ready)
if(NOT _tarvo_ready)
  find_program(TARVO_NPM npm)
  if(NOT TARVO_NPM)
    message(FATAL_ERROR "The browser libraries are not installed: run `npm ci` in "
                        "${CMAKE_SOURCE_DIR} (needs Node.js 20 and npm), then configure again.")
  endif()
  # Several build folders may be configured at once; one npm at a time in the shared tree.
  # The lock file lives outside the tree: file(LOCK) empties the file it locks.
  string(MD5 _tarvo_tree_id ${CMAKE_SOURCE_DIR})
  set(_tarvo_npm_lock /tmp/tarvo-npm-${_tarvo_tree_id}.lock)
  file(LOCK ${_tarvo_npm_lock} GUARD PROCESS TIMEOUT 600)
  _tarvo_modules_ready(_tarvo_ready)
  if(NOT _tarvo_ready)
    message(STATUS "Installing the browser libraries: npm ci")
    execute_process(COMMAND ${TARVO_NPM} ci --no-audit --no-fund
                    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
                    RESULT_VARIABLE _tarvo_npm_rc)
    if(NOT _tarvo_npm_rc EQUAL 0)
      message(FATAL_ERROR "`npm ci` failed in ${CMAKE_SOURCE_DIR} (exit ${_tarvo_npm_rc}); "
                          "run it by hand to see why, then configure again.")
    endif()
  endif()
  file(LOCK ${_tarvo_npm_lock} RELEASE)
endif()

set(_tarvo_dist_outputs)
list(LENGTH _tarvo_dist_files _n)
math(EXPR _last "${_n} - 2")
foreach(_i RANGE 0 ${_last} 2)
  math(EXPR _j "${_i} + 1")
  list(GET _tarvo_dist_files ${_i} _src)
  list(GET _tarvo_dist_files ${_j} _dst)
  if(NOT EXISTS ${_tarvo_modules}/${_src})
    message(FATAL_ERROR "node_modules/${_src} is missing: run `npm ci` in ${CMAKE_SOURCE_DIR}.")
  endif()
  add_custom_command(OUTPUT ${TARVO_HOME}/dist/${_dst}
                     COMMAND ${CMAKE_COMMAND} -E copy ${_tarvo_modules}/${_src}
                             ${TARVO_HOME}/dist/${_dst}
                     DEPENDS ${_tarvo_modules}/${_src}
                     COMMENT "dist/${_dst}" VERBATIM)
  list(APPEND _tarvo_dist_outputs ${TARVO_HOME}/dist/${_dst})
endforeach()

add_custom_target(tarvo_dist ALL DEPENDS ${_tarvo_dist_outputs})
