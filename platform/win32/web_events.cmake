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
file(STRINGS ${IN} ints REGEX "^constexpr int kRecordInts = [0-9]+")
string(REGEX REPLACE "^.* = ([0-9]+).*$" "\\1" record_ints "${ints}")
if(NOT record_ints MATCHES "^[0-9]+$")
  message(FATAL_ERROR "${IN}: no 'constexpr int kRecordInts = N;'")
endif()
list(APPEND entries "    RecordInts: ${record_ints}")
list(JOIN entries ",\n" body)
file(WRITE ${OUT} "// Made by the build from platform/win32/web_events.h; do not edit.
var LibraryQuorvaleneWebEvents = {
  $QvEvent: {
${body}
  },
};
mergeInto(LibraryManager.library, LibraryQuorvaleneWebEvents);
")
