# cmake -DSOURCE=<tree> -DGEN_FIRMWARE=<tool> -DEMBED_LPC55=<tool> -DMAKE_PROGRAM=<ninja>
#       -DCXX=<compiler> -DCC=<compiler> -P replaced_in_place.cmake
# A supplied firmware set and LPC55xxx driver tables replaced in place by files with older dates
# (as cp -p, tar x and rsync -a leave them) are checked and embedded again. The project is
# configured in a temporary folder of its own with both folders supplied, and its build makes
# the two generated sources: first from set A and tables A, then, after B's files were copied
# over them with dates older than anything built, from B. An unchanged build stays "no work to
# do" before and after.
foreach(v SOURCE GEN_FIRMWARE EMBED_LPC55 MAKE_PROGRAM CXX CC)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "${v} is not given")
  endif()
endforeach()

set(tmp "$ENV{TMPDIR}")
if(NOT tmp)
  set(tmp /tmp)
endif()
string(RANDOM LENGTH 10 suffix)
set(work "${tmp}/tebrin-replaced-${suffix}")
file(MAKE_DIRECTORY ${work}/fw ${work}/lpc)

macro(fail what)
  file(REMOVE_RECURSE ${work})
  message(FATAL_ERROR "${what}")
endmacro()

# run(<out-var> <command>...): the command's output; a failure fails the test.
function(run out)
  execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE o ERROR_VARIABLE o RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    fail("${ARGN} failed (${rc}):\n${o}")
  endif()
  set(${out} "${o}" PARENT_SCOPE)
endfunction()

# words(<out-var> <table file>): words 3 to 5 of a driver table as the generated source writes them.
function(words out table)
  file(READ ${table} hex LIMIT 12 HEX)
  string(TOUPPER "${hex}" hex)
  set(text "")
  foreach(at 12 16 20)
    math(EXPR hi "${at} + 2")
    string(SUBSTRING "${hex}" ${at} 2 lo_byte)
    string(SUBSTRING "${hex}" ${hi} 2 hi_byte)
    list(APPEND text "0x${hi_byte}${lo_byte}")
  endforeach()
  list(JOIN text ", " text)
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Two sets and two pairs of tables, B's dated long before anything this test builds.
run(o ${GEN_FIRMWARE} ${work}/a ${work}/a.plain 0x1111 0x1357 0xBEEF)
run(o ${GEN_FIRMWARE} ${work}/b ${work}/b.plain 0x2222 0x2468 0x9ACE)
file(MAKE_DIRECTORY ${work}/ta ${work}/tb)
run(o ${EMBED_LPC55} --make ${work}/ta 0xA)
run(o ${EMBED_LPC55} --make ${work}/tb 0xB)
file(GLOB older ${work}/b/* ${work}/tb/*)
run(o touch -d "2020-01-02 03:04:05" ${older})

set(build ${work}/build)
set(store ${build}/updater/tebrin_fw_store/store.cpp)
set(tables ${build}/tebrin_lpc55_tables.cpp)

# build(<expect-no-work>): builds the two generated sources and a library with its automatic
# moc in the folder whose configure inputs the content checks could be (its moc would run them
# again in every build).
function(build no_work)
  run(o ${CMAKE_COMMAND} --build ${build} --target updater/tebrin_fw_store/store.cpp tebrin_lpc55_tables.cpp
        tebrin_base)
  if(no_work AND NOT o MATCHES "ninja: no work to do")
    fail("an unchanged build did work:\n${o}")
  endif()
endfunction()

# holds(<set> <checksum1> <tables>): the generated sources hold that set and those tables.
function(holds set sum1 tab)
  file(READ ${store} s)
  if(NOT s MATCHES "const uint16_t FwImageCheckSum1 = ${sum1};")
    string(REGEX MATCH "FwImageCheckSum1 = [^;]*" got "${s}")
    fail("after set ${set} went in, the store holds ${got}, not ${sum1}")
  endif()
  file(READ ${tables} t)
  foreach(name Lpc551xDriver Lpc552xDriver)
    words(w ${work}/${tab}/${name}.bin)
    string(FIND "${t}" "${w}" at)
    if(at EQUAL -1)
      fail("after tables ${tab} went in, ${name}'s words 3 to 5 (${w}) are not in ${tables}")
    endif()
  endforeach()
endfunction()

run(o cp -p ${work}/a/FwImage.bin ${work}/a/FwSet.txt ${work}/fw/)
run(o cp -p ${work}/ta/Lpc551xDriver.bin ${work}/ta/Lpc552xDriver.bin ${work}/lpc/)
run(o ${CMAKE_COMMAND} -S ${SOURCE} -B ${build} -G Ninja -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}
      -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_C_COMPILER=${CC} -DBUILD_TESTING=OFF -DTEBRIN_BENCH=OFF
      -DTEBRIN_FW_SET=${work}/fw -DTEBRIN_LPC55_DRIVERS=${work}/lpc)
build(FALSE)
holds(A 0x1357 ta)
build(TRUE)

run(o cp -p ${work}/b/FwImage.bin ${work}/b/FwSet.txt ${work}/fw/)
run(o cp -p ${work}/tb/Lpc551xDriver.bin ${work}/tb/Lpc552xDriver.bin ${work}/lpc/)
build(FALSE)
holds(B 0x2468 tb)
build(TRUE)

file(REMOVE_RECURSE ${work})
