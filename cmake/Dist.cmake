# Lays out ${TARVO_HOME}/dist from node_modules: the browser libraries that generated pages load
# from the "dist" resource base. Versions are pinned in package-lock.json. When node_modules is
# missing or older than the lock file, configuring runs `npm ci` once; without npm it stops
# with a message saying what to run. Text files get .gz and .br copies beside them, which the
# server sends to clients that take them; pages name the files with ?v=<version>, a hash of
# their contents, so browsers may keep them for good.

set(_tarvo_lock ${CMAKE_SOURCE_DIR}/package-lock.json)
set(_tarvo_modules ${CMAKE_SOURCE_DIR}/node_modules)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_tarvo_lock})

# source (below node_modules) -> destination (below dist). The pages name the files as they
# always have; vue.js is Vue's production build.
set(_tarvo_dist_files
  vue/dist/vue.min.js vue.js
  element-ui/lib/index.js index.js
  axios/dist/axios.min.js axios.min.js
  element-ui/lib/umd/locale/en.js locale/en.js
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
# The version the pages put in the files' URLs: it changes whenever any of the files does.
set(_tarvo_dist_hashes)
foreach(_i RANGE 0 ${_last} 2)
  math(EXPR _j "${_i} + 1")
  list(GET _tarvo_dist_files ${_i} _src)
  list(GET _tarvo_dist_files ${_j} _dst)
  if(NOT EXISTS ${_tarvo_modules}/${_src})
    message(FATAL_ERROR "node_modules/${_src} is missing: run `npm ci` in ${CMAKE_SOURCE_DIR}.")
  endif()
  file(SHA256 ${_tarvo_modules}/${_src} _hash)
  list(APPEND _tarvo_dist_hashes ${_dst} ${_hash})
endforeach()
string(SHA256 _tarvo_dist_all "${_tarvo_dist_hashes}")
string(SUBSTRING ${_tarvo_dist_all} 0 12 TARVO_DIST_VERSION)
target_compile_definitions(tarvo_pages PRIVATE TARVO_DIST_VERSION="${TARVO_DIST_VERSION}")

foreach(_i RANGE 0 ${_last} 2)
  math(EXPR _j "${_i} + 1")
  list(GET _tarvo_dist_files ${_i} _src)
  list(GET _tarvo_dist_files ${_j} _dst)
  if(_dst MATCHES "\\.css$")
    # The style sheet names its fonts with the version too, so they are kept for good as well.
    set(_cmd ${CMAKE_COMMAND} -DIN=${_tarvo_modules}/${_src} -DOUT=${TARVO_HOME}/dist/${_dst}
             -DVERSION=${TARVO_DIST_VERSION} -P ${CMAKE_SOURCE_DIR}/cmake/DistCss.cmake)
  else()
    set(_cmd ${CMAKE_COMMAND} -E copy ${_tarvo_modules}/${_src} ${TARVO_HOME}/dist/${_dst})
  endif()
  add_custom_command(OUTPUT ${TARVO_HOME}/dist/${_dst}
                     COMMAND ${_cmd}
                     DEPENDS ${_tarvo_modules}/${_src} ${CMAKE_SOURCE_DIR}/cmake/DistCss.cmake
                     COMMENT "dist/${_dst}" VERBATIM)
  list(APPEND _tarvo_dist_outputs ${TARVO_HOME}/dist/${_dst})
endforeach()

find_program(TARVO_GZIP gzip)
find_program(TARVO_BROTLI brotli)
if(NOT TARVO_GZIP OR NOT TARVO_BROTLI)
  message(WARNING "gzip or brotli is missing: dist/ gets no precompressed copies "
                  "(apt-get install gzip brotli)")
endif()
foreach(_i RANGE 0 ${_last} 2)
  math(EXPR _j "${_i} + 1")
  list(GET _tarvo_dist_files ${_i} _src)
  list(GET _tarvo_dist_files ${_j} _dst)
  if(NOT _dst MATCHES "\\.(js|css|ttf)$")
    continue()
  endif()
  set(_out ${TARVO_HOME}/dist/${_dst})
  # Written through a shell so that each copy is newer than its file: the server ignores a copy
  # older than the file it stands for.
  foreach(_coding gz br)
    if(_coding STREQUAL "gz" AND TARVO_GZIP)
      set(_cmd "${TARVO_GZIP}" -9 -n -c)
    elseif(_coding STREQUAL "br" AND TARVO_BROTLI)
      set(_cmd "${TARVO_BROTLI}" -q 11 -c)
    else()
      continue()
    endif()
    add_custom_command(OUTPUT ${_out}.${_coding}
                       COMMAND sh -c "\"$0\" \"$@\" > \"${_out}.${_coding}.tmp\" && mv -f \"${_out}.${_coding}.tmp\" \"${_out}.${_coding}\""
                               ${_cmd} ${_out}
                       DEPENDS ${_out}
                       COMMENT "dist/${_dst}.${_coding}" VERBATIM)
    list(APPEND _tarvo_dist_outputs ${_out}.${_coding})
  endforeach()
endforeach()
add_custom_target(tarvo_dist ALL DEPENDS ${_tarvo_dist_outputs})
