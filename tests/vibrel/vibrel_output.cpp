/*
 * Reads vibrel's text report and result files back: table_start finds a title line, then the first
 * dashed rule after it, and the row readers take the lines after that rule up to the first line
 * holding a single space, parsing the numbers after each row's first colon.
 */
#include "vibrel_output.h"

#include <array>
#include <sstream>
#include <stdexcept>

#include "support/test_support.h"

namespace vibrel_test {

namespace {
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// Index of the first line after the table rule that follows `title`.
std::size_t table_start(const std::vector<std::string>& lines, const std::string& title) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] != " " + title) continue;
    for (std::size_t j = i; j < lines.size(); ++j)
      if (lines[j].rfind(" -----", 0) == 0) return j + 1;
  }
  // Reached when the title is absent or when no occurrence of it has a dashed rule anywhere after
  // it.
  throw std::runtime_error("table not found: " + title);
}
}  // namespace

std::vector<double> read_column(const std::filesystem::path& file) {
  std::vector<double> v;
  std::istringstream in(testing_support::read_file(file));
  // Extraction stops at the first token that is not a number, so anything after it is dropped
  // without an error.
  for (double x; in >> x;) v.push_back(x);
  return v;
}

std::vector<ModeRow> frequency_table(const std::string& out) {
  const auto lines = lines_of(out);
  std::vector<ModeRow> rows;
  for (std::size_t i = table_start(lines, "Phonon frequencies"); i < lines.size() && lines[i] != " "; ++i) {
    // Without a colon, find gives npos and npos + 1 wraps to 0, so the whole line is parsed.
    std::istringstream in(lines[i].substr(lines[i].find(':') + 1));
    ModeRow r{};
    in >> r.wavenumber >> r.translation >> r.rotation >> r.label;
    rows.push_back(r);
  }
  return rows;
}

std::vector<std::array<double, 4>> predicted_geometry(const std::string& out) {
  const auto lines = lines_of(out);
  std::vector<std::array<double, 4>> rows;
  for (std::size_t i = table_start(lines, "Predicted ground state geometry"); i < lines.size() && lines[i] != " ";
       ++i) {
    std::istringstream in(lines[i].substr(lines[i].find(':') + 1));
    std::array<double, 4> r{};
    in >> r[0] >> r[1] >> r[2] >> r[3];
    rows.push_back(r);
  }
  return rows;
}

double report_value(const std::string& out, const std::string& label) {
  const std::size_t p = out.find(label);
  if (p == std::string::npos) throw std::runtime_error("not in the report: " + label);
  std::istringstream in(out.substr(p + label.size()));
  double v;
  in >> v;
  return v;
}

}  // namespace vibrel_test
