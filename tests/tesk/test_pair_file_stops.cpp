// tesk on pair files that break the reader's rules or capacities, run as
// the real program: its own stops end with their message on standard output
// and exit status 0, unreadable numbers and early ends of a file with one
// line on standard error naming file and line and status 2; files at the
// capacities are accepted. (The dialogue ending before the last name:
// test_bad_input.cpp.)
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <sstream>
#include <vector>

#include "support/test_support.h"

using namespace testing_support;

namespace {

const std::string banner = "  \n ***** TESK ENDED CORRECTLY *****\n";

bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string join_lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// The carbon pair file C-C.skf as lines: grid line, parameter line, 500
// table lines, a comment, then the spline section from "Spline" on.
struct CarbonFile {
  std::vector<std::string> lines = split_lines(read_file(data_path("sk") / "C-C.skf"));
  static constexpr std::size_t first_table_line = 2;  // index of table line 1
  std::size_t spline() const {
    for (std::size_t k = 0; k < lines.size(); ++k)
      if (lines[k] == "Spline") return k;
    ADD_FAILURE() << "no Spline line";
    return 0;
  }
  // n table lines: the last one repeated, or lines dropped from the end.
  void table_lines(int n) {
    const std::size_t end = first_table_line + 500;
    const std::string last = lines[end - 1];
    if (n >= 500)
      lines.insert(lines.begin() + std::ptrdiff_t(end), std::size_t(n - 500), last);
    else
      lines.erase(lines.begin() + std::ptrdiff_t(first_table_line + std::size_t(n)),
                  lines.begin() + std::ptrdiff_t(end));
    lines[0] = "0.0200 " + std::to_string(n);
  }
  // n zero intervals from 1.2 Bohr to the cut-off 4.0 Bohr.
  void spline_intervals(int n) {
    const std::size_t s = spline();
    lines.resize(s + 3);  // "Spline", count and cut-off, head
    lines[s + 1] = std::to_string(n) + " 4.0";
    for (int k = 1; k <= n; ++k) {
      char interval[80];
      std::snprintf(interval, sizeof interval, "%.12f %.12f 0 0 0 0", 1.2 + 2.8 * (k - 1) / n, 1.2 + 2.8 * k / n);
      lines.push_back(k < n ? std::string(interval) : std::string(interval).substr(0, 15) + "4.0 0 0 0 0 0 0");
    }
  }
  std::string text() const { return join_lines(lines); }
};

// Methane's start-up with the four pair files in the working directory;
// standard input ends after the last name, which ends the program normally.
struct Startup {
  std::map<std::string, std::string> files;
  std::string names = "'C-C.skf'\n'C-H.skf'\n'H-C.skf'\n'H-H.skf'\n";
  std::string tavrik_dir;  // a sub-directory of the working directory holding the pair files

  Startup() {
    for (const char* f : {"C-C.skf", "C-H.skf", "H-C.skf", "H-H.skf"}) files[f] = read_file(data_path("sk") / f);
  }
  void carbon(const std::function<void(CarbonFile&)>& change) {
    CarbonFile c;
    change(c);
    files["C-C.skf"] = c.text();
  }
  RunResult run() const {
    TempDir dir;
    copy_data("methane/methane.xyz", dir.path());
    const std::filesystem::path sk = tavrik_dir.empty() ? dir.path() : dir / tavrik_dir;
    std::filesystem::create_directories(sk);
    for (const auto& [name, text] : files) write_file(sk / name, text);
    const std::string input = "6 1e-4 T 1e-7 F\n'methane.xyz'\n0.0\n5\n'out'\n2 1\n" + names;
    std::map<std::string, std::string> env = {{"-TAVRIK_DIR", ""}};
    if (!tavrik_dir.empty()) env = {{"TAVRIK_DIR", sk.string()}};
    return run_program(TESK_BINARY, "", input, dir.path(), env);
  }
};

// Replaces the first `from` of line k (counted from 0) by `to`.
std::function<void(CarbonFile&)> edit_line(std::size_t k, std::string from, std::string to) {
  return [=](CarbonFile& c) {
    std::string& line = c.lines[k];
    const std::size_t at = line.find(from);
    ASSERT_NE(at, std::string::npos) << line;
    line.replace(at, from.size(), to);
  };
}

// Replaces the first `from` of the line `offset` lines after "Spline".
std::function<void(CarbonFile&)> edit_spline(std::size_t offset, std::string from, std::string to) {
  return [=](CarbonFile& c) { edit_line(c.spline() + offset, from, to)(c); };
}

}  // namespace

