// Bad input met by the real program, one table per stage that reads it: the
// start-up (dialogue, structure and charge files), the fixed capacities, the
// run loop (run lines, start velocities, the optimiser's restart file) and
// the energy evaluation (control line, mode files, definition files,
// ESHIFT.DAT, eigen solver). Every case states the whole of standard error,
// how standard output ends and the exit status: 0 for normal ends, 1 for the
// program's own stops on an error, 2 for errors of the text and record
// layer, which name the file and the line or record.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

const std::string banner = "  \n ***** TESK ENDED CORRECTLY *****\n";
const std::string methane_pairs = "'C-C.skf'\n'C-H.skf'\n'H-C.skf'\n'H-H.skf'\n";
// One single point without coupling matrices (no mode selected).
const std::string single_point = "1.0 300 0 0 1\nT 0 0.01 F\n";

// The first `n` lines of a text.
std::string first_lines(const std::string& text, int n) {
  std::size_t end = 0;
  for (int k = 0; k < n; ++k) end = text.find('\n', end) + 1;
  return text.substr(0, end);
}

// One execution of tesk in a working directory holding methane, its mode
// and definition files and the synthetic pair files; a case changes the
// answers, the input after the dialogue or the files.
struct Job {
  std::string mode_line = "6 1e-4 T 1e-7 F";
  std::string structure = "methane.xyz";
  std::string nmove = "5";
  std::string mode_answers;  // constraints (mode 5) or contact direction (mode 17)
  std::string lmax = "2 1";
  std::string pair_files = methane_pairs;
  std::string after = single_point;          // run lines and control lines
  int lines = 0;                             // standard input ends after this many lines (0: all)
  std::map<std::string, std::string> files;  // written into the working directory
  std::vector<std::string> removed;          // removed from it
  std::vector<std::string> directories;      // made in it, in place of the files of that name

  std::string input() const {
    const std::string all = mode_line + "\n'" + structure + "'\n0.0\n" + nmove + "\n" + mode_answers + "'out'\n" +
                            lmax + "\n" + pair_files + after;
    return lines == 0 ? all : first_lines(all, lines);
  }
};

struct Case {
  const char* what;
  std::function<void(Job&)> change;
  int status;
  std::string err;      // the whole of standard error
  std::string out_end;  // the end of standard output
  // Further checks on the working directory and the output.
  std::function<void(const fs::path&, const RunResult&)> more = {};
};

void run_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    copy_methane_run(dir.path());
    Job job;
    c.change(job);
    for (const auto& [name, text] : job.files) write_file(dir / name, text);
    for (const std::string& name : job.removed) fs::remove(dir / name);
    for (const std::string& name : job.directories) {
      fs::remove(dir / name);
      fs::create_directory(dir / name);
    }
    const RunResult r = run_program(TESK_BINARY, "", job.input(), dir.path(), {{"-TAVRIK_DIR", ""}});
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    EXPECT_TRUE(r.out.ends_with(c.out_end)) << "standard output ends with:\n"
                                            << r.out.substr(r.out.size() - std::min<std::size_t>(r.out.size(), 300));
    if (!c.out_end.ends_with(banner)) {
      EXPECT_EQ(r.out.find("TESK ENDED"), std::string::npos);
    }
    if (c.more) c.more(dir.path(), r);
  }
}

