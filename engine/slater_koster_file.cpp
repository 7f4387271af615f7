/*
 * Reads the Slater-Koster pair files into the global tables, writing each value into sktab, spltab
 * or mcharge as it is read. gettab asks for one file name per ordered type pair and prefixes the
 * directory named by the environment. It hands each existing file to read_pair_file, which reads
 * the grid and integral table (read_table), then searches for the spline marker and reads the
 * repulsive spline (read_spline). A missing file, a count out of range or a spline whose last knot
 * misses the cutoff stops the program.
 */
#include "engine/slater_koster_file.h"

#include <cstdlib>

#include "common/capacities.h"
#include "common/fixed_format.h"
#include "common/free_format_input.h"
#include "common/free_format_output.h"
#include "common/program_stop.h"
#include "common/text_error.h"
#include "engine/global_tables.h"

namespace engine {

using namespace cmn;

namespace skfile {
// Cuts trailing blanks in place: "ab  " keeps up to index 1 and becomes "ab"; a text of blanks
// only, or an empty one, becomes empty.
void string_f2c(std::string& s) {
  const auto end = s.find_last_not_of(' ');
  s.erase(end == std::string::npos ? 0 : end + 1);
}

// The name is trimmed before the lookup; an unset variable gives the empty text, the same as a
// variable set to nothing.
std::string getenv(const std::string& name) {
  std::string n = name;
  string_f2c(n);
  const char* v = std::getenv(n.c_str());
  return v ? std::string(v) : std::string();
}

// Only blanks at the ends of a and b are dropped, not blanks inside either part.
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
  // Characters past 128 are ignored. A line of exactly "Spline" counts, since the search from
  // position 6 finds nothing and returns npos.
  line = line.substr(0, 128);
  return line.starts_with("Spline") && line.find_first_not_of(' ', 6) == std::string_view::npos;
}

void read_table(TextFile& f, int i, int j, LineSink& out, const std::string& path) {
  ListReader grid(f);
  // The first record holds the grid step and the line count of pair (i, j).
  grid >> tables::setup::sktab.tabstep(i, j) >> tables::setup::sktab.tablen(i, j);
  const int n = tables::setup::sktab.tablen(i, j);
  // The interpolation needs three lines at least.
  if (n < min_table_lines || n > cap::tab_max)
    stop_program(to_output(out), "Error: " + std::to_string(n) + " table lines in " + path + " (" +
                       std::to_string(min_table_lines) + " to " + std::to_string(cap::tab_max) + " allowed)");
  // Only the file of a homonuclear pair has this ten-value line before the table; onsite(s, i)
  // takes its first three values in order.
  if (i == j) {
    double v[10] = {};  // a read ended early by "/" leaves the rest 0
    ListReader r(f);
    for (double& e : v) r >> e;
    for (int s = 1; s <= 3; ++s) tables::setup::sktab.onsite(s, i) = v[s - 1];
    // Hubbard values and occupations come in the shell order d, p, s; the
    // s value is the Hubbard value kept, and the neutral population is
    // summed from the s shell upwards: (s + p) + d.
    tables::setup::mcharge.uhubb(i) = v[6];
    tables::setup::mcharge.qzero(i) = v[9] + v[8] + v[7];
  }
  // Each table line is one record of 20 values: the 10 Hamiltonian integrals of line k, then its
  // 10 overlap integrals.
  for (int k = 1; k <= n; ++k) {
    ListReader r(f);
    for (int p = 1; p <= 10; ++p) r >> tables::setup::sktab.hamtab(p, k, i, j);
    for (int p = 1; p <= 10; ++p) r >> tables::setup::sktab.ovltab(p, k, i, j);
  }
}

void read_spline(TextFile& f, int i, int j, LineSink& out, const std::string& path) {
  for (;;) {
    std::string_view line;
    // Lines are skipped until the marker; reaching the end of the file first stops the program.
    if (!f.next_line(line)) stop_program(to_output(out), "Error: Spline not found");
    if (is_spline_line(line)) break;
  }
  {
    ListReader r(f);
    r >> tables::setup::spltab.splnint(i, j) >> tables::setup::spltab.splcut(i, j);
  }
  const int nint = tables::setup::spltab.splnint(i, j);
  // A count above the capacity is refused before any interval is read, as is a count below 1.
  if (nint > cap::spl_max) stop_program(to_output(out), "Error: Too many intervalls!");
  if (nint < 1) stop_program(to_output(out), "Error: no spline interval in " + path);
  {
    ListReader r(f);
    for (int c = 1; c <= 3; ++c) r >> tables::setup::spltab.splexp(c, i, j);
  }
  for (int n = 1; n <= nint; ++n) {
    ListReader r(f);
    r >> tables::setup::spltab.splknot(1, n, i, j) >> tables::setup::spltab.splknot(2, n, i, j);
    // Intervals 1..nint-1 carry four coefficients after their two knots, the last interval six.
    const int ncoef = n < nint ? 4 : 6;
    for (int c = 1; c <= ncoef; ++c) r >> tables::setup::spltab.splcoef(c, n, i, j);
  }
  // The end knot of the last interval must equal the cutoff exactly as read.
  if (tables::setup::spltab.splknot(2, nint, i, j) != tables::setup::spltab.splcut(i, j)) stop_program(to_output(out), "Error in Datafile");
}
}  // namespace

void read_pair_file(const std::string& path, int i, int j, LineSink& out) {
  // Opened as an existing file; rewind puts reading at the first line, where read_table expects
  // the grid record.
  TextFile& f = TextFile::open(path, OpenStatus::old);
  f.rewind();
  read_table(f, i, j, out, path);
  read_spline(f, i, j, out, path);
  f.close();
}

void gettab(int ntype, LineSource& in, LineSink& out) {
  static const Layout prompt("(A37,I2,A2,I2)");
  static const Layout echo("(A17,I2,A2,I2,A3,A128)");
  list_write(out, "getting SK tab");
  // With the variable set, file names are taken relative to its value plus "/"; unset or empty,
  // they are used as typed.
  const std::string envdir = skfile::getenv("TAVRIK_DIR");
  const std::string prefix = envdir.empty() ? std::string() : skfile::fstrcat(envdir, "") + "/";
  for (int i = 1; i <= ntype; ++i) {
    // Zeroed per type before its pairs are read; only the file of pair (i, i) sets them again.
    tables::setup::mcharge.qzero(i) = 0.0;
    tables::setup::mcharge.uhubb(i) = 0.0;
    for (int j = 1; j <= ntype; ++j) {
      fmt_write(out, prompt, "enter file name for sk-data of pair ", i, ",", j);
      std::string skfile;
      ListReader(in) >> skfile;
      const std::string path = skfile::fstrcat(prefix, skfile);
      std::string shown = path;
      // Padded with blanks to the 128 characters of the A128 field of echo.
      if (shown.size() < 128) shown.resize(128, ' ');
      fmt_write(out, echo, "skfile for pair ", i, ",", j, " :", shown);
      // The existence test comes before the open, so a missing file stops with this hint.
      if (!TextFile::exists(path)) stop_program(to_output(out), "SK-file not found: try to set env variable TAVRIK_DIR");
      read_pair_file(path, i, j, out);
    }
  }
}

}  // namespace engine