TEST(PairFileStops, EachRuleOfTheReaderWithItsMessageAndStatus) {
  struct Case {
    const char* what;
    std::function<void(Startup&)> change;
    std::string message;  // status 0 or 1: the end of standard output; 2: part of standard error
    int status;
  };
  auto carbon = [](std::function<void(CarbonFile&)> f) { return [f](Startup& s) { s.carbon(f); }; };
  const Case cases[] = {
      // The program's own stops, on standard output.
      {"missing pair file", [](Startup& s) { s.names.replace(s.names.find("C-H"), 3, "C-X"); },
       " SK-file not found: try to set env variable TAVRIK_DIR\n", 1},
      {"626 table lines", carbon([](CarbonFile& c) { c.table_lines(626); }),
       " Error: 626 table lines in C-C.skf (3 to 625 allowed)\n", 1},
      {"2 table lines", carbon([](CarbonFile& c) { c.table_lines(2); }),
       " Error: 2 table lines in C-C.skf (3 to 625 allowed)\n", 1},
      {"151 spline intervals", carbon([](CarbonFile& c) { c.spline_intervals(151); }), " Error: Too many intervalls!\n",
       1},
      {"no spline interval", carbon(edit_spline(1, "12 4.0", "0 4.0")), " Error: no spline interval in C-C.skf\n", 1},
      {"last interval ends before the cut-off", carbon([](CarbonFile& c) { c.lines.back().replace(19, 3, "3.9"); }),
       " Error in Datafile\n", 1},
      {"spline line in lower case", carbon(edit_spline(0, "Spline", "spline")), " Error: Spline not found\n", 1},
      {"spline line with a leading blank", carbon(edit_spline(0, "Spline", " Spline")), " Error: Spline not found\n",
       1},
      // The mass is the first value of the first table line of the
      // homonuclear file; a single point refuses one below 0.1 (without
      // the end banner, which would contradict the error).
      {"mass of 0", carbon(edit_line(CarbonFile::first_table_line, "1.201000000000e+01", "0.0")),
       " mass of atom type            1 is too small:   0.000000000000000E+000\n", 1},
      // Errors of the text layer, on standard error.
      {"grid step not a number", carbon(edit_line(0, "0.0200", "O.0200")),
       "tesk: C-C.skf, line 1: expected a real number", 2},
      {"parameter line not numbers", carbon(edit_line(1, "-1.94", "-l.94")),
       "tesk: C-C.skf, line 2: expected a real number", 2},
      {"table value not a number", carbon(edit_line(9, "e", "x")), "tesk: C-C.skf, line 10: expected a real number", 2},
      {"end of file inside the table", carbon([](CarbonFile& c) { c.lines.resize(100); }),
       "tesk: C-C.skf, line 101: end of file", 2},
      {"spline count not a number", carbon(edit_spline(1, "12", "twelve")),
       "tesk: C-C.skf, line 505: expected an integer", 2},
      {"spline head not numbers", carbon(edit_spline(2, "1.7", "one")),
       "tesk: C-C.skf, line 506: expected a real number", 2},
      {"interval not numbers", carbon(edit_spline(3, "1.2", "l.2")), "tesk: C-C.skf, line 507: expected a real number",
       2},
      {"end of file inside the intervals", carbon([](CarbonFile& c) { c.lines.pop_back(); }),
       "tesk: C-C.skf, line 518: end of file", 2},
      // At the capacities, and with paths longer than the echo line shows.
      {"625 table lines and 150 spline intervals", carbon([](CarbonFile& c) {
         c.table_lines(625);
         c.spline_intervals(150);
       }),
       "", 0},
      {"path of 200 characters", [](Startup& s) { s.tavrik_dir = std::string(180, 'd'); }, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Startup s;
    c.change(s);
    const RunResult r = s.run();
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.status == 2) {
      EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
      EXPECT_EQ(r.out.find("TESK ENDED"), std::string::npos);
    } else {
      EXPECT_EQ(r.err, "");
      EXPECT_TRUE(ends_with(r.out, c.message.empty() ? banner : c.message)) << r.out;
    }
  }
}
