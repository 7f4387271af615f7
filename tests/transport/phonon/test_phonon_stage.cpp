#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "common/parallel_loop.h"
#include "common/text/text_error.h"
#include "support/stop_message.h"
#include "support/test_support.h"
#include "transport/phonon/force_constants.h"
#include "transport/phonon/mode_damping.h"
#include "transport/phonon/pdoscompl.h"
#include "transport/phonon_junction.h"
#include "transport/unwritable_place.h"

using namespace cmn;
using namespace transport;

namespace {

using phonon_testing::chain;
using phonon_testing::HeatSwitches;
using phonon_testing::Junction;
using phonon_testing::write_phph;
using phonon_testing::written_mode;
using testing_support::read_file;
using testing_support::TempWorkingDir;
using transport::PhononContactRow;
using transport::scale_force_constant;
using complex = std::complex<double>;

constexpr double ev_per_hartree = 27.2114;
constexpr double planck = 4.135669e-15;
constexpr double wide_band = 5.984098158416002;

// The contact of a chain junction: all atoms after the molecule, the first
// of them the bound layer.
PhononContactRow contact_of(const Junction& j, bool fictitious = false) {
  return PhononContactRow{j.natmol + 1, j.phonon_system_atoms(), fictitious ? j.phonon_system_atoms() : j.natmol + 1,
                          fictitious};
}

struct StageRun {
  std::vector<double> jq;
  std::string out;
};

// Memory enough for the workspaces of every thread of these small systems.
constexpr std::size_t plenty = std::size_t(1) << 30;

// The stage read and run, its files under LDSP/ and Jq.dat.
std::vector<double> read_and_run(const PhononContactRow& contact, const std::vector<int>& izp,
                                 const std::vector<double>& xm, LineSink& out, const CallResources& resources) {
  return transport::pdoscompl(transport::read_phonon_stage(contact, 0, izp, xm, out), {}, out, resources);
}

StageRun run_stage(const Junction& j, const PhononContactRow& contact, int threads = 2, std::size_t memory = plenty) {
  StringSink out;
  StageRun r;
  const std::vector<int> izp = phonon_testing::types(j);
  r.jq = read_and_run(contact, izp, j.mass, out, {threads, memory});
  r.out = out.str();
  return r;
}

std::vector<double> numbers_of(const std::string& text) {
  std::istringstream in(text);
  std::vector<double> v;
  for (std::string tok; in >> tok;) v.push_back(std::stod(tok));
  return v;
}

// Surface Green's function of a semi-infinite chain of masses m and springs
// k (phonon units) at complex squared energy z: the root of
// k^2 g^2 - (z m - 2k) g + 1 = 0 with Im g < 0.
complex chain_surface(complex z, double m, double k) {
  const complex a = z * m - 2.0 * k;
  const complex root = std::sqrt(a * a - 4.0 * k * k);
  const complex g1 = (a - root) / (2.0 * k * k), g2 = (a + root) / (2.0 * k * k);
  return g1.imag() < 0 ? g1 : g2;
}

// A one-atom molecule of mass 2 held by junction springs of a different
// stiffness in x, y and z to a contact chain of masses 12: every direction
// is a one-dimensional chain. The contact's self-energy on the molecule in
// direction d is kj^2 / (z m - k - kj - k^2 g(z)), the bound atom attached
// to the semi-infinite rest of the chain; its projection on a mode,
// differentiated across delta, gives the renormalisation and the rate in
// closed form.
TEST(PhononStage, ChainDampingRatesFollowTheClosedForm) {
  TempWorkingDir dir;
  const double mmol = 2.0, mcont = 12.0;
  const std::array<double, 3> kj = {0.06, 0.02, 0.04}, kc = {0.2, 0.08, 0.08};
  const Junction j = chain(1, mmol, {}, kj, 5, mcont, kc);
  HeatSwitches heat;
  heat.nqmol = 3;
  write_phph(j, heat, {1, 2, 3});
  const StageRun run = run_stage(j, contact_of(j));
  ASSERT_EQ(run.jq.size(), 3u);

  auto selfenergy = [&](int d, double w) {
    const double k = scale_force_constant(kc[std::size_t(d)]), kjs = scale_force_constant(kj[std::size_t(d)]);
    const complex z(w, 1e-11);
    return kjs * kjs / (z * mcont - k - kjs - k * k * chain_surface(z, mcont, k));
  };
  auto projection = [&](const std::vector<double>& e, double w) {
    complex p = 0.0;
    for (int d = 0; d < 3; ++d) p += e[std::size_t(d)] * e[std::size_t(d)] * selfenergy(d, w);
    return p;
  };
  const double f1 = written_mode(1, 1).wavenumber / 219475.0;
  const double delta = f1 * f1 / 50.0;
  std::vector<double> jq_file = numbers_of(read_file("Jq.dat"));
  ASSERT_EQ(jq_file.size(), 3u);
  for (int q = 1; q <= 3; ++q) {
    const phonon_testing::WrittenMode mode = written_mode(q, 1);
    const double f = mode.wavenumber / 219475.0, omega = f * f;
    const double zq =
        1.0 / (1.0 - (projection(mode.vector, omega + delta).real() - projection(mode.vector, omega - delta).real()) /
                         (2.0 * delta));
    const complex p0 = projection(mode.vector, omega);
    const double enenew = std::sqrt(std::abs(zq * p0.real() + omega));
    const double jq = -ev_per_hartree * p0.imag() / (planck * enenew);
    EXPECT_GT(jq, 1e9) << "mode " << q << " lies in the contact's band";
    EXPECT_NEAR(run.jq[std::size_t(q) - 1], jq, 1e-7 * jq) << "mode " << q;
    EXPECT_NEAR(jq_file[std::size_t(q) - 1], run.jq[std::size_t(q) - 1], 1e-14 * jq);
  }
  // Pscat.dat: the wavenumber and the one contact's share, the whole rate.
  const std::vector<double> pscat = numbers_of(read_file("LDSP/Pscat.dat"));
  ASSERT_EQ(pscat.size(), 6u);
  for (int q = 1; q <= 3; ++q) {
    EXPECT_NEAR(pscat[std::size_t(2 * q - 2)], written_mode(q, 1).wavenumber, 1e-9);
    EXPECT_NEAR(pscat[std::size_t(2 * q - 1)], run.jq[std::size_t(q) - 1], 1e-14 * run.jq[std::size_t(q) - 1]);
  }
}

// A fictitious contact has a constant, purely imaginary surface function:
// the projection does not depend on z, so Zq = 1, the mode keeps its energy,
// and the rate is 27.2114 x 5.984... x acc / (4.135669e-15 x freq) with acc
// the squared molecule-contact force constants along the mode (LDSP/acc.dat).
TEST(PhononStage, FictitiousContactKeepsTheModeEnergies) {
  TempWorkingDir dir;
  const Junction j = chain(1, 2.0, {}, {0.06, 0.02, 0.04}, 3, 12.0, {0.2, 0.08, 0.08});
  HeatSwitches heat;
  heat.nqmol = 2;
  heat.lacc = true;
  write_phph(j, heat, {2, 3});
  const StageRun run = run_stage(j, contact_of(j, true));
  const std::vector<double> acc_file = numbers_of(read_file("LDSP/acc.dat"));
  ASSERT_EQ(acc_file.size(), 4u);
  for (int q = 1; q <= 2; ++q) {
    const phonon_testing::WrittenMode mode = written_mode(q + 1, 1);
    const double f = mode.wavenumber / 219475.0;
    double acc = 0;
    for (int d = 0; d < 3; ++d) {
      const double t = scale_force_constant(j.springs[0].k[std::size_t(d)]) * mode.vector[std::size_t(d)];
      acc += t * t;
    }
    EXPECT_NEAR(acc_file[std::size_t(2 * q - 1)], std::sqrt(acc) / ev_per_hartree / ev_per_hartree,
                1e-12 * std::sqrt(acc));
    const double jq = ev_per_hartree * wide_band * acc / (planck * f);
    EXPECT_NEAR(run.jq[std::size_t(q) - 1], jq, 1e-12 * jq) << "mode " << q;
  }
  EXPECT_NE(run.out.find("Compute phonon-phonon coupling"), std::string::npos);
}

// Two molecular atoms; no junction spring in y: the molecule's y stretch
// does not move the contact, so its rate is exactly 0, while the modes in
// x and z are damped.
TEST(PhononStage, ModeDecoupledFromTheContactIsNotDamped) {
  TempWorkingDir dir;
  const Junction j = chain(2, 20.0, {0.05, 0.03, 0.02}, {0.06, 0.0, 0.04}, 5, 12.0, {0.2, 0.08, 0.08});
  // The y translation is the one zero mode; select the five others.
  HeatSwitches heat;
  heat.nqmol = 5;
  write_phph(j, heat, {2, 3, 4, 5, 6});
  const StageRun run = run_stage(j, contact_of(j));
  ASSERT_EQ(run.jq.size(), 5u);
  int decoupled = 0;
  for (int q = 1; q <= 5; ++q) {
    const std::vector<double> e = written_mode(q + 1, 2).vector;
    const bool y_only = e[0] == 0 && e[2] == 0 && e[3] == 0 && e[5] == 0;
    if (y_only) {
      ++decoupled;
      EXPECT_EQ(run.jq[std::size_t(q) - 1], 0.0) << "mode " << q + 1;
    } else {
      EXPECT_GT(run.jq[std::size_t(q) - 1], 1e6) << "mode " << q + 1;
    }
  }
  EXPECT_EQ(decoupled, 1);
}

// A rate beyond the range of a double (a self-energy projection of 1e300
// on a mode of almost no renormalised energy) or NaN is never written: the
// run stops naming the mode.
TEST(PhononStage, DampingRateThatIsNotFiniteStops) {
  for (const auto& [ipiq, enenew, shown] : {std::tuple{1e300, 1e-20, "-inf"}, std::tuple{std::nan(""), 0.01, "nan"}})
    EXPECT_EQ(testing_support::stop_message([&] { damping_rate(3, ipiq, enenew); }),
              std::string("ERROR phonon stage: the damping rate of mode 3 (phph/MODES.DEF line 3) is not finite (") +
                  shown + ")\n");
}

// Without molecule-contact force constants the molecule's density with the
// contact is that of the isolated molecule, row for row.
TEST(PhononStage, UncoupledMoleculeHasTheIsolatedDensity) {
  TempWorkingDir dir;
  const Junction j = chain(2, 20.0, {0.05, 0.03, 0.04}, {0.0, 0.0, 0.0}, 3, 12.0, {0.2, 0.08, 0.08});
  HeatSwitches heat;
  heat.nqmol = 3;
  heat.lpscat = false;
  heat.lldspmol = heat.lldsptot = true;
  write_phph(j, heat, {4, 5, 6});  // the three stretches
  const StageRun run = run_stage(j, contact_of(j));
  EXPECT_TRUE(run.jq.empty());
  const std::string mol = read_file("LDSP/ldspmol.dat");
  EXPECT_GT(std::count(mol.begin(), mol.end(), '\n'), 500);
  EXPECT_EQ(read_file("LDSP/ldsptot.dat"), mol);
  EXPECT_FALSE(std::filesystem::exists("Jq.dat"));
  EXPECT_FALSE(std::filesystem::exists("LDSP/dens.dat"));
}

}  // namespace