// A LengthFramedRecord: little-endian length word, payload, length word.
std::string record(const std::string& payload) {
  const auto n = static_cast<std::uint32_t>(payload.size());
  std::string word(4, '\0');
  for (int b = 0; b < 4; ++b) word[std::size_t(b)] = static_cast<char>((n >> (8 * b)) & 0xff);
  return word + payload + word;
}
std::string bytes_of(std::int32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
std::string bytes_of(double v) { return std::string(reinterpret_cast<const char*>(&v), 8); }

// CHR_BROYD.DAT with the iteration count 7 and one record per entry of
// `charges`: the atom number followed by the charge, or the number alone.
std::string broyden_charges(const std::vector<std::optional<double>>& charges) {
  std::string f = record(bytes_of(1.0)) + record(bytes_of(std::int32_t(7))) + record(bytes_of(0.0));
  for (std::size_t i = 0; i < charges.size(); ++i)
    f += record(bytes_of(std::int32_t(i + 1)) + (charges[i] ? bytes_of(*charges[i]) : std::string()));
  return f;
}

std::string methane_text() { return read_file(data_path("methane/methane.xyz")); }

// A structure of n atoms on a cubic grid of 2 Angstrom, types 1..types in turn.
std::string grid_structure(int n, int types) {
  std::ostringstream s;
  s << n << " C\ngrid\n";
  for (int i = 0; i < n; ++i)
    s << i + 1 << ' ' << 1 + i % types << ' ' << 2.0 * (i % 10) << ' ' << 2.0 * (i / 10 % 10) << ' ' << 2.0 * (i / 100)
      << '\n';
  return s.str();
}

// Pair file names for `types` types of the synthetic hydrogen: the
// homonuclear file on the diagonal, a heteronuclear one elsewhere.
std::string hydrogen_pairs(int types) {
  std::string s;
  for (int i = 1; i <= types; ++i)
    for (int j = 1; j <= types; ++j) s += i == j ? "'H-H.skf'\n" : "'H-C.skf'\n";
  return s;
}

std::string repeated(const std::string& line, int n) {
  std::string s;
  for (int k = 0; k < n; ++k) s += line;
  return s;
}

int count_of(const std::string& text, const std::string& piece) {
  int n = 0;
  for (std::size_t p = text.find(piece); p != std::string::npos; p = text.find(piece, p + 1)) ++n;
  return n;
}

const std::string run_prompt = " enter deltat, tatom, telec, wvscale, maxrun\n";
const std::string modes_line = " modes=          15selmodes=           0\n";
const std::string dimension_line = " Matrix dimension=           8\n";
const std::string moveable_line = " Number of moveable atoms set to            5\n";

}  // namespace

// The dialogue, the structure file and the stored charges.
TEST(BadInput, StartupReaders) {
  const std::string methane = methane_text();
  const std::string after_count = methane.substr(methane.find('\n') + 1);  // the file without its first line
  run_cases({
      {"structure file ends inside the atoms", [&](Job& j) { j.files["methane.xyz"] = first_lines(methane, 5); }, 2,
       "tesk: methane.xyz, line 6: end of file\n", moveable_line},
      {"atom count that is no number", [&](Job& j) { j.files["methane.xyz"] = "five C\n" + after_count; }, 2,
       "tesk: methane.xyz, line 1: expected an integer, read 'five'\n", moveable_line},
      {"periodic cell without its third lattice vector",
       [&](Job& j) { j.files["methane.xyz"] = "5 S\n" + after_count + "0 0 0\n10 0 0\n0 10 0\n"; }, 2,
       "tesk: methane.xyz, line 11: end of file\n", moveable_line},
      // Two hydrogens at one place would give their orbitals twice (a
      // singular overlap): refused as the structure is read.
      {"two atoms at one place",
       [&](Job& j) {
         j.files["methane.xyz"] = first_lines(methane, 4) + "   3   2     0.630000     0.630000     0.630000\n" +
                                  methane.substr(first_lines(methane, 5).size());
       },
       2,
       "tesk: methane.xyz, line 5: atom 3 lies 0 Bohr from atom 2 (line 4): atoms closer than 0.1 Bohr are one "
       "atom written twice\n",
       moveable_line},
      // A type beyond those the pair files and shell counts were meant for:
      // the shell-count read runs into the comment of its line.
      {"an atom of a third type",
       [&](Job& j) {
         j.files["methane.xyz"] = first_lines(methane, 6) + "   5   3     0.630000    -0.630000    -0.630000\n";
         j.lmax = "2 1   shells of C and H";
       },
       2,
       "tesk: standard input, line 6: expected an integer, read 'shells'; 3 shell counts are read, one per type up "
       "to type 3 of atom 5 (methane.xyz line 7)\n",
       " enter            3 * lmax\n"},
      {"CHR.DAT with the charges of two atoms",
       [](Job& j) {
         j.mode_line = "6 1e-4 T 1e-7 T";
         j.files["CHR.DAT"] = "h\nh\nh\nh\nh\n1 4.0\n2 1.0\n";
       },
       2, "tesk: CHR.DAT, line 8: end of file\n", " Reading charge from CHR.DAT\n"},
      {"CHR_BROYD.DAT whose fourth record lacks the charge",
       [](Job& j) {
         j.mode_line = "6 1e-4 T 1e-7 T";
         j.files["CHR_BROYD.DAT"] = broyden_charges({std::nullopt, 1.0, 1.0, 1.0, 1.0});
       },
       2, "tesk: CHR_BROYD.DAT, record 4: record of 4 bytes is shorter than the items read\n",
       " Reading charge from CHR_BROYD.DAT\n"},
      {"CHR_BROYD.DAT with the records of three atoms",
       [](Job& j) {
         j.mode_line = "6 1e-4 T 1e-7 T";
         j.files["CHR_BROYD.DAT"] = broyden_charges({1.0, 1.0, 1.0});
       },
       2, "tesk: CHR_BROYD.DAT, record 7: end of file\n", " Reading charge from CHR_BROYD.DAT\n"},
      // Standard input ends inside the dialogue at several of its steps.
      {"input ends after the mode line", [](Job& j) { j.lines = 1; }, 2, "tesk: standard input, line 2: end of file\n",
       " enter filename for input structure\n"},
      {"input ends inside the constraints",
       [](Job& j) {
         j.mode_line = "5 1e-4 T 1e-7 F";
         j.mode_answers = "2\n1 0 0 1\n";
         j.lines = 6;
       },
       2, "tesk: standard input, line 7: end of file\n",
       " Enter            2 times: atom-number constraint-vector (x y z) :\n"},
      {"input ends before the contact direction",
       [](Job& j) {
         j.mode_line = "17 1e-4 T 1e-7 F";
         j.lines = 4;
       },
       2, "tesk: standard input, line 5: end of file\n", " Enter direction of contact periodicity:\n"},
      {"input ends before the shell counts", [](Job& j) { j.lines = 5; }, 2,
       "tesk: standard input, line 6: end of file\n", " enter            2 * lmax\n"},
      {"input ends before the last pair file", [](Job& j) { j.lines = 9; }, 2,
       "tesk: standard input, line 10: end of file\n", " enter file name for sk-data of pair  2 , 2\n"},
  });
}

