# Installs the pkg-config module for the prefix of this install, as part of
# `cmake --install` (which sets CMAKE_INSTALL_PREFIX from --prefix, and cpack
# to the packages' prefix). Its folders are absolute and normal: no "." or
# ".." parts and no trailing slash, so that pkg-config recognises the system
# folders and leaves them out of its output.
# Set by the install rule: SUDOKU_PC_TEMPLATE, SUDOKU_PC_WORK_DIR (a folder of
# the build tree to write the module in first), SUDOKU_PC_DIR,
# SUDOKU_PC_INCLUDEDIR, SUDOKU_PC_LIBDIR (each relative to the prefix or
# absolute) and PROJECT_VERSION.

# path made absolute against the prefix, and normal.
function(sudoku_pc_absolute out path)
  if(NOT IS_ABSOLUTE "${path}")
    set(path "${SUDOKU_PC_PREFIX}/${path}")
  endif()
  cmake_path(NORMAL_PATH path)
  string(REGEX REPLACE "(.)/+$" "\\1" path "${path}")
  set(${out} "${path}" PARENT_SCOPE)
endfunction()

set(SUDOKU_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
if(NOT IS_ABSOLUTE "${SUDOKU_PC_PREFIX}")
  # A relative --prefix is taken from the folder the install runs in.
  get_filename_component(SUDOKU_PC_PREFIX "${SUDOKU_PC_PREFIX}" ABSOLUTE)
endif()
sudoku_pc_absolute(SUDOKU_PC_PREFIX "${SUDOKU_PC_PREFIX}")
sudoku_pc_absolute(SUDOKU_PC_INCLUDEDIR "${SUDOKU_PC_INCLUDEDIR}")
sudoku_pc_absolute(SUDOKU_PC_LIBDIR "${SUDOKU_PC_LIBDIR}")

# Installs of other prefixes may run at the same time from the same build:
# each writes its own copy.
string(SHA1 key "$ENV{DESTDIR}|${SUDOKU_PC_PREFIX}")
set(work "${SUDOKU_PC_WORK_DIR}/${key}")
configure_file("${SUDOKU_PC_TEMPLATE}" "${work}/sudoku-solver.pc" @ONLY)
if(NOT IS_ABSOLUTE "${SUDOKU_PC_DIR}")
  set(SUDOKU_PC_DIR "${CMAKE_INSTALL_PREFIX}/${SUDOKU_PC_DIR}")
endif()
file(INSTALL DESTINATION "${SUDOKU_PC_DIR}" TYPE FILE
  FILES "${work}/sudoku-solver.pc")