namespace {

using testing_support::expect_golden_numeric;
using testing_support::stop_message;

// A small junction with every switch set: two molecular atoms of mass 50
// between springs of a few hundredths of Hartree/Bohr^2 and a contact of
// five atoms, modes 1, 3 and 6 selected; a few hundred grid points.
Junction small_junction() {
  return chain(2, 50.0, {0.01, 0.006, 0.008}, {0.012, 0.004, 0.007}, 5, 30.0, {0.03, 0.015, 0.015});
}

HeatSwitches all_switches() {
  HeatSwitches heat;
  heat.nqmol = 3;
  heat.lpscat = heat.lldspmol = heat.lldsptot = heat.ldens = heat.lldspcont = heat.lacc = true;
  return heat;
}

const char* const result_files[] = {"Jq.dat",           "LDSP/Pscat.dat",    "LDSP/acc.dat",    "LDSP/dens.dat",
                                    "LDSP/ldspmol.dat", "LDSP/ldspcont.dat", "LDSP/ldsptot.dat"};

std::string golden_name(const std::string& file) {
  std::string name = file;
  std::replace(name.begin(), name.end(), '/', '_');
  return "phonon_stage/" + name;
}

TEST(PhononStage, SmallJunctionMatchesItsGoldenFiles) {
  TempWorkingDir dir;
  const Junction j = small_junction();
  write_phph(j, all_switches(), {1, 3, 6});
  const StageRun run = run_stage(j, contact_of(j), cmn::available_threads());
  expect_golden_numeric(run.out, "phonon_stage/stdout", 1e-8, 1e-300);
  for (const char* f : result_files) expect_golden_numeric(read_file(f), golden_name(f), 1e-8, 1e-300);
}

// The grid's points run on several threads, as many as the memory holds
// workspaces for; lines and rows are those of a run on one thread, byte for
// byte, also when the memory holds no workspace (one worker runs).
TEST(PhononStage, ThreadsChangeNoByteOfTheResults) {
  const Junction j = small_junction();
  std::map<std::string, std::string> one_thread;
  {
    TempWorkingDir dir;
    write_phph(j, all_switches(), {1, 3, 6});
    one_thread["stdout"] = run_stage(j, contact_of(j), 1).out;
    for (const char* f : result_files) one_thread[f] = read_file(f);
  }
  for (const std::size_t memory : {plenty, std::size_t(0)}) {
    SCOPED_TRACE(memory);
    TempWorkingDir dir;
    write_phph(j, all_switches(), {1, 3, 6});
    EXPECT_EQ(run_stage(j, contact_of(j), 7, memory).out, one_thread["stdout"]);
    for (const char* f : result_files) EXPECT_EQ(read_file(f), one_thread[f]) << f;
  }
}

struct Refusal {
  const char* what;
  std::function<void(Junction&, PhononContactRow&)> change;  // of the inputs after they are written
  const char* message;                                       // part of the message on standard error
};

void replace_line(const std::string& file, int line, const std::string& text) {
  std::istringstream in(read_file(file));
  std::string out, l;
  for (int n = 1; std::getline(in, l); ++n) out += (n == line ? text : l) + "\n";
  testing_support::write_file(file, out);
}

TEST(PhononStage, RefusesInputsItCannotTreat) {
  const std::vector<Refusal> cases = {
      {"cluster mode", [](Junction&, PhononContactRow& c) { c = PhononContactRow{}; }, "not a real contact"},
      {"contact inside the molecule", [](Junction&, PhononContactRow& c) { c.first = c.bound = 2; },
       "after the molecule"},
      {"contact beyond the force constants", [](Junction&, PhononContactRow& c) { c.last += 1; }, "after the molecule"},
      {"no mode", [](Junction&, PhononContactRow&) { replace_line("phph/HEAT.DEF", 1, "0"); }, "selects 0 modes"},
      {"more modes than the molecule has", [](Junction&, PhononContactRow&) { replace_line("phph/HEAT.DEF", 1, "7"); },
       "selects 7 modes"},
      {"first mode whose squared energy is 0",
       [](Junction&, PhononContactRow&) { replace_line("phph/evmol.out", 1, "      1e-160"); },
       "below 1e-10 of the phonon system's squared energies"},
      {"mode renormalised to zero",
       [](Junction&, PhononContactRow& c) {
         c.bound = c.last;  // fictitious: no real part, so enenew is the mode's energy
         c.fictitious = true;
         replace_line("phph/evmol.out", 3, "      1e-160");
       },
       "renormalised energy"},
      {"degrees of freedom not in threes",
       [](Junction&, PhononContactRow&) { replace_line("phph/Hessiantot.dat", 1, "  20"); }, "multiple of 3"},
      {"molecule larger than the system",
       [](Junction&, PhononContactRow&) { replace_line("phph/hesmol.dat", 1, "  24"); }, "more degrees of freedom"},
      {"system larger than the structure", [](Junction& j, PhononContactRow&) { j.mass.pop_back(); },
       "more atoms than the structure"},
  };
  for (const Refusal& r : cases) {
    TempWorkingDir dir;
    Junction j = small_junction();
    write_phph(j, all_switches(), {1, 3, 6});
    PhononContactRow contact = contact_of(j);
    r.change(j, contact);
    const std::string err = stop_message([&] { run_stage(j, contact); });
    EXPECT_NE(err.find(r.message), std::string::npos) << r.what << ": " << err;
  }
}

TEST(PhononStage, ShortForceConstantFileIsAnErrorNamingIt) {
  for (const char* file : {"phph/Hessiantot.dat", "phph/hesmol.dat"}) {
    TempWorkingDir dir;
    const Junction j = small_junction();
    HeatSwitches heat = all_switches();
    heat.lhesstot = false;  // the molecule's triangle is read too
    write_phph(j, heat, {1, 3, 6});
    std::string text = read_file(file);
    text.resize(text.size() / 2);
    text.resize(text.rfind('\n') + 1);
    testing_support::write_file(file, text);
    try {
      run_stage(j, contact_of(j));
      ADD_FAILURE() << file << ": no error";
    } catch (const EndOfFile& e) {
      EXPECT_NE(e.file().find(file), std::string::npos) << e.what();
    }
  }
}

// Force constants of more degrees of freedom than the machine has memory
// for stop with the message of the triangle's allocation before it is read.
TEST(PhononStage, ForceConstantsBeyondTheMemoryStopWithTheirMessage) {
  TempWorkingDir dir;
  const Junction j = small_junction();
  write_phph(j, all_switches(), {1, 3, 6});
  const int atoms = 1000000;
  replace_line("phph/Hessiantot.dat", 1, std::to_string(3 * atoms));
  const std::vector<int> izp(atoms, 1);
  StringSink out;
  const std::string err = stop_message([&] {
    read_and_run(PhononContactRow{3, atoms, 3, false}, izp, j.mass, out, {1, plenty});
  });
  EXPECT_EQ(err, "no space for allocation (aa)\n");
}

}  // namespace

