#include "transport/driver/greentesk.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/allocation.h"
#include "common/parallel_loop.h"
#include "common/text/fixed_format.h"
#include "common/text/free_format_output.h"
#include "common/text/program_stop.h"
#include "common/text/text_error.h"
#include "common/text/text_file.h"
#include "transport/driver/born_loop.h"
#include "transport/driver/call_results.h"
#include "transport/driver/device_partition.h"
#include "transport/driver/disk_space.h"
#include "transport/driver/mode_inputs.h"
#include "transport/driver/population_loop.h"
#include "transport/driver/selfenergy_store.h"
#include "transport/driver/store_description.h"
#include "transport/driver/stored_selfenergy_check.h"
#include "transport/driver/transport_grid.h"
#include "transport/driver/transport_progress.h"
#include "transport/driver/work_directories.h"
#include "transport/negf/mo_basis.h"
#include "transport/phonon/pdoscompl.h"
#include "transport/store/point_store.h"
#include "transport/units.h"

namespace transport {

using namespace cmn;

namespace {

void check_contact_count(int ncont) {
  if (ncont < 2)
    stop_program(StopKind::error, to_error,
                 "transport: LAYER.DEF has " + std::to_string(ncont) +
                     " contact(s); the lesser and greater Green's functions need contacts 1 and 2");
  if (ncont > cap::max_contacts)
    stop_program(StopKind::error, to_error,
                 "transport: LAYER.DEF has " + std::to_string(ncont) + " contacts; at most " +
                     std::to_string(cap::max_contacts) + " are possible");
}

// The run line's temperatures enter the Fermi and Bose-Einstein
// occupations as kT: below 0 they have no meaning.
void check_temperatures(double telec, double tatom) {
  for (auto [name, t] : {std::pair{"electron temperature", telec}, std::pair{"bath temperature", tatom}})
    if (!(t >= 0.0))
      stop_program(StopKind::error, to_error,
                   std::string("ERROR RunLine: ") + name + " " + message_number(t) +
                       " below 0; the transport driver needs a temperature of at least 0 K");
}

// With selected modes the Born loop runs maxscb + 1 passes: below 0 there
// would be none, and no result. Without modes it runs one pass whatever
// maxscb.
void check_born_iterations(const TransportLayer& layer, std::size_t selmodes) {
  if (selmodes > 0 && layer.maxscb < 0)
    refuse_input("LAYER.DEF", layer.maxscb_line,
                 "number of Born iterations " + std::to_string(layer.maxscb) + " below 0 with " +
                     std::to_string(selmodes) + " selected mode(s)");
}

// Each population step from the second on takes the share popmix of its
// steady-state populations and the rest of those it started from: only a
// share in (0, 1] keeps the populations between the two (outside it they
// can turn negative, with rates and power of the wrong sign). A second
// step runs with modes, at least two steps and a tolerance below 1, the
// change that the first step counts as.
void check_population_mixing(const TransportLayer& layer, std::size_t selmodes) {
  const bool mixed = selmodes > 0 && layer.maxscpp >= 2 && 1.0 > layer.scpptol;
  if (mixed && !(layer.popmix > 0.0 && layer.popmix <= 1.0))
    refuse_input("LAYER.DEF", layer.popmix_line,
                 "population mixing " + message_number(layer.popmix) + " outside (0, 1] with up to " +
                     std::to_string(layer.maxscpp) +
                     " population steps: each step after the first takes this share of its new populations and the "
                     "rest of its old ones");
}

// Contact 1 is fictitious when its bound layer reaches its last atom
// (never in cluster mode).
bool first_contact_fictitious(const TransportLayer& layer) {
  return layer.iatc(1, 1) != 0 && layer.iatc(2, 1) == layer.iatc(3, 1);
}

GridInputs grid_inputs(const TransportLayer& layer, double telec) {
  GridInputs gi;
  gi.efermi = layer.efermi;
  gi.bias = layer.bias;
  gi.estep = layer.estep;
  gi.telec = telec;
  gi.maxscb = layer.maxscb;
  return gi;
}

PartitionInput partition_input(const TransportLayer& layer) {
  PartitionInput in;
  in.ncont = layer.ncont;
  for (int k = 1; k <= layer.ncont; ++k) in.iatc.push_back({layer.iatc(1, k), layer.iatc(2, k), layer.iatc(3, k)});
  in.iatm_first = layer.iatm(1);
  in.iatm_last = layer.iatm(2);
  return in;
}

std::vector<SelectedMode> selected_modes(std::span<const ModeLine> lines) {
  std::vector<SelectedMode> modes;
  for (const ModeLine& l : lines) modes.push_back({l.mode, l.curdens, l.line});
  return modes;
}

// The phonon stage's inputs, read and checked: it works with the first
// contact row (fictitious as the partition will find it) and gives the
// rates of the selected modes' numbers.
PhononStage read_stage(const TransportLayer& layer, std::span<const SelectedMode> modes, const TransportArgs& a,
                       LineSink& out) {
  PhononContactRow row;
  row.first = layer.iatc(1, 1);
  row.last = layer.iatc(2, 1);
  row.bound = layer.iatc(3, 1);
  row.fictitious = first_contact_fictitious(layer);
  int rates_needed = 0;
  for (const SelectedMode& m : modes) rates_needed = std::max(rates_needed, m.mode);
  return read_phonon_stage(row, rates_needed, a.izp, a.xm, out);
}

int count_curdens(std::span<const SelectedMode> modes) {
  return int(std::count_if(modes.begin(), modes.end(), [](const SelectedMode& m) { return m.curdens == 1; }));
}

// The bytes of every result file of the call, the phonon stage's included.
std::vector<double> result_bytes(const TransportLayer& layer, const TransportGrid& grid,
                                 std::span<const SelectedMode> modes, int norbdev, bool orbital_table,
                                 const std::optional<PhononStage>& stage) {
  DriverResults r;
  r.current_rows = layer.calccurrent == 1;
  r.cinout_modes = count_curdens(modes);
  r.modes = int(modes.size());
  r.population_steps = layer.maxscpp;
  r.orbital_table_rows = orbital_table ? norbdev : 0;
  std::vector<double> files = driver_result_files(grid, r);
  if (stage) {
    const std::vector<double> stage_files = phonon_stage_files(*stage);
    files.insert(files.end(), stage_files.begin(), stage_files.end());
  }
  return files;
}

// What the call's memory bound holds (the order of make_workspaces and
// the stores): the copy of a contact's self-energy is at most the block of
// the device orbitals that couple to it.
CallMemory call_memory(const WorkspaceShape& shape, const TransportGrid& grid, const DevicePartition& part,
                       const TransportArgs& a, const CallResources& resources) {
  CallMemory m;
  m.bound = double(resources.memory);
  m.workspace = PointWorkspace::bytes(shape);
  m.workers = loop_workers(grid.ntot + 1, resources.threads);
  for (const int rows : coupled_device_orbitals(part, a.ndim, a.hmat, a.smat))
    m.contact_copy.push_back(SupportBlock::bytes(std::size_t(rows), std::size_t(rows)));
  return m;
}

// What the call writes beside the results and the store, and its scratch
// directories: what a killed call left is removed when the object is made,
// before the call writes; a call that stops leaves none of its own. At the
// call's end the results are put in place.
class StagedCall {
 public:
  explicit StagedCall(bool stage) : stage_(stage) { discard(); }
  ~StagedCall() {
    if (!finished_) discard();
  }
  StagedCall(const StagedCall&) = delete;
  StagedCall& operator=(const StagedCall&) = delete;
  void finish() {
    finished_ = true;
    remove_scratch_directories();
    put_results_in_place(stage_);
  }

