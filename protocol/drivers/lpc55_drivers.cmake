# The LPC55xxx flash-driver tables of the protocol library: supplied at build time, checked and
# embedded by embed_lpc55_drivers; without them the library carries placeholders, which it never
# sends (see protocol/lpc55_driver_tables.h).
set(TEBRIN_LPC55_DRIVERS "" CACHE PATH
    "Folder of the LPC55xxx flash-driver tables (Lpc551xDriver.bin, Lpc552xDriver.bin; see the README); empty: none")

tebrin_host_tool(tebrin_embed_lpc55_drivers ${CMAKE_CURRENT_LIST_DIR}/embed_lpc55_drivers.cpp)

# tebrin_lpc55_tables(<name> <folder>|PLACEHOLDER [DEPENDS <files>...]): the tables of the folder,
# checked at build time, as a library of their own.
function(tebrin_lpc55_tables name folder)
  cmake_parse_arguments(TABLES "" "" "DEPENDS" ${ARGN})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${name}.cpp)
  if(folder STREQUAL "PLACEHOLDER")
    set(args --placeholder)
    set(inputs "")
  else()
    set(args ${folder})
    set(inputs ${folder}/Lpc551xDriver.bin ${folder}/Lpc552xDriver.bin)
  endif()
  add_custom_command(
    OUTPUT ${out}
    COMMAND tebrin_embed_lpc55_drivers ${args} ${out}
    DEPENDS tebrin_embed_lpc55_drivers ${inputs} ${TABLES_DEPENDS}
    COMMENT "Checking the LPC55xxx flash-driver tables (${folder})"
    VERBATIM)
  add_library(${name} STATIC ${out})
  tebrin_layer_root(protocol root)
  target_include_directories(${name} PRIVATE ${root})
endfunction()

if(TEBRIN_LPC55_DRIVERS)
  tebrin_supplied_folder(TEBRIN_LPC55_DRIVERS TEBRIN_LPC55_DRIVERS_DIR TEBRIN_LPC55_DRIVERS_STAMP
                         Lpc551xDriver.bin Lpc552xDriver.bin)
  tebrin_lpc55_tables(tebrin_lpc55_tables ${TEBRIN_LPC55_DRIVERS_DIR} DEPENDS ${TEBRIN_LPC55_DRIVERS_STAMP})
else()
  tebrin_lpc55_tables(tebrin_lpc55_tables PLACEHOLDER)
endif()

# Whatever links the protocol library gets the program's tables, unless it names others in its
# TEBRIN_LPC55_TABLES property (a test built with tables of its own).
target_link_libraries(tebrin_protocol INTERFACE
  "$<IF:$<BOOL:$<TARGET_PROPERTY:TEBRIN_LPC55_TABLES>>,$<TARGET_PROPERTY:TEBRIN_LPC55_TABLES>,tebrin_lpc55_tables>")
