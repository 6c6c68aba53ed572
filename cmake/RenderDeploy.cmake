# Writes a file of deploy/ for the prefix it is installed under: the files name the default
# prefix, /usr/local, which is replaced by PREFIX.
#   cmake -DIN=deploy/tarvo-server@.service -DOUT=... -DPREFIX=/opt/tarvo -P RenderDeploy.cmake
# Systemd and the scripts split paths at blanks, so a prefix with one is refused.
if(PREFIX MATCHES "[ \t\n\"'\\\\%$;]")
  message(FATAL_ERROR "the prefix \"${PREFIX}\" holds a blank or a special character: "
                      "deploy/ cannot name it")
endif()
string(REGEX REPLACE "/+$" "" _prefix "${PREFIX}")
file(READ "${IN}" _text)
string(REPLACE "/usr/local/" "${_prefix}/" _text "${_text}")
file(WRITE "${OUT}" "${_text}")
if(MODE)
  file(CHMOD "${OUT}" PERMISSIONS ${MODE})
endif()