// Start populations outside what an atom's orbitals can hold, 0 to 2
// electrons each with one electron of margin (methane: C with 4 orbitals,
// -1 to 9; H with 1, -1 to 3), are refused naming the file and the line or
// record, before the first evaluation writes anything; the bounds
// themselves are accepted.
TEST(BadInput, StartPopulations) {
  const std::string head = "#MULLIKEN CHARGE\n#CHARGE PER ATOM\n#ATOM No.\n#     5\n#     5\n";
  const auto from_chr = [&](const std::string& atoms) {
    return [=](Job& j) {
      j.mode_line = "6 1e-4 T 1e-7 T";
      j.files["CHR.DAT"] = head + atoms;
    };
  };
  const auto from_broyden = [](std::vector<std::optional<double>> q) {
    return [=](Job& j) {
      j.mode_line = "6 1e-4 T 1e-7 T";
      j.files["CHR_BROYD.DAT"] = broyden_charges(q);
    };
  };
  const auto untouched = [](const fs::path& dir, const RunResult&) {
    for (const char* f : {"SPE.DAT", "REST.DAT", "scfsum", "ENERGY.DAT", "out0001"})
      EXPECT_FALSE(fs::exists(dir / f)) << f;
  };
  const std::string chr = " Reading charge from CHR.DAT\n", broyd = " Reading charge from CHR_BROYD.DAT\n";
  const std::string h_rest = "3 1.0\n4 1.0\n5 1.0\n";
  run_cases({
      {"C at 1e300", from_chr("1 1e300\n2 1.0\n" + h_rest), 1,
       "ERROR CHR.DAT line 6: population 1e+300 of atom 1 lies outside what its 4 orbitals can hold (-1 to 9 "
       "electrons)\n",
       chr, untouched},
      {"C at -50", from_chr("1 -50\n2 1.0\n" + h_rest), 1,
       "ERROR CHR.DAT line 6: population -50 of atom 1 lies outside what its 4 orbitals can hold (-1 to 9 "
       "electrons)\n",
       chr, untouched},
      {"H at 3.01, its value on the line after its number", from_chr("1 4.0\n2\n 3.01\n" + h_rest), 1,
       "ERROR CHR.DAT line 8: population 3.01 of atom 2 lies outside what its 1 orbitals can hold (-1 to 3 "
       "electrons)\n",
       chr, untouched},
      {"H at -1.01 in CHR_BROYD.DAT", from_broyden({4.0, 1.0, -1.01, 1.0, 1.0}), 1,
       "ERROR CHR_BROYD.DAT record 6: population -1.01 of atom 3 lies outside what its 1 orbitals can hold (-1 to 3 "
       "electrons)\n",
       broyd, untouched},
      {"the bounds: C at 9, H at -1 and 3", from_chr("1 9.0\n2 -1.0\n3 3.0\n4 1.0\n5 1.0\n"), 0, "", banner},
      {"the bounds in CHR_BROYD.DAT", from_broyden({-1.0, 3.0, 1.0, 1.0, 1.0}), 0, "", banner},
  });
}

