// The header every plot-data text export starts with, and its writer.
#include "computation/plot_export.hpp"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "core/errors.hpp"
#include "test_support.hpp"
#include "util/version.hpp"

namespace vitrel::computation {
namespace {

// Pins the export header byte for byte, including the space before the line ends that follow the
// version, the file name and each extra line.
TEST(PlotExport, HeaderLines) {
  const std::string v = vitrel::version;
  EXPECT_EQ(plot_export_header("Histograms of tetrahedral order (q-value)", "glass.xyz",
                               {"Center atom: Si", "Corner atom: O"}),
            "Histograms of tetrahedral order (q-value)\n  computed by VITREL ver." + v +
                " \n\nData file name: glass.xyz \nCenter atom: Si \nCorner atom: O \n\n\n");
  // With no extra lines, the two blank lines follow the file name directly.
  EXPECT_EQ(plot_export_header("Histograms of Primitive ring Size", "a.cfg"),
            "Histograms of Primitive ring Size\n  computed by VITREL ver." + v + " \n\nData file name: a.cfg \n\n\n");
  // same_line drops only the line break after the title; the two spaces before "computed" stay.
  EXPECT_EQ(plot_export_header("PDF functions", "a.cfg", {}, TitleBreak::same_line),
            "PDF functions  computed by VITREL ver." + v + " \n\nData file name: a.cfg \n\n\n");
}

TEST(PlotExport, WritesBytesAsGivenAndNamesAnUnwritablePath) {
  test::TempDir dir;
  // Mixes CRLF and bare LF, so newline translation in either direction would change the text.
  const std::string text = "a, b\r\n 1.0000000,          2\n";
  write_plot_export(dir / "out.txt", text);
  // Binary mode keeps the read from translating line ends and hiding a difference.
  std::ifstream in(dir / "out.txt", std::ios::binary);
  std::stringstream back;
  back << in.rdbuf();
  EXPECT_EQ(back.str(), text);
  // The parent folder does not exist, so the file cannot be opened.
  const auto missing = dir / "no such folder" / "out.txt";
  try {
    write_plot_export(missing, text);
    FAIL() << "no error";
  } catch (const core::FileSystemError& e) {
    EXPECT_NE(std::string(e.what()).find(missing.string()), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace vitrel::computation
