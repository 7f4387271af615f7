/*
 * Tests how gettab reads pair table files into the global tables sktab, mcharge and spltab. Most
 * tests write a file into a temporary directory, feed its name as the dialogue input through a
 * string source, then inspect the global tables and the captured dialogue text. run_gettab turns a
 * ProgramStop into a flag and keeps the output, so the error message can be checked; text errors
 * still reach the test. The tables are global, so the refusal test reads a good file first and
 * checks that a refused one changes nothing.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "common/text/text_error.h"
#include "common/text/text_file.h"
#include "engine/tables/global_tables.h"
#include "engine/tables/slater_koster_file.h"
#include "support/test_support.h"

using namespace cmn;
using namespace engine;

using testing_support::TempDir;
using testing_support::write_file;

namespace {
// A small pair file: grid, optional parameter line, `lines` table lines of
// 20 values (value = 100*line + parameter), a comment, the spline section.
std::string pair_file(bool homonuclear, int lines, const std::string& spline_section) {
  // The first line holds the grid step and the count of table lines, so tabstep reads 0.5 and
  // tablen reads `lines`.
  std::string s = "0.5 " + std::to_string(lines) + "\n";
  // Only homonuclear files carry this line: three on-site energies, the Hubbard value seventh, and
  // three shell occupations whose sum, 0 + 2 + 2 = 4, becomes qzero.
  if (homonuclear) s += "-0.2 -0.3 -0.5 0.0 0.3 0.35 0.4 0.0 2.0 2.0\n";
  for (int k = 1; k <= lines; ++k) {
    // For k = 3, p = 10 this gives 310. The first ten values of a line land in hamtab and the last
    // ten in ovltab, so ovltab(10, 3) reads 320.
    for (int p = 1; p <= 20; ++p) s += std::to_string(100 * k + p) + (p == 20 ? "\n" : " ");
  }
  return s + "comment line\n" + spline_section;
}

// Two intervals up to the cutoff 5.0 and three exponential parameters. Then each interval gives
// its start, its end and its coefficients: four on the first line, six on the last, whose end must
// equal the cutoff.
const std::string good_spline =
    "Spline\n"
    "2 5.0\n"
    "1.5 2.0 -0.1\n"
    "1.0 3.0 0.1 0.2 0.3 0.4\n"
    "3.0 5.000 1.1 1.2 1.3 1.4 1.5 1.6\n";

struct GettabRun {
  std::string out;
  bool stopped = false;
};

// Runs gettab for one type with the pair file text; names are absolute.
GettabRun run_gettab(const TempDir& dir, const std::string& text, int ntype = 1) {
  const std::string path = (dir / "X-X.skf").string();
  write_file(path, text);
  std::string names;
  // One name is written for each ordered pair of types, ntype squared in all, each naming the same
  // file.
  for (int k = 0; k < ntype * ntype; ++k) names += "'" + path + "'\n";
  StringSource in(names, "standard input");
  StringSink out;
  GettabRun r;
  try {
    gettab(ntype, in, out);
  } catch (const ProgramStop&) {
    r.stopped = true;
  }
  r.out = out.str();
  return r;
}

struct EnvGuard {
  explicit EnvGuard(const char* value) {
    if (value)
      setenv("TAVRIK_DIR", value, 1);
    else
      unsetenv("TAVRIK_DIR");
  }
  // The variable is unset on exit, not restored, so each test starts without a prefix unless it
  // sets one.
  ~EnvGuard() { unsetenv("TAVRIK_DIR"); }
};
}  // namespace

TEST(SlaterKosterFile, ReadsHomonuclearFile) {
  TempDir dir;
  EnvGuard env(nullptr);
  const GettabRun r = run_gettab(dir, pair_file(true, 3, good_spline));
  ASSERT_FALSE(r.stopped) << r.out;
  EXPECT_DOUBLE_EQ(tables::setup::sktab.tabstep(1, 1), 0.5);
  EXPECT_EQ(tables::setup::sktab.tablen(1, 1), 3);
  EXPECT_DOUBLE_EQ(tables::setup::sktab.onsite(1, 1), -0.2);
  EXPECT_DOUBLE_EQ(tables::setup::sktab.onsite(2, 1), -0.3);
  EXPECT_DOUBLE_EQ(tables::setup::sktab.onsite(3, 1), -0.5);
  EXPECT_DOUBLE_EQ(tables::setup::mcharge.uhubb(1), 0.4);
  EXPECT_DOUBLE_EQ(tables::setup::mcharge.qzero(1), 4.0);
  EXPECT_DOUBLE_EQ(tables::setup::sktab.hamtab(1, 1, 1, 1), 101.0);  // the mass slot
  EXPECT_DOUBLE_EQ(tables::setup::sktab.hamtab(10, 3, 1, 1), 310.0);
  EXPECT_DOUBLE_EQ(tables::setup::sktab.ovltab(1, 2, 1, 1), 211.0);
  EXPECT_DOUBLE_EQ(tables::setup::sktab.ovltab(10, 3, 1, 1), 320.0);
  EXPECT_EQ(tables::setup::spltab.splnint(1, 1), 2);
  EXPECT_DOUBLE_EQ(tables::setup::spltab.splcut(1, 1), 5.0);
  EXPECT_DOUBLE_EQ(tables::setup::spltab.splexp(2, 1, 1), 2.0);
  EXPECT_DOUBLE_EQ(tables::setup::spltab.splknot(2, 1, 1, 1), 3.0);
  EXPECT_DOUBLE_EQ(tables::setup::spltab.splcoef(4, 1, 1, 1), 0.4);
  EXPECT_DOUBLE_EQ(tables::setup::spltab.splcoef(6, 2, 1, 1), 1.6);
}

TEST(SlaterKosterFile, NeutralPopulationIsSummedFromTheSShell) {
  // Occupations d 0.1, p 0.2, s 0.3: (s + p) + d is exactly the double
  // nearest 0.6, whereas (d + p) + s would be one unit above it.
  TempDir dir;
  EnvGuard env(nullptr);
  std::string text = pair_file(true, 3, good_spline);
  const std::string params = "-0.2 -0.3 -0.5 0.0 0.3 0.35 0.4 0.0 2.0 2.0";
  // The last three values replace the shell occupations 0, 2, 2 with 0.1, 0.2, 0.3.
  text.replace(text.find(params), params.size(), "-0.2 -0.3 -0.5 0.0 0.3 0.35 0.4 0.1 0.2 0.3");
  const GettabRun r = run_gettab(dir, text);
  ASSERT_FALSE(r.stopped) << r.out;
  EXPECT_EQ(tables::setup::mcharge.qzero(1), 0.6);
  EXPECT_EQ(tables::setup::mcharge.uhubb(1), 0.4);
}

TEST(SlaterKosterFile, DialogueLayout) {
  TempDir dir;
  EnvGuard env(nullptr);
  const std::string path = (dir / "X-X.skf").string();
  const GettabRun r = run_gettab(dir, pair_file(true, 3, good_spline));
  std::string shown = path;
  // The dialogue echoes the name padded with blanks to 128 characters.
  shown.resize(128, ' ');
  EXPECT_EQ(r.out,
            " getting SK tab\n enter file name for sk-data of pair  1 , 1\n skfile for pair  1 , 1  :" + shown + "\n");
}

TEST(SlaterKosterFile, TableLinesMaySpanLinesAndCarryExtraValues) {
  TempDir dir;
  EnvGuard env(nullptr);
  // Grid step 0.1 with three table lines. The first table line is split across two text lines of
  // ten values each.
  std::string s = "0.1 3\n-0.2 -0.3 -0.5 0 0.3 0.35 0.4 0 2 2\n";
  for (int p = 1; p <= 10; ++p) s += std::to_string(p) + " ";
  s += "\n";
  for (int p = 11; p <= 20; ++p) s += std::to_string(p) + " ";
  s += "\n";
  // This line has twenty-one values. The extra 71 is dropped, so the next table line still starts
  // on its own text line and ovltab(10, 2) is 50 + 20.
  for (int p = 1; p <= 21; ++p) s += std::to_string(50 + p) + " ";
  s += "\n";
  for (int p = 1; p <= 20; ++p) s += "0 ";
  s += "\n" + good_spline;
  const GettabRun r = run_gettab(dir, s);
  ASSERT_FALSE(r.stopped) << r.out;
  EXPECT_DOUBLE_EQ(tables::setup::sktab.hamtab(10, 1, 1, 1), 10.0);
  EXPECT_DOUBLE_EQ(tables::setup::sktab.ovltab(1, 1, 1, 1), 11.0);
  EXPECT_DOUBLE_EQ(tables::setup::sktab.ovltab(10, 2, 1, 1), 70.0);
}

TEST(SlaterKosterFile, StopsWithTheirMessages) {
  struct Case {
    std::string text;
    std::string message;
  };
  // An indented or lowercase header is not the Spline line. An interval end a ten-millionth past
  // the cutoff 5.0 is a data error. 151 intervals exceed the capacity.
  const Case cases[] = {
      {pair_file(true, 3, " Spline\nspline\n2 5.0\n"), " Error: Spline not found\n"},
      {pair_file(true, 3, "Spline\n2 5.0\n1 2 3\n1 3 0 0 0 0\n3 5.0000001 0 0 0 0 0 0\n"), " Error in Datafile\n"},
      {pair_file(true, 3, "Spline\n151 5.0\n1 2 3\n"), " Error: Too many intervalls!\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    EnvGuard env(nullptr);
    const GettabRun r = run_gettab(dir, c.text);
    EXPECT_TRUE(r.stopped);
    ASSERT_GE(r.out.size(), c.message.size());
    EXPECT_EQ(r.out.substr(r.out.size() - c.message.size()), c.message);
  }
}

TEST(SlaterKosterFile, SplineCapacityBorder) {
  TempDir dir;
  EnvGuard env(nullptr);
  // 150 intervals, each from n to n + 1, end at 150, which matches the cutoff. This is one below
  // the 151 refused elsewhere.
  std::string spline = "Spline\n150 150.0\n1 2 3\n";
  for (int n = 1; n < 150; ++n) spline += std::to_string(n) + " " + std::to_string(n + 1) + " 0 0 0 0\n";
  spline += "150 150.0 0 0 0 0 0 0\n";
  const GettabRun r = run_gettab(dir, pair_file(true, 3, spline));
  EXPECT_FALSE(r.stopped) << r.out;
  EXPECT_EQ(tables::setup::spltab.splnint(1, 1), 150);
}

TEST(SlaterKosterFile, RefusesOversizedTablesAndEmptySplines) {
  // 626 table lines is over the capacity and 2 is too few; a spline section with no interval is
  // refused as well.
  for (const std::string& text : {pair_file(true, 626, good_spline), pair_file(true, 2, good_spline),
                                  pair_file(true, 3, "Spline\n0 5.0\n1 2 3\n")}) {
    TempDir dir;
    EnvGuard env(nullptr);
    const GettabRun r = run_gettab(dir, text);
    EXPECT_TRUE(r.stopped);
    EXPECT_NE(r.out.find("Error"), std::string::npos) << r.out;
  }
}

// A file beyond a capacity, or with a bad spline section, is refused before
// anything of it enters the tables: what an earlier file of the same pair
// left stays as it was.
TEST(SlaterKosterFile, RefusedFileLeavesTheTablesAsTheyWere) {
  // The refused files differ from the accepted one in every value checked
  // below: grid step 0.25, four table lines (line 4 holds 401..420).
  auto refused = [](int lines, const std::string& spline) {
    std::string text = pair_file(true, lines, spline);
    // The first three characters are the grid step 0.5, replaced by 0.25 so that any value leaking
    // into the tables would show.
    text.replace(0, 3, "0.25");
    return text;
  };
  std::string intervals151 = "Spline\n151 151.0\n1 2 3\n";
  for (int n = 1; n <= 151; ++n) intervals151 += std::to_string(n) + " " + std::to_string(n + 1) + " 0 0 0 0\n";
  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {refused(626, good_spline), " Error: 626 table lines in "},
      {refused(2, good_spline), " Error: 2 table lines in "},
      {refused(4, intervals151), " Error: Too many intervalls!\n"},
      {refused(4, "Spline\n0 5.0\n1 2 3\n"), " Error: no spline interval in "},
      {refused(4, "Spline\n1 5.0\n7 8 9\n1 5.0000001 0 0 0 0 0 0\n"), " Error in Datafile\n"},
      {refused(4, "no spline section\n"), " Error: Spline not found\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    TempDir dir;
    EnvGuard env(nullptr);
    // The good file is read first, so the tables hold known values before the refused file is
    // tried.
    ASSERT_FALSE(run_gettab(dir, pair_file(true, 3, good_spline)).stopped);
    const GettabRun r = run_gettab(dir, c.text);
    EXPECT_TRUE(r.stopped);
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    EXPECT_EQ(tables::setup::sktab.tabstep(1, 1), 0.5);
    EXPECT_EQ(tables::setup::sktab.tablen(1, 1), 3);
    EXPECT_EQ(tables::setup::sktab.hamtab(1, 1, 1, 1), 101.0);
    EXPECT_EQ(tables::setup::sktab.ovltab(10, 3, 1, 1), 320.0);
    EXPECT_EQ(tables::setup::sktab.hamtab(1, 4, 1, 1), 0.0);
    EXPECT_EQ(tables::setup::spltab.splnint(1, 1), 2);
    EXPECT_EQ(tables::setup::spltab.splcut(1, 1), 5.0);
    EXPECT_EQ(tables::setup::spltab.splexp(1, 1, 1), 1.5);
    EXPECT_EQ(tables::setup::spltab.splknot(2, 1, 1, 1), 3.0);
    EXPECT_EQ(tables::setup::spltab.splcoef(1, 1, 1, 1), 0.1);
  }
}

TEST(SlaterKosterFile, TruncatedNumbersAreTextErrors) {
  TempDir dir;
  EnvGuard env(nullptr);
  // The table stops after three values of its first line, so reading runs out of text.
  EXPECT_THROW(run_gettab(dir, "0.5 3\n-0.2 -0.3 -0.5 0 0.3 0.35 0.4 0 2 2\n1 2 3\n"), EndOfFile);
  // A line count that is not a number gives a text error rather than a stop.
  EXPECT_THROW(run_gettab(dir, "0.5 x2\n"), TextError);
}

TEST(SlaterKosterFile, MissingFileStops) {
  TempDir dir;
  EnvGuard env(nullptr);
  StringSource in("'" + (dir / "nothere.skf").string() + "'\n", "standard input");
  StringSink out;
  EXPECT_THROW(gettab(1, in, out), ProgramStop);
  EXPECT_NE(out.str().find(" SK-file not found: try to set env variable TAVRIK_DIR\n"), std::string::npos);
}

TEST(SlaterKosterFile, TwoTypesAskFourNamesInOrder) {
  TempDir dir;
  EnvGuard env(dir.path().c_str());
  write_file(dir / "a.skf", pair_file(true, 3, good_spline));
  write_file(dir / "b.skf", pair_file(false, 3, good_spline));
  // Names are asked row by row, and relative names are joined to TAVRIK_DIR. Pair (1, 2) reads the
  // heteronuclear file; pair (2, 2) reads a.skf again, which gives type 2 its qzero.
  StringSource in("a.skf\nb.skf\nb.skf\na.skf\n", "standard input");
  StringSink out;
  gettab(2, in, out);
  const std::string& o = out.str();
  const auto p11 = o.find("pair  1 , 1"), p12 = o.find("pair  1 , 2"), p21 = o.find("pair  2 , 1"),
             p22 = o.find("pair  2 , 2");
  EXPECT_LT(p11, p12);
  EXPECT_LT(p12, p21);
  EXPECT_LT(p21, p22);
  // The heteronuclear file has no parameter line: its first table value is 101.
  EXPECT_DOUBLE_EQ(tables::setup::sktab.hamtab(1, 1, 1, 2), 101.0);
  EXPECT_DOUBLE_EQ(tables::setup::mcharge.qzero(2), 4.0);
}

TEST(SlaterKosterFile, PrefixFromEnvironment) {
  TempDir dir;
  write_file(dir / "a.skf", pair_file(true, 3, good_spline));
  struct Case {
    std::string env;
    std::string shown;
  };
  const Case cases[] = {
      {dir.path().string() + "/", dir.path().string() + "//a.skf"},
      {dir.path().string() + "   ", dir.path().string() + "/a.skf"},
  };
  for (const Case& c : cases) {
    EnvGuard env(c.env.c_str());
    StringSource in("a.skf\n", "standard input");
    StringSink out;
    gettab(1, in, out);
    EXPECT_NE(out.str().find(" :" + c.shown + " "), std::string::npos) << out.str();
  }
}

TEST(SlaterKosterFile, ConcatenationDropsTrailingBlanksOnly) {
  // Trailing blanks of both parts go and leading blanks stay, so "  ab  " and "cd " give "  abcd".
  EXPECT_EQ(skfile::fstrcat("  ab  ", "cd "), "  abcd");
  EXPECT_EQ(skfile::fstrcat("", "x"), "x");
  // With TAVRIK_DIR set but empty, the lookup yields an empty string, even for a name padded with
  // blanks.
  EnvGuard env("");
  EXPECT_EQ(skfile::getenv("TAVRIK_DIR  "), "");
}