// Input beyond a fixed capacity is refused before any table of that
// capacity is filled; the capacity itself is accepted.
TEST(BadInput, FixedCapacities) {
  const auto nothing_read_after_the_structure = [](const fs::path& dir, const RunResult& r) {
    EXPECT_EQ(r.out.find("lmax"), std::string::npos);
    EXPECT_EQ(r.out.find("getting SK tab"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "out0001"));
  };
  // Standard input ends at the first run line: the start-up is all that runs.
  const auto grid = [](int atoms, int types) {
    return [=](Job& j) {
      j.files["grid.xyz"] = grid_structure(atoms, types);
      j.structure = "grid.xyz";
      j.after = "";
      if (types == 2) return;
      j.lmax = repeated("1 ", types);
      j.pair_files = hydrogen_pairs(types);
    };
  };
  const auto constraints = [](int n) {
    return [=](Job& j) {
      j.mode_line = "5 1e-4 T 1e-7 F";
      j.mode_answers = std::to_string(n) + "\n" + repeated("2 1 1 1\n", n);
      j.after = "";
    };
  };
  run_cases({
      {"600 atoms", grid(600, 2), 0, "", " Total number of electrons:   1500.00000000000     \n" + run_prompt + banner},
      {"601 atoms", grid(601, 2), 1, "", moveable_line + " Error: nn >          600\n",
       nothing_read_after_the_structure},
      {"6 types", grid(6, 6), 0, "", " Total number of electrons:   6.00000000000000     \n" + run_prompt + banner},
      {"a 7th type", grid(7, 7), 1, "", moveable_line + " tesk: ntype >           6\n",
       nothing_read_after_the_structure},
      {"600 constraints", constraints(600), 0, "", run_prompt + banner},
      {"601 constraints", constraints(601), 2, "tesk: standard input, line 5: at most 600 constraints can be given\n",
       " Enter          601 times: atom-number constraint-vector (x y z) :\n"},
      // 3 x nmove optimiser parameters: 0 when no atom moves.
      {"relaxation without moveable atoms",
       [](Job& j) {
         j.mode_line = "4 1e-4 T 1e-7 F";
         j.nmove = "0";
       },
       1, "", " dealloc. ok, bye\n back in eglcao\n cgrad: (NPAR > MAXOPT) or (NPAR < 1)\n",
       [](const fs::path& dir, const RunResult&) {
         EXPECT_FALSE(fs::exists(dir / "cgrad"));
         EXPECT_FALSE(fs::exists(dir / "cgrlog"));
         EXPECT_FALSE(fs::exists(dir / "out0001"));
       }},
  });
}