namespace {

using testing_support::TempWorkingDir;

// A missing input under phph/ reads as empty, so the first read meets its
// end: the error of the text layer, naming the file; so does the first
// input when phph/ itself is missing. Nothing is written or created, and
// LDSP stays as it was.
TEST(PhononStage, MissingInputsAreErrorsNamingThem) {
  const char* const inputs[] = {"phph/HEAT.DEF",  "phph/Hessiantot.dat", "phph/hesmol.dat",
                                "phph/MODES.DEF", "phph/evmol.out",      "phph/esmol.out"};
  for (const char* missing : inputs) {
    SCOPED_TRACE(missing);
    TempWorkingDir dir;
    const Junction j = small_junction();
    write_phph(j, all_switches(), {1, 3, 6});
    std::filesystem::remove(missing);
    std::filesystem::create_directory("LDSP");
    testing_support::write_file("LDSP/dens.dat", "earlier\n");
    try {
      run_stage(j, contact_of(j));
      ADD_FAILURE() << "no error";
    } catch (const EndOfFile& e) {
      EXPECT_EQ(std::string(e.what()), std::string(missing) + ", line 1: end of file");
    }
    EXPECT_FALSE(std::filesystem::exists(missing));
    EXPECT_FALSE(std::filesystem::exists("Jq.dat"));
    EXPECT_FALSE(std::filesystem::exists("LDSPold"));
    EXPECT_EQ(read_file("LDSP/dens.dat"), "earlier\n");
  }
  TempWorkingDir dir;
  const Junction j = small_junction();
  try {
    run_stage(j, contact_of(j));
    ADD_FAILURE() << "no error without phph/";
  } catch (const EndOfFile& e) {
    EXPECT_EQ(std::string(e.what()), "phph/HEAT.DEF, line 1: end of file");
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// The phonon stage's runs in which an inversion meets a singular matrix: a
// molecular atom (or the contact) without mass whose force constants
// vanish in one direction makes a row of z M - K zero. The run stops with
// status 1 after the message of the inversion, with the pivot, as its last
// line on the sink the stage was given (nothing goes straight to standard
// output): once, also when the points of the grid run on several threads.
TEST(PhononStage, SingularMatrixStopsWithTheInversionMessage) {
  struct Case {
    const char* what;
    Junction junction;
    std::vector<double> xm;  // the masses the stage is given, per type (= atom)
    HeatSwitches heat;
    std::vector<int> modes;
    const char* message;
  };
  // One molecular atom without a junction spring in y: its y row of K is 0.
  const Junction loose = chain(1, 2.0, {}, {0.06, 0.0, 0.04}, 5, 12.0, {0.2, 0.08, 0.08});
  std::vector<double> massless_molecule = loose.mass;
  massless_molecule[0] = 0.0;
  HeatSwitches densities;
  densities.nqmol = 2;
  densities.lpscat = false;
  densities.lldspmol = true;
  HeatSwitches with_contact = densities;
  with_contact.lldspmol = false;
  with_contact.lldsptot = true;
  // A contact without mass and without springs between its atoms: the
  // principal layers' z SC - HC is 0.
  const Junction bare = chain(1, 2.0, {}, {0.06, 0.02, 0.04}, 5, 12.0, {0.0, 0.0, 0.0});
  std::vector<double> massless_contact = bare.mass;
  for (std::size_t a = 1; a < massless_contact.size(); ++a) massless_contact[a] = 0.0;
  HeatSwitches damping;
  damping.nqmol = 3;
  const Case cases[] = {
      {"isolated molecule", loose, massless_molecule, densities, {2, 3}, " ERROR in INVERSION part 1           2\n"},
      {"molecule with its contact",
       loose,
       massless_molecule,
       with_contact,
       {2, 3},
       " ERROR in INVERSION part 1           2\n"},
      {"surface of the contact", bare, massless_contact, damping, {1, 2, 3}, " ERROR in INVERSION part 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempWorkingDir dir;
    write_phph(c.junction, c.heat, c.modes);
    const std::vector<int> izp = phonon_testing::types(c.junction);
    StringSink out;
    ::testing::internal::CaptureStdout();
    int status = -1;
    try {
      read_and_run(contact_of(c.junction), izp, c.xm, out, {4, plenty});
    } catch (const ProgramStop& stop) {
      status = stop.status;
    }
    TextFile::standard_output().flush();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(status, 1);
    const std::string printed = out.str();
    const std::size_t at = printed.find(c.message);
    ASSERT_NE(at, std::string::npos) << printed;
    EXPECT_EQ(printed.find("ERROR", at + 2), std::string::npos) << printed;
    EXPECT_EQ(printed.find('\n', at), printed.size() - 1) << printed;
  }
}

// A contact of negative masses (a negative definite mass matrix, the
// overlap of the phonon problem) has no retarded surface function: every
// route ends on one whose spectral function is not positive, and the stage
// stops with an error on standard error naming the contact, the phonon
// energy, the check's figures and the likely cause.
TEST(PhononStage, ContactWithoutASoundSurfaceFunctionStops) {
  TempWorkingDir dir;
  const Junction j = chain(1, 2.0, {}, {0.06, 0.02, 0.04}, 5, 12.0, {0.2, 0.08, 0.08});
  std::vector<double> xm = j.mass;
  for (std::size_t a = 1; a < xm.size(); ++a) xm[a] = -xm[a];
  HeatSwitches heat;
  heat.nqmol = 3;
  write_phph(j, heat, {1, 2, 3});
  const std::string message = testing_support::stop_message([&] {
    StringSink out;
    read_and_run(contact_of(j), phonon_testing::types(j), xm, out, {2, plenty});
  });
  EXPECT_EQ(message.rfind("ERROR phonon stage: the surface Green's function of contact 1 at the phonon energy ", 0), 0u)
      << message;
  for (const char* part :
       {" 1/cm does not satisfy its defining equation", "relative residual ", "its spectral function is not positive",
        "; the contact's force constants and masses (phph/Hessiantot.dat) may describe no stable "
        "lead\n"})
    EXPECT_NE(message.find(part), std::string::npos) << part << "\n" << message;
  EXPECT_EQ(message.find('\n'), message.size() - 1) << message;
}

// When its directory cannot be made, the stage ends at its first result
// file with the error of the text layer naming it (the transport driver
// refuses such a working directory before the stage runs).
TEST(PhononStage, ResultFilesWithoutLdspDirectory) {
  TempWorkingDir dir;
  const Junction j = small_junction();
  HeatSwitches heat;
  heat.nqmol = 3;
  heat.lpscat = false;
  heat.ldens = true;
  write_phph(j, heat, {1, 3, 6});
  const transport_testing::UnwritablePlace unwritable(dir.path());
  if (!unwritable.holds()) GTEST_SKIP() << "the working directory cannot be made unwritable here";
  try {
    run_stage(j, contact_of(j));
    ADD_FAILURE() << "no error";
  } catch (const TextError& e) {
    EXPECT_EQ(e.file(), "LDSP/dens.dat");
  }
  EXPECT_FALSE(std::filesystem::exists("LDSP"));
}

}  // namespace
