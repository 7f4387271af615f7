#include "engine/tables/slater_koster_file.h"

#include <array>
#include <cstdlib>
#include <vector>

#include "common/capacities.h"
#include "common/text/fixed_format.h"
#include "common/text/free_format_input.h"
#include "common/text/free_format_output.h"
#include "common/text/program_stop.h"
#include "common/text/text_error.h"
#include "engine/tables/global_tables.h"

namespace engine {

using namespace cmn;

namespace skfile {
void string_f2c(std::string& s) {
  const auto end = s.find_last_not_of(' ');
  s.erase(end == std::string::npos ? 0 : end + 1);
}

std::string getenv(const std::string& name) {
  std::string n = name;
  string_f2c(n);
  const char* v = std::getenv(n.c_str());
  return v ? std::string(v) : std::string();
}

std::string fstrcat(const std::string& a, const std::string& b) {
  std::string x = a, y = b;
  string_f2c(x);
  string_f2c(y);
  return x + y;
}
}  // namespace skfile

namespace {
constexpr int min_table_lines = 3;

// A line that marks the spline section: "Spline" at its start followed by
// blanks only, within the 128 characters a line is read into.
bool is_spline_line(std::string_view line) {
  line = line.substr(0, 128);
  return line.starts_with("Spline") && line.find_first_not_of(' ', 6) == std::string_view::npos;
}

// One pair file as read, checked against the capacities and the spline
// rules before anything of it enters the global tables.
struct PairFile {
  double tabstep = 0.0;
  int tablen = 0;
  std::array<double, 10> params{};            // parameter line of a pair (i, i)
  std::vector<std::array<double, 20>> lines;  // 10 Hamiltonian, then 10 overlap values
  int splnint = 0;
  double splcut = 0.0;
  std::array<double, 3> splexp{};
  std::vector<std::array<double, 8>> intervals;  // start, end, c0..c3 (c0..c5 on the last)
};

void read_table(TextFile& f, bool homonuclear, PairFile& p, LineSink& out, const std::string& path) {
  ListReader(f) >> p.tabstep >> p.tablen;
  const int n = p.tablen;
  // The interpolation needs three lines at least.
  if (n < min_table_lines || n > cap::tab_max)
    stop_program(StopKind::error, to_output(out),
                 "Error: " + std::to_string(n) + " table lines in " + path + " (" + std::to_string(min_table_lines) +
                     " to " + std::to_string(cap::tab_max) + " allowed)");
  if (homonuclear) {
    ListReader r(f);  // a read ended early by "/" leaves the rest 0
    for (double& e : p.params) r >> e;
  }
  p.lines.resize(std::size_t(n));
  for (auto& line : p.lines) {
    ListReader r(f);
    for (double& e : line) r >> e;
  }
}

void read_spline(TextFile& f, PairFile& p, LineSink& out, const std::string& path) {
  for (;;) {
    std::string_view line;
    if (!f.next_line(line)) stop_program(StopKind::error, to_output(out), "Error: Spline not found");
    if (is_spline_line(line)) break;
  }
  ListReader(f) >> p.splnint >> p.splcut;
  const int nint = p.splnint;
  if (nint > cap::spl_max) stop_program(StopKind::error, to_output(out), "Error: Too many intervalls!");
  if (nint < 1) stop_program(StopKind::error, to_output(out), "Error: no spline interval in " + path);
  {
    ListReader r(f);
    for (double& e : p.splexp) r >> e;
  }
  p.intervals.resize(std::size_t(nint));
  for (int n = 1; n <= nint; ++n) {
    ListReader r(f);
    const int values = n < nint ? 6 : 8;  // the last interval carries c4 and c5
    for (int v = 0; v < values; ++v) r >> p.intervals[std::size_t(n) - 1][std::size_t(v)];
  }
  if (p.intervals.back()[1] != p.splcut) stop_program(StopKind::error, to_output(out), "Error in Datafile");
}

// The pair file into the tables of pair (i, j).
void store(const PairFile& p, int i, int j) {
  SkTab& sk = tables::setup::sktab;
  sk.tabstep(i, j) = p.tabstep;
  sk.tablen(i, j) = p.tablen;
  if (i == j) {
    for (int s = 1; s <= 3; ++s) sk.onsite(s, i) = p.params[std::size_t(s) - 1];
    // Hubbard values and occupations come in the shell order d, p, s; the
    // s value is the Hubbard value kept, and the neutral population is
    // summed from the s shell upwards: (s + p) + d.
    tables::setup::mcharge.uhubb(i) = p.params[6];
    tables::setup::mcharge.qzero(i) = p.params[9] + p.params[8] + p.params[7];
  }
  for (int k = 1; k <= p.tablen; ++k) {
    const auto& line = p.lines[std::size_t(k) - 1];
    for (int q = 1; q <= 10; ++q) {
      sk.hamtab(q, k, i, j) = line[std::size_t(q) - 1];
      sk.ovltab(q, k, i, j) = line[std::size_t(q) + 9];
    }
  }
  SplTab& spl = tables::setup::spltab;
  spl.splnint(i, j) = p.splnint;
  spl.splcut(i, j) = p.splcut;
  for (int c = 1; c <= 3; ++c) spl.splexp(c, i, j) = p.splexp[std::size_t(c) - 1];
  for (int n = 1; n <= p.splnint; ++n) {
    const auto& v = p.intervals[std::size_t(n) - 1];
    spl.splknot(1, n, i, j) = v[0];
    spl.splknot(2, n, i, j) = v[1];
    for (int c = 1; c <= (n < p.splnint ? 4 : 6); ++c) spl.splcoef(c, n, i, j) = v[std::size_t(c) + 1];
  }
}
}  // namespace

void read_pair_file(const std::string& path, int i, int j, LineSink& out) {
  TextFile& f = TextFile::open(path, OpenStatus::old);
  f.rewind();
  PairFile p;
  read_table(f, i == j, p, out, path);
  read_spline(f, p, out, path);
  f.close();
  store(p, i, j);
}

void gettab(int ntype, LineSource& in, LineSink& out) {
  static const Layout prompt("(A37,I2,A2,I2)");
  static const Layout echo("(A17,I2,A2,I2,A3,A128)");
  list_write(out, "getting SK tab");
  const std::string envdir = skfile::getenv("TAVRIK_DIR");
  const std::string prefix = envdir.empty() ? std::string() : skfile::fstrcat(envdir, "") + "/";
  for (int i = 1; i <= ntype; ++i) {
    tables::setup::mcharge.qzero(i) = 0.0;
    tables::setup::mcharge.uhubb(i) = 0.0;
    for (int j = 1; j <= ntype; ++j) {
      fmt_write(out, prompt, "enter file name for sk-data of pair ", i, ",", j);
      std::string skfile;
      ListReader(in) >> skfile;
      const std::string path = skfile::fstrcat(prefix, skfile);
      std::string shown = path;
      if (shown.size() < 128) shown.resize(128, ' ');
      fmt_write(out, echo, "skfile for pair ", i, ",", j, " :", shown);
      if (!TextFile::exists(path))
        stop_program(StopKind::error, to_output(out), "SK-file not found: try to set env variable TAVRIK_DIR");
      read_pair_file(path, i, j, out);
    }
  }
}

}  // namespace engine
