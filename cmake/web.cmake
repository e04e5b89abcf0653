# The web build: tifflb, qel_all's machine and library code, tagdump and tiffshow compiled
# by Emscripten with the page's host (host/web) in place of the Linux one, written with the
# page into site/. What the toolchain cannot make comes from a native build of the same tree
# inside this one (native/, tests and benchmarks off): the BIOS font's tables, the sample
# pictures (mksamples), and the native tagdump and tiffshow the browser tests compare with.
# Left out of the page: the shared libraries, the window and terminal modules and their
# loader, libpng snapshots, threads, signals and terminal modes, the examples and the
# GoogleTest suites (they run in the native builds).
include(ExternalProject)

set(QEL_NATIVE_DIR ${CMAKE_BINARY_DIR}/native)
set(QEL_NATIVE_SAMPLES ${QEL_NATIVE_DIR}/samples)
set(QEL_SITE_DIR ${CMAKE_BINARY_DIR}/site)
set(QEL_SAMPLE_NAMES testcard.tif greyramp.tif pattern.tif palette.tif)
# The font tables are the native build's, unless a QEL_FONT_TABLES of its own is given.
set(native_tables ${QEL_NATIVE_DIR}/bios/font_tables.cpp)
if(NOT QEL_FONT_TABLES)
  set(QEL_FONT_TABLES ${native_tables} CACHE FILEPATH "The BIOS font tables of a native build, for a cross build")
endif()
if(QEL_FONT_TABLES STREQUAL native_tables)
  set(QEL_FONT_TABLES_TARGET native)
endif()
# Under make, the native build shares the jobs of the make that runs this one.
set(native_targets tagdump tiffshow mksamples samples)
if(CMAKE_GENERATOR MATCHES "Makefiles")
  set(native_build $(MAKE) ${native_targets})
else()
  set(native_build ${CMAKE_COMMAND} --build ${QEL_NATIVE_DIR} --target ${native_targets})
endif()
ExternalProject_Add(native
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${QEL_NATIVE_DIR}
  CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DQEL_TESTS=OFF -DQEL_BENCH=OFF -DQEL_EXAMPLES=ON
  BUILD_COMMAND ${native_build}
  BUILD_BYPRODUCTS ${native_tables}
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  USES_TERMINAL_BUILD ON)

add_subdirectory(bios)
add_subdirectory(dos)
add_subdirectory(qel_all)
add_subdirectory(tifflb)
add_subdirectory(host/web)
add_subdirectory(program)
add_subdirectory(tagdump)
add_subdirectory(tiffshow)
qel_page_program(tiffshow qelTiffshow ON)
qel_page_program(tagdump qelTagdump OFF)
qel_site()

if(QEL_TESTS)
  enable_testing()
  add_subdirectory(tests/web)
endif()
