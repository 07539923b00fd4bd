# cmake -DSTAMP=<file> -DFILES=<file;...> -P content_stamp.cmake
# Writes into STAMP what the files hold (a SHA-256 each) and leaves STAMP alone, date included,
# while that is unchanged: a build step that depends on STAMP runs again exactly when a file's
# content moved, whatever the file's own date says. Only what a check would read is hashed: a
# missing file, a folder, a file of size 0 (which a pipe or a device also shows) or one far
# larger than any supplied input are written down as such, unread, and the check that comes
# next says what is wrong with them.
set(largest 1048576)
set(text "")
foreach(f IN LISTS FILES)
  if(NOT EXISTS "${f}")
    set(what "missing")
  elseif(IS_DIRECTORY "${f}")
    set(what "a folder")
  else()
    file(SIZE "${f}" size)
    if(size EQUAL 0 OR size GREATER largest)
      file(TIMESTAMP "${f}" date "%Y-%m-%dT%H:%M:%S" UTC)
      set(what "${size} bytes, unread, dated ${date}")
    else()
      file(SHA256 "${f}" what)
    endif()
  endif()
  string(APPEND text "${f}: ${what}\n")
endforeach()
set(old "")
if(EXISTS "${STAMP}")
  file(READ "${STAMP}" old)
endif()
if(NOT old STREQUAL text)
  file(WRITE "${STAMP}" "${text}")
endif()