// Run lines, start velocities and the optimiser's restart file.
TEST(BadInput, RunLoopReaders) {
  const auto energy_lines = [](int n) {
    return [n](const fs::path& dir, const RunResult& r) {
      // ENERGY.DAT holds the energy lines that standard output shows.
      std::istringstream lines(read_file(dir / "ENERGY.DAT"));
      int count = 0;
      for (std::string line; std::getline(lines, line); ++count)
        EXPECT_NE(r.out.find("\n" + line + "\n"), std::string::npos) << line;
      EXPECT_EQ(count, n);
    };
  };
  // A conjugate-gradient relaxation on the restart file cgrad: its head
  // record (direction 1, no point of the line evaluated, `npar`
  // parameters, first step 0.5) and then `rest`.
  const auto restart = [](int npar, const std::string& rest) {
    return [=](Job& j) {
      j.mode_line = "4 1e-9 T 1e-7 F";
      j.files["cgrad"] =
          record(bytes_of(std::int32_t(1)) + bytes_of(std::int32_t(0)) + bytes_of(std::int32_t(npar)) + bytes_of(0.5)) +
          rest;
    };
  };
  run_cases({
      {"input ends at the first run line", [](Job& j) { j.after = ""; }, 0, "", run_prompt + banner},
      {"input ends inside the first run line", [](Job& j) { j.after = "1.0 300\n"; }, 0, "", run_prompt + banner},
      {"run line with a temperature that is no number", [](Job& j) { j.after = "1.0 abc 0 0 1\n"; }, 2,
       "tesk: standard input, line 11: expected a real number, read 'abc'\n", run_prompt},
      {"free dynamics without VELOCITY.0", [](Job& j) { j.mode_line = "2 1e-4 T 1e-7 F"; }, 0, "", banner,
       [](const fs::path&, const RunResult& r) { EXPECT_EQ(r.out.find("Starting velocities"), std::string::npos); }},
      {"VELOCITY.0 with two of five atoms",
       [](Job& j) {
         j.mode_line = "2 1e-4 T 1e-7 F";
         j.files["VELOCITY.0"] = "0 0 0\n0 0 0\n";
       },
       2, "tesk: VELOCITY.0, line 3: end of file\n",
       "  cycle    iter       e(total)      e(bandstr)      deltax(max)       f(max)\n " + std::string(74, '=') + "\n"},
      {"steepest descent that reaches maxrun unconverged",
       [](Job& j) {
         j.mode_line = "3 1e-9 T 1e-7 F";
         j.after = "1.0 300 0 0 2\nT 0 0.01 F\nT 0 0.01 F\n";
       },
       0, "", banner, energy_lines(2)},
      {"cgrad cut inside its first record",
       [](Job& j) {
         j.mode_line = "4 1e-4 T 1e-7 F";
         j.files["cgrad"] = record(std::string(20, '\0')).substr(0, 7);
       },
       2, "tesk: cgrad, record 1: truncated record: length 20, 3 bytes left\n", " dealloc. ok, bye\n back in eglcao\n"},
      // The head record of a line search at its start (no point evaluated
      // on it yet) for the 15 coordinates of methane, without or with a
      // short second record: the search goes on from the records that follow.
      {"cgrad ending after its head record", restart(15, ""), 2, "tesk: cgrad, record 2: end of file\n",
       " dealloc. ok, bye\n back in eglcao\n"},
      {"cgrad whose start point holds three coordinates", restart(15, record(repeated(bytes_of(0.0), 3))), 2,
       "tesk: cgrad, record 2: record of 24 bytes is shorter than the items read\n",
       " dealloc. ok, bye\n back in eglcao\n"},
      {"cgrad written for another number of parameters",
       [&](Job& j) {
         restart(3, "")(j);
         j.files["cgrlog"] = "0.1 1.61\nIstep=  4, Iline=  3,  Bisection\n";
       },
       0, "", banner,
       [](const fs::path& dir, const RunResult&) {
         // A fresh start: the log begins again with its two settings and the
         // first point of the first direction.
         const std::string log = read_file(dir / "cgrlog");
         EXPECT_EQ(log.find("Istep=  4"), std::string::npos) << log;
         EXPECT_NE(log.find("\nIstep=  1, Iline=  1,  Expanding interval"), std::string::npos) << log;
       }},
  });
}

