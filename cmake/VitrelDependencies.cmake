# Every third-party package the libraries and executables use, found once.
find_package(Eigen3 3.3 REQUIRED NO_MODULE)
find_package(TBB REQUIRED)
find_package(fmt REQUIRED)
find_package(HDF5 REQUIRED COMPONENTS C)
find_package(nlohmann_json 3 REQUIRED)
find_package(ZLIB REQUIRED)
find_package(BZip2 REQUIRED)    # compressed structure files
find_package(LibLZMA REQUIRED)
find_package(OpenSSL REQUIRED COMPONENTS Crypto)  # SHA-256 names of the calculation cache
# Optional: `vitrel-cli batch` shares frames among the ranks of `mpirun`.
option(VITREL_WITH_MPI "Build the batch command with MPI when an MPI is found" ON)
if(VITREL_WITH_MPI)
  find_package(MPI COMPONENTS CXX QUIET)
endif()
# Python (configure with -DPython_EXECUTABLE=/usr/bin/python3) and pybind11: the
# vitrelkit module and the console's embedded interpreter.
set(PYBIND11_FINDPYTHON ON)
find_package(Python REQUIRED COMPONENTS Interpreter Development.Module Development.Embed)
find_package(pybind11 2.10 CONFIG REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(SPGLIB REQUIRED IMPORTED_TARGET spglib)
# Deflates and inflates the chunks of large results-file datasets on all cores
# (zlib streams, as HDF5's deflate filter reads and writes them; faster than zlib).
pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)

# gemmi is header-only on Debian 12.
find_path(GEMMI_INCLUDE_DIR gemmi/cif.hpp REQUIRED)
add_library(vitrel_gemmi INTERFACE)
target_include_directories(vitrel_gemmi SYSTEM INTERFACE ${GEMMI_INCLUDE_DIR})
target_compile_definitions(vitrel_gemmi INTERFACE USE_STD_SNPRINTF)
target_link_libraries(vitrel_gemmi INTERFACE ZLIB::ZLIB)

find_path(CLI11_INCLUDE_DIR CLI/CLI.hpp REQUIRED)

# voro++ (Debian ships neither a CMake nor a pkg-config file): the radical
# Voronoi tessellation of the per-atom volumes.
find_path(VORO_INCLUDE_DIR voro++/voro++.hh REQUIRED)
find_library(VORO_LIBRARY NAMES voro++ REQUIRED)
add_library(vitrel_voro INTERFACE)
target_include_directories(vitrel_voro SYSTEM INTERFACE ${VORO_INCLUDE_DIR})
target_link_libraries(vitrel_voro INTERFACE ${VORO_LIBRARY})
