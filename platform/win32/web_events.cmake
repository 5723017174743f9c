# Writes the page's table of event kinds (QvEvent, a --js-library) from
# web_events.h, the one list both halves of the browser backend use:
#   cmake -DIN=web_events.h -DOUT=web_events.js -P web_events.cmake
file(STRINGS ${IN} lines REGEX "^ *k[A-Za-z]+ = [0-9]+,? *(//.*)?$")
set(entries "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^ *k([A-Za-z]+) = ([0-9]+).*$" "\\1: \\2" entry "${line}")
  list(APPEND entries "    ${entry}")
endforeach()
list(LENGTH entries count)
if(count EQUAL 0)
  message(FATAL_ERROR "${IN}: no event kinds found (lines like 'kMove = 1,')")
endif()
# Each `constexpr int kName = N;` is a number of its own, Name: N.
file(STRINGS ${IN} numbers REGEX "^constexpr int k[A-Za-z]+ = [0-9]+;")
foreach(line IN LISTS numbers)
  string(REGEX REPLACE "^constexpr int k([A-Za-z]+) = ([0-9]+);.*$" "\\1: \\2" entry "${line}")
  list(APPEND entries "    ${entry}")
endforeach()
foreach(name RecordInts WheelDelta)
  if(NOT entries MATCHES "    ${name}: [0-9]+")
    message(FATAL_ERROR "${IN}: no 'constexpr int k${name} = N;'")
  endif()
endforeach()
list(JOIN entries ",\n" body)
file(WRITE ${OUT} "// Made by the build from platform/win32/web_events.h; do not edit.
var LibraryQuorvaleneWebEvents = {
  $QvEvent: {
${body}
  },
};
mergeInto(LibraryManager.library, LibraryQuorvaleneWebEvents);
")