 private:
  static void discard() {
    discard_staged_results();
    discard_staged_store();
    remove_scratch_directories();
  }
  bool stage_;
  bool finished_ = false;
};

// The table of molecular orbitals is written with modes and a fictitious
// first contact.
bool writes_orbital_table(const TransportLayer& layer, const TransportArgs& a) {
  return !a.freq.empty() && first_contact_fictitious(layer);
}

// COUPL/COUPLDMO_Mol.DAT (staged): per device molecular orbital its energy
// (eV) and |Re c^T M_q c| for every selected mode.
void write_orbital_couplings(const DeviceBlocks& b, const TransportArgs& a) {
  const int n = a.norbdev;
  const int selmodes = static_cast<int>(a.freq.size());
  Mat<std::complex<double>> h_mo, u;
  allocate_matrix(h_mo, "function greentesk: " + allocation_message("H_MO"), n, n);
  allocate_matrix(u, "function greentesk: " + allocation_message("U"), n, n);
  KernelWorkspace ws;
  Mat<std::complex<double>> hm = b.hm, sm = b.sm;
  const int ier = diag_hm(hm, sm, h_mo, u, ws);
  if (ier != 0)
    stop_program(StopKind::error, to_error,
                 "transport: the molecular orbitals of the device cannot be formed (eigen-solver code " +
                     std::to_string(ier) + ")");
  const Layout line("(F8.3," + std::to_string(selmodes) + "ES10.3)");
  TextFile& f = open_new_text(staged(orbital_table_result));
  std::vector<double> mc(n);
  for (int orb = 1; orb <= n; ++orb) {
    FormattedWriter w(f, line);
    w << h_mo(orb, orb).real() * ev_per_hartree;
    for (int q = 0; q < selmodes; ++q) {
      const double* m = a.coupling + std::size_t(q) * n * n;
      double s = 0.0;
      for (int j = 1; j <= n; ++j) {
        double mj = 0.0;
        for (int i = 1; i <= n; ++i) mj += u(i, orb).real() * m[std::size_t(j - 1) * n + (i - 1)];
        s += mj * u(j, orb).real();
      }
      w << std::fabs(s);
    }
    w.end();
  }
  f.close();
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void print_end(LineSink& out, double seconds, int npass) {
  static const Layout time_line("(A,E13.3,A)");
  list_write(out);
  fmt_write(out, time_line, "Computation time: ", static_cast<double>(static_cast<float>(seconds)), "sec");
  if (npass > 1) {
    list_write(out);
    list_write(out, "********* FINISH SELF-CONSISTENT HEAT DISSIPATION *********");
    list_write(out);
    list_write(out);
  }
  list_write(out);
  list_write(out, " ***************POWER DISSIPATED COMPUTED*****************");
  list_write(out);
}

// The store built beside the old one, its description last, and put in
// the old one's place.
void build_store(SelfEnergyStore& store, double eta, const StoreShape& shape, const DeviceBlocks& blocks,
                 std::vector<PointWorkspace>& work, int threads, LineSink& out, TransportProgress& progress) {
  list_write(out);
  list_write(out, "Computation of Contact Self Energies...");
  build_selfenergy_store(store, *shape.grid, eta, blocks.hc, blocks.sc, blocks.tm, blocks.st, shape.contacts, work,
                         threads, out, &progress);
  write_store_description(shape, store_staged);
  put_store_in_place(store, out);
  list_write(out, "Self Energies computed");
  list_write(out);
}

// A store left by an earlier call, whole; its values are checked as the
// Born loop reads them.
StoredSelfEnergyCheck load_store(const TransportLayer& layer, const StoreShape& shape, bool described,
                                 const DeviceBlocks& blocks, LineSink& out) {
  list_write(out, "Load Self-Energies");
  require_selfenergy_files(layer.ncont, shape.grid->ntot);
  if (!described) warn_undescribed_store(out);
  return StoredSelfEnergyCheck(blocks.tm, blocks.st, layer.eta);
}

PopulationSettings population_settings(const TransportLayer& layer, const TransportGrid& grid) {
  PopulationSettings set;
  set.maxscpp = layer.maxscpp;
  set.popmix = layer.popmix;
  set.scpptol = layer.scpptol;
  set.npass = grid.npass;
  set.calccurrent = layer.calccurrent == 1;
  set.estep = grid.estep;
  set.bias = layer.bias;
  return set;
}

}  // namespace

void greentesk(const TransportArgs& args, LineSink& out) {
  const int nn = static_cast<int>(args.ind.size()) - 1;
  const TransportLayer layer = read_transport_layer(nn);
  // The driver takes mode numbers as line numbers of Jq.dat: any positive
  // number is valid here.
  const std::vector<ModeLine> modes = read_transport_modes(static_cast<int>(args.freq.size()), 3 * cap::max_atoms);
  run_transport(layer, modes, args, out);
}

namespace {

// One transport call (run_transport without its stop on storage that the
// kernels report they cannot have).
void transport_call(const TransportLayer& layer, std::span<const ModeLine> lines, const TransportArgs& a, LineSink& out,
                    const CallResources& resources) {
  // Every input is checked, and the input files of the driver and of the
  // phonon stage read, before the call writes anything; from then on it
  // writes its results and a rebuilt store beside the earlier ones, which
  // it replaces only once they are complete. A call that cannot be carried
  // out, stops or is killed leaves the results of an earlier call, LDSP,
  // LDSPold and COUPL/COUPLDMO_Mol.DAT as they were, and the store as it
  // was or, once rebuilt, the new one (complete and described).
  check_contact_count(layer.ncont);
  check_temperatures(a.telec, a.tatom);
  check_born_iterations(layer, a.freq.size());
  check_population_mixing(layer, a.freq.size());
  const PartitionInput partition = partition_input(layer);
  check_principal_layers(partition, a.ind);
  const TransportGrid grid = make_transport_grid(grid_inputs(layer, a.telec), a.freq);
  const std::vector<SelectedMode> selected = selected_modes(lines);
  std::vector<double> jq_file, nq0_file;
  if (layer.readjq == 1) jq_file = read_jq_file(selected);
  if (layer.readnq0 == 1) nq0_file = read_nq0_file(a.freq.size());
  const bool rebuild_store = layer.calcselfener == 1;
  const bool orbital_table = writes_orbital_table(layer, a);
  check_output_places(rebuild_store, orbital_table);
  const bool runs_stage = layer.readjq != 1;
  check_result_places(result_family(runs_stage), runs_stage);
  // The partition's report comes after the phonon stage's lines; the
  // partition itself is needed at once, to check the store against it and
  // count the disk the call takes.
  StringSink partition_report;
  const DevicePartition part = partition_structure(partition, a.ind, partition_report);
  const WorkspaceShape shape{a.norbdev, layer.ncont, part.ncdimmax, !a.freq.empty()};
  const StoreShape store_shape{&grid, layer.eta, a.norbdev, part.contacts, part.cstart, part.cend};
  settle_interrupted_store_swap();
  settle_interrupted_ldsp_swap();
  const bool described_store = rebuild_store || check_store_description(store_shape);

  ModeTables modes;
  modes.curdens = report_current_density(out, selected);
  std::optional<PhononStage> stage;
  if (runs_stage) stage = read_stage(layer, selected, a, out);
  check_call_disk_space(grid, a.norbdev, layer.ncont, rebuild_store,
                        result_bytes(layer, grid, selected, a.norbdev, orbital_table, stage),
                        call_memory(shape, grid, part, a, resources), std::nullopt);
  warn_coarse_grid(grid, a.freq, layer.estep_line);

  StagedCall call(runs_stage);
  if (stage) {
    modes.jq = select_rates(pdoscompl(*stage, {ldsp_staged, staged(jq_result)}, out, resources), selected);
    stage.reset();  // its memory goes before the driver's workspaces take theirs
  } else {
    modes.jq = std::move(jq_file);
  }

  out.put(partition_report.str(), false);
  const DeviceBlocks blocks = extract_blocks(part, a.norbdev, a.ndim, a.hmat, a.smat, out);
  if (orbital_table) write_orbital_couplings(blocks, a);

  print_grid_report(out, grid, layer.bias);

  modes.freq.assign(a.freq.begin(), a.freq.end());
  modes.nq0 = bath_populations(layer.readnq0, std::move(nq0_file), a.freq, a.tatom, out);
  modes.nq = modes.nq0;
  print_mode_table(out, modes.freq, modes.jq, modes.nq);

  print_population_banners(out, layer.maxscpp, grid.npass);
  const auto start = std::chrono::steady_clock::now();

  const int n = a.norbdev;
  // One bound for the workers' workspaces, taken first, and the copies in
  // memory of what the stores write: the contact self-energies first (text
  // to parse), then the lesser and greater functions, then the phonon
  // self-energies.
  MemoryBudget budget(resources.memory);
  std::vector<PointWorkspace> work = make_workspaces(shape, grid.ntot + 1, resources.threads, budget);
  SelfEnergyStore store = selfenergy_store(layer.ncont, grid.ntot, budget);
  TransportProgress progress(rebuild_store, grid.ntot + 1, layer.maxscpp, grid.npass);
  std::optional<StoredSelfEnergyCheck> stored;
  if (rebuild_store)
    build_store(store, layer.eta, store_shape, blocks, work, resources.threads, out, progress);
  else
    stored = load_store(layer, store_shape, described_store, blocks, out);
  prepare_directories();

  LesserGreater greens = green_function_store(grid.ntot, budget);
  LesserGreater selfph = phonon_selfenergy_store(grid.ntot, budget);
  BornSetup born;
  born.grid = &grid;
  born.eta = layer.eta;
  born.telec = a.telec;
  born.scbtol = layer.scbtol;
  born.calccurrent = layer.calccurrent == 1;
  born.hm = blocks.hm;
  born.sm = blocks.sm;
  born.freq = modes.freq;
  born.curdens = modes.curdens;
  born.coupling = a.coupling;
  born.n = n;
  born.contacts = &store;
  born.stored = stored ? &*stored : nullptr;
  born.greens = &greens;
  born.selfph = &selfph;
  born.work = &work;
  born.pair_writers = resources.threads > static_cast<int>(work.size()) ? 2 : 1;
  born.progress = &progress;

  const PopulationSettings set = population_settings(layer, grid);
  const PopulationResult result = run_population_loop(
      set, modes,
      [&](std::span<const double> nq, BornSums& sums, LineSink* itot, LineSink* cinout) {
        progress.population_step();
        run_born_loop(born, nq, sums, itot, cinout, out);
      },
      out);
  write_power_results(set, modes, result);
  print_end(out, seconds_since(start), grid.npass);
  list_write(out, "dealloc. ok, bye");
  TextFile::standard_output().flush();
  call.finish();
}

}  // namespace

// The kernels report a scratch matrix they cannot have; the call stops with
// that report's message ("no space for allocation (...)", standard error).
void run_transport(const TransportLayer& layer, std::span<const ModeLine> lines, const TransportArgs& a, LineSink& out,
                   const CallResources& resources) {
  cmn::stop_on_allocation_failure([&] { transport_call(layer, lines, a, out, resources); });
}

}  // namespace transport
