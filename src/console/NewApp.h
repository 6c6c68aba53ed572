// tarvo-server --new-app NAME [DIR]: the two files of a hello app that builds against the
// installed SDK, as a starting point.
#pragma once

#include <string>

namespace tarvo {

// Writes DIR/CMakeLists.txt and DIR/NAME.cpp (DIR defaults to ./NAME and is created). NAME is
// the app's name, so the name of its page and library: ASCII letters, digits, '_' and '-',
// starting with a letter. Existing files are never overwritten. Returns the exit code: 0 done,
// 1 a file could not be written or exists already, 2 a bad name; says why on stderr.
int WriteNewApp(const std::string& AName, std::string ADir);

} // namespace tarvo
