// Reading vibrel's reports and result files back in tests.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <vector>

namespace vibrel_test {

// One row of the frequency table.
struct ModeRow {
  double wavenumber, translation, rotation;
  char label;
};

std::vector<double> read_column(const std::filesystem::path& file);  // one number per line
std::vector<ModeRow> frequency_table(const std::string& out);
// Rows x, y, z, Delta of the predicted geometry (Bohr).
std::vector<std::array<double, 4>> predicted_geometry(const std::string& out);
// The number after `label` on its line of the report.
double report_value(const std::string& out, const std::string& label);

}  // namespace vibrel_test
