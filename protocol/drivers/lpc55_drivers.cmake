# The LPC55xxx flash-driver tables of the protocol library: supplied at build time, checked and
# embedded by embed_lpc55_drivers; without them the library carries placeholders, which it never
# sends (see protocol/lpc55_driver_tables.h).
set(TEBRIN_LPC55_DRIVERS "" CACHE PATH
    "Folder of the LPC55xxx flash-driver tables (Lpc551xDriver.bin, Lpc552xDriver.bin; see the README); empty: none")

add_executable(tebrin_embed_lpc55_drivers ${CMAKE_CURRENT_LIST_DIR}/embed_lpc55_drivers.cpp)
target_compile_options(tebrin_embed_lpc55_drivers PRIVATE ${TEBRIN_WARNINGS})
set_target_properties(tebrin_embed_lpc55_drivers PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)

set(TEBRIN_LPC55_TABLES_CPP ${CMAKE_BINARY_DIR}/protocol/lpc55_driver_set.cpp)
if(TEBRIN_LPC55_DRIVERS)
  get_filename_component(TEBRIN_LPC55_DRIVERS_DIR ${TEBRIN_LPC55_DRIVERS} ABSOLUTE)
  foreach(f Lpc551xDriver.bin Lpc552xDriver.bin)
    if(NOT EXISTS ${TEBRIN_LPC55_DRIVERS_DIR}/${f})
      message(FATAL_ERROR "TEBRIN_LPC55_DRIVERS: ${TEBRIN_LPC55_DRIVERS_DIR} holds no ${f}")
    endif()
  endforeach()
  add_custom_command(
    OUTPUT ${TEBRIN_LPC55_TABLES_CPP}
    COMMAND tebrin_embed_lpc55_drivers ${TEBRIN_LPC55_DRIVERS_DIR} ${TEBRIN_LPC55_TABLES_CPP}
    DEPENDS tebrin_embed_lpc55_drivers ${TEBRIN_LPC55_DRIVERS_DIR}/Lpc551xDriver.bin
            ${TEBRIN_LPC55_DRIVERS_DIR}/Lpc552xDriver.bin
    COMMENT "Checking the LPC55xxx flash-driver tables in ${TEBRIN_LPC55_DRIVERS_DIR}"
    VERBATIM)
else()
  add_custom_command(
    OUTPUT ${TEBRIN_LPC55_TABLES_CPP}
    COMMAND tebrin_embed_lpc55_drivers --placeholder ${TEBRIN_LPC55_TABLES_CPP}
    DEPENDS tebrin_embed_lpc55_drivers
    COMMENT "Making placeholder LPC55xxx flash-driver tables"
    VERBATIM)
endif()
target_sources(tebrin_protocol PRIVATE ${TEBRIN_LPC55_TABLES_CPP})
