# Header sets precompiled once per target (or shared with REUSE_FROM) for the
# desktop application, the command line and the tests: system and third-party
# headers only, so that editing our own headers never rebuilds one.
#
# A precompiled header makes every header in it visible to every file of the
# target, which can change what an unqualified call finds (argument-dependent
# lookup: a local quoted(std::string) loses to std::quoted). The Qt-free layers
# therefore go without; the targets here were checked to build and test alike.
set(VITREL_PCH_CORE
  <algorithm> <array> <cmath> <cstdint> <filesystem> <fstream> <functional> <map> <memory> <optional>
  <set> <sstream> <string> <string_view> <utility> <vector>
  <Eigen/Dense> <fmt/format.h>)

# Clang builds (the fuzz build) force-include a shim before every file, which
# a precompiled header would have to follow; they go without.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(CMAKE_DISABLE_PRECOMPILE_HEADERS ON)
endif()

# TBB before Qt: Qt's `emit` macro breaks TBB's headers included after it.
set(VITREL_PCH_GUI
  ${VITREL_PCH_CORE}
  <tbb/blocked_range.h> <tbb/parallel_for.h>
  <QApplication> <QCheckBox> <QComboBox> <QDialog> <QFormLayout> <QGroupBox> <QHBoxLayout>
  <QHeaderView> <QLabel> <QLineEdit> <QMessageBox> <QPushButton> <QSignalBlocker> <QString>
  <QTableWidget> <QVBoxLayout> <QWidget>
  <qcustomplot.h>
  <vtkActor.h> <vtkPolyDataMapper.h> <vtkProperty.h> <vtkRenderer.h> <vtkSmartPointer.h>)

set(VITREL_PCH_UNIT_TESTS ${VITREL_PCH_CORE} <random> <gtest/gtest.h> <gmock/gmock.h>)
set(VITREL_PCH_GUI_TESTS ${VITREL_PCH_GUI} <QTest>)

# The first target builds the precompiled header and the others reuse it, so
# all of them must be compiled alike (executables only: -fPIE and -fPIC differ).
function(vitrel_shared_precompiled_headers)
  cmake_parse_arguments(P "" "" "TARGETS;HEADERS" ${ARGN})
  list(POP_FRONT P_TARGETS first)
  target_precompile_headers(${first} PRIVATE ${P_HEADERS})
  foreach(target IN LISTS P_TARGETS)
    target_precompile_headers(${target} REUSE_FROM ${first})
  endforeach()
endfunction()