// The control line, the mode files, the definition files, ESHIFT.DAT and
// the eigen solver, met in that order by every evaluation.
TEST(BadInput, EvaluationReaders) {
  const auto change_line = [](const std::string& file, int line, const std::string& text) {
    return [=](Job& j) {
      std::istringstream in(read_file(data_path("methane/" + file)));
      std::string out, l;
      for (int n = 1; std::getline(in, l); ++n) out += (n == line ? text : l) + "\n";
      j.files[file] = out;
    };
  };
  const auto cut = [](const std::string& file, int lines) {
    return [=](Job& j) { j.files[file] = first_lines(read_file(data_path("methane/" + file)), lines); };
  };
  const auto remove = [](const std::string& file) { return [=](Job& j) { j.removed.push_back(file); }; };
  const std::string header =
      "  cycle    iter       e(total)      e(bandstr)      deltax(max)       f(max)\n " + std::string(74, '=') + "\n";
  run_cases({
      {"input ends before the control line", [](Job& j) { j.after = "1.0 300 0 0 1\n"; }, 2,
       "tesk: standard input, line 12: end of file\n", header},
      {"control line without a logical value", [](Job& j) { j.after = "1.0 300 0 0 1\nX 0 0.01 F\n"; }, 2,
       "tesk: standard input, line 12: expected a logical value (T or F), read 'X'\n", header},
      // A token that only begins like a logical value is not read as its first letter.
      {"control line with TRUE for T", [](Job& j) { j.after = "1.0 300 0 0 1\nTRUE 0 0.01 F\n"; }, 2,
       "tesk: standard input, line 12: expected a logical value (T or F), read 'TRUE'\n", header},
      {"MODES.DEF missing with the mode list asked for", remove("MODES.DEF"), 1, "ERROR file MODES.DEF not found\n",
       modes_line},
      {"MODES.DEF shorter than the selected modes",
       [&](Job& j) {
         cut("MODES.DEF", 3)(j);
         j.after = "1.0 300 0 0 1\nT 9 0.01 F\n";
       },
       2, "tesk: MODES.DEF, line 4: end of file\n", " modes=          15selmodes=           9\n"},
      {"MODES.DEF with a letter for a mode number",
       [&](Job& j) {
         change_line("MODES.DEF", 2, "q 1 0")(j);
         j.after = "1.0 300 0 0 1\nT 2 0.01 F\n";
       },
       2, "tesk: MODES.DEF, line 2: expected an integer, read 'q'\n", " modes=          15selmodes=           2\n"},
      // Binary junk is shown escaped, whole, past its NUL byte.
      {"MODES.DEF with binary junk for a mode number",
       [&](Job& j) {
         change_line("MODES.DEF", 2, std::string("\x7f\x00\xfe\x1b[2Jq 1 0", 12))(j);
         j.after = "1.0 300 0 0 1\nT 2 0.01 F\n";
       },
       2, "tesk: MODES.DEF, line 2: expected an integer, read '\\x7f\\x00\\xfe\\x1b[2Jq'\n",
       " modes=          15selmodes=           2\n"},
      {"MODES.DEF naming a mode the mode files do not have",
       [&](Job& j) {
         change_line("MODES.DEF", 2, "16 1 0")(j);
         j.after = "1.0 300 0 0 1\nT 2 0.01 F\n";
       },
       1, "ERROR MODES.DEF line 2: mode number 16 outside 1..15\n", " modes=          15selmodes=           2\n"},
      // Without the mode list the transport driver opens MODES.DEF without a
      // test: its first read meets the end, and the file is not created.
      // (The diagonal coupling model takes the evaluation there.)
      {"MODES.DEF missing when the transport driver reads it",
       [&](Job& j) {
         remove("MODES.DEF")(j);
         change_line("es.out", 1, "0.0 0.0 0.0 0.0")(j);
         j.after = "1.0 300 0 0 1\nF 1 0.01 F\n";
       },
       2, "tesk: MODES.DEF, line 1: end of file\n", " Select modes\n Compute current with phonons\n",
       [](const fs::path& dir, const RunResult&) { EXPECT_FALSE(fs::exists(dir / "MODES.DEF")); }},
      {"ev.out missing", remove("ev.out"), 1, "ERROR file ev.out not found\n", modes_line},
      {"ev.out with three of fifteen modes", cut("ev.out", 3), 2, "tesk: ev.out, line 4: end of file\n", modes_line},
      {"es.out missing", remove("es.out"), 1, "ERROR file es.out not found\n", modes_line},
      {"es.out with three of seventy-five lines", cut("es.out", 3), 2, "tesk: es.out, line 4: end of file\n",
       modes_line},
      {"es.out with a word for a component", change_line("es.out", 2, "0.1 abc 0.2 0.0"), 2,
       "tesk: es.out, line 2: expected a real number, read 'abc'\n", modes_line},
      // With the transport outputs IND.DAT comes before LAYER.DEF is read,
      // and stays.
      {"LAYER.DEF missing",
       [&](Job& j) {
         remove("LAYER.DEF")(j);
         j.mode_line = "7 1e-4 T 1e-7 F";
       },
       1, "ERROR file LAYER.DEF not found\n", modes_line + dimension_line,
       [](const fs::path& dir, const RunResult&) {
         EXPECT_TRUE(read_file(dir / "IND.DAT").starts_with("# atomic basis\n# number of atoms:        5\n"));
       }},
      {"LAYER.DEF a directory", [](Job& j) { j.directories.push_back("LAYER.DEF"); }, 2,
       "tesk: LAYER.DEF: is a directory, not a file\n", modes_line + dimension_line},
      {"LAYER.DEF cut after eight lines", cut("LAYER.DEF", 8), 2, "tesk: LAYER.DEF, line 9: end of file\n",
       modes_line + dimension_line},
      // Each reader of LAYER.DEF needs its own leading part: the bias
      // routine of a two-contact file up to the pinning line, the transport
      // driver up to the Jq.dat switch (seen with three contacts, for which
      // the bias routine reads no further than the count).
      {"LAYER.DEF ending after the coupling scale", cut("LAYER.DEF", 14), 2, "tesk: LAYER.DEF, line 15: end of file\n",
       dimension_line + " scale=   1.00000000000000     \n"},
      {"LAYER.DEF without the pinning line", cut("LAYER.DEF", 25), 2, "tesk: LAYER.DEF, line 26: end of file\n",
       dimension_line + " scale=   1.00000000000000     \n"},
      {"LAYER.DEF of three contacts ending before the current switch",
       [](Job& j) {
         const std::string layer = read_file(data_path("methane/LAYER.DEF"));
         const std::size_t device = layer.find("1 5  ");
         j.files["LAYER.DEF"] =
             first_lines(layer, 2) + "3\n0 0 0\n0 0 0\n0 0 0\n" + first_lines(layer.substr(device), 18);
       },
       2, "tesk: LAYER.DEF, line 25: end of file\n", " Compute current with phonons\n"},
      {"LAYER.DEF with a word for the coupling scale", change_line("LAYER.DEF", 14, "one"), 2,
       "tesk: LAYER.DEF, line 14: expected a real number, read 'one'\n", modes_line + dimension_line},
      {"LAYER.DEF with eleven contacts", change_line("LAYER.DEF", 3, "11"), 1,
       "ERROR LAYER.DEF line 3: number of contacts 11 outside 0..10\n", modes_line + dimension_line},
      {"stored shift asked for and ESHIFT.DAT missing", [](Job& j) { j.mode_line = "6 1e-4 F 1e-7 T"; }, 0, "", banner,
       [](const fs::path&, const RunResult& r) {
         EXPECT_EQ(count_of(r.out, "\n WARNING: ESHIFT.DAT not found\n"), 1);
       }},
      // An s on-site energy of -5e307 Hartree for hydrogen: each level is
      // finite, their occupied sum is not. The run stops before the energy
      // is printed or any result file of the iteration is written.
      {"band energy beyond the range of a double",
       [](Job& j) {
         std::string hh = read_file(data_path("sk/H-H.skf"));
         const std::string es = "-2.380000000000e-01";
         hh.replace(hh.find(es), es.size(), "-5.000000000000e+307");
         j.files["H-H.skf"] = hh;
         j.files["SPE.DAT"] = "earlier\n";
       },
       1, "ERROR charge loop, iteration 1: the band energy is not finite (-inf)\n", " SCC for undisplaced atoms\n",
       [](const fs::path& dir, const RunResult&) {
         EXPECT_EQ(read_file(dir / "SPE.DAT"), "earlier\n");
         for (const char* f : {"CHR.DAT", "REST.DAT", "scfsum", "out0001"}) EXPECT_FALSE(fs::exists(dir / f)) << f;
         EXPECT_EQ(read_file(dir / "ENERGY.DAT"), "");
       }},
  });
}
