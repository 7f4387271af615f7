#!/usr/bin/env bash
# Proves that tools/check_layering.sh catches what it is for: each case
# adds one file to a small tree that keeps the rules, runs the check and
# expects it to fail naming that file, or, for the allowed includes, to
# pass. Exits 1 at the first case that goes the wrong way.
set -uo pipefail
check="$(cd "$(dirname "$0")" && pwd)/check_layering.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A tree that keeps every rule.
clean_tree() {
  rm -rf "$work/tree"
  mkdir -p "$work/tree"/{common/text,engine/{tables,hamiltonian,electrostatics,scc,forces,coupling},transport/negf,tesk,vibrel} "$work/tree"/tests/{engine,transport,tesk}
  cd "$work/tree" || exit 2
  printf '#include "common/farray.h"\n' >common/lapack.h
  printf '#include "common/text/text_file.h"\n' >common/text/text_error.cpp
  printf '#include "common/lapack.h"\n#include "engine/electrostatics/gamma.h"\n' >engine/scc/charge_loop.cpp
  printf '#include "common/matrix_view.h"\n' >transport/negf/green.cpp
  printf '#include "engine/electrostatics/gamma.h"\n#include "transport/negf/green.h"\n' >tesk/eglcao.cpp
  printf '#include "common/text/text_file.h"\n#include "common/farray.h"\n#include "vibrel/modes.h"\n' >vibrel/modes.cpp
  printf 'target_link_libraries(vibrellib PUBLIC textlayer)\n' >CMakeLists.txt
  printf '#include "transport/green.h"\n' >tests/transport/test_green.cpp
  printf '#include "engine/electrostatics/gamma.h"\n#include "transport/green.h"\n' >tests/tesk/test_eglcao.cpp
  printf 'tesk_tests(engine_tests engine engine)\ntesk_tests(transport_tests transport transport)\n' >tests/CMakeLists.txt
  printf 'tesk_tests(tesk_tests tesk tesklib)\n' >>tests/CMakeLists.txt
}

failed=0
# expect <pass|fail> <file> <line to add>
expect() {
  local want="$1" file="$2" text="$3" out status
  clean_tree
  mkdir -p "$(dirname "$file")"
  printf '%s\n' "$text" >>"$file"
  out=$(bash "$check" "$work/tree" 2>&1)
  status=$?
  if [ "$want" = fail ] && { [ "$status" -ne 1 ] || ! grep -q "^$file:" <<<"$out"; }; then
    echo "not caught: $file with $text (status $status)"
    echo "$out"
    failed=1
  elif [ "$want" = pass ] && [ "$status" -ne 0 ]; then
    echo "refused although allowed: $file with $text"
    echo "$out"
    failed=1
  fi
}

expect pass engine/scc/charge_loop.cpp ''
expect fail common/dense_matrix.cpp '#include "engine/tables/global_tables.h"'
expect fail common/farray.h '#include "transport/negf/green.h"'
expect fail common/text/text_file.cpp '#include "common/lapack.h"'
expect fail engine/electrostatics/gamma.h '#include "transport/negf/green.h"'
expect fail engine/scc/charge_loop.cpp '#include "tesk/run_state.h"'
expect fail engine/scc/charge_loop.cpp '  #  include "../transport/green.h"'
expect fail transport/negf/green.cpp '#include "engine/electrostatics/gamma.h"'
expect fail transport/negf/green.cpp '#include "tesk/eglcao.h"'
expect fail transport/negf/green.cpp '#include "transport/driver/greentesk.h"'
expect fail transport/negf/green.cpp '#include "transport/store/point_store.h"'
expect fail transport/negf/green.cpp '#include "transport/phonon/pdoscompl.h"'
expect fail transport/store/point_store.cpp '#include "transport/driver/transport_grid.h"'
expect fail transport/store/point_store.cpp '#include "transport/phonon/pdoscompl.h"'
expect fail transport/phonon/pdoscompl.cpp '#include "transport/driver/greentesk.h"'
expect pass transport/phonon/pdoscompl.cpp '#include "transport/store/memory_budget.h"'
expect pass transport/driver/greentesk.cpp '#include "transport/phonon/pdoscompl.h"'
expect fail transport/green.h '#include "common/lapack.h"'
expect pass transport/units.h '#include <cmath>'
expect fail tesk/eglcao.cpp '#include "vibrel/modes.h"'
expect fail vibrel/modes.cpp '#include "common/lapack.h"'
expect fail vibrel/modes.cpp '#include "common/dense_matrix.h"'
expect fail vibrel/modes.cpp '#include "engine/electrostatics/gamma.h"'
expect fail vibrel/modes.cpp '#include <cblas.h>'
expect fail CMakeLists.txt 'target_link_libraries(vibrellib PUBLIC textlayer ${LAPACK_LIBRARIES})'
expect fail engine/scc/charge_loop.cpp '  tables::setup::izp.nel = 0.0;'
expect fail tesk/eglcao.cpp '  tables::setup::box.periodic = true;'
expect pass tesk/startup.cpp '  tables::setup::izp.nel = 0.0;'
expect fail engine/scc/charge_loop.cpp '  throw ProgramStop{};'
expect pass common/text/program_stop.cpp '  throw ProgramStop{};'
# The kernels report; the driver and the phonon stage stop.
expect fail transport/negf/green.h '#include "common/text/program_stop.h"'
expect fail transport/negf/green.cpp '  if (!s.ok()) stop_inversion_failed(out, s);'
expect fail transport/negf/green.cpp '  stop_program(StopKind::error, to_error, message);'
expect fail transport/negf/green.h '[[noreturn]] void refuse_input(std::string_view file);'
expect pass transport/negf/green.cpp '  return unsound_surface_message(status, where, cause);'
expect fail transport/negf/green.h '#include "common/allocation.h"'
expect fail transport/negf/green.h '    allocate_or_stop(message, [&] { v.resize(size); });'
expect pass transport/negf/green.h '#include "common/allocation_failure.h"'
expect pass transport/negf/green.h '    allocate_or_report(message, bytes, [&] { v.resize(size); });'
expect pass transport/driver/born_loop.cpp '  if (!s.ok()) stop_inversion_failed(out, s);'
expect pass transport/phonon/phonon_green.cpp '#include "common/text/program_stop.h"'
expect fail common/text/record_file.h '#include "common/farray.h"'
expect pass common/text/record_file.h '#include "common/text/text_error.h"'
expect pass vibrel/modes.cpp '#include "common/capacities.h"'
# engine/'s rooms and the one-way order within electrostatics/.
expect fail engine/tables/structure_file.cpp '#include "engine/hamiltonian/cell_folding.h"'
expect fail engine/tables/global_tables.h '#include "engine/electrostatics/gamma.h"'
expect fail engine/hamiltonian/matrix_assembly.h '#include "engine/scc/result_writers.h"'
expect fail engine/hamiltonian/neighbour_list.cpp '#include "engine/electrostatics/ewald.h"'
expect pass engine/hamiltonian/neighbour_list.h '#include "engine/tables/global_tables.h"'
expect fail engine/electrostatics/gamma.cpp '#include "engine/forces/repulsion.h"'
expect fail engine/electrostatics/gamma.cpp '#include "engine/hamiltonian/neighbour_list.h"'
expect fail engine/electrostatics/ewald.cpp '#include "engine/electrostatics/gamma.h"'
expect fail engine/electrostatics/lattice_pair_sums.h '#include "engine/electrostatics/gamma.h"'
expect fail engine/electrostatics/gamma_function.cpp '#include "engine/electrostatics/ewald.h"'
expect fail engine/electrostatics/pair_table.h '#include "engine/electrostatics/ewald.h"'
expect pass engine/electrostatics/gamma.cpp '#include "engine/electrostatics/lattice_pair_sums.h"'
expect pass engine/electrostatics/lattice_pair_sums.h '#include "engine/electrostatics/ewald.h"'
expect pass engine/electrostatics/ewald.cpp '#include "engine/electrostatics/gamma_function.h"'
expect fail engine/scc/charge_loop.cpp '#include "engine/forces/band_gradient.h"'
expect fail engine/scc/occupations.h '#include "engine/coupling/coupling_matrices.h"'
expect pass engine/scc/charge_loop.cpp '#include "engine/hamiltonian/matrix_assembly.h"'
expect fail engine/forces/band_gradient.cpp '#include "engine/coupling/coupling_files.h"'
expect fail engine/coupling/coupling_matrices.cpp '#include "engine/forces/energy_gradient.h"'
expect pass engine/forces/band_gradient.cpp '#include "engine/scc/occupations.h"'
expect fail engine/scc/charge_loop.cpp '#include "engine/evaluation.h"'
expect pass engine/scc/external_bias.cpp '#include "engine/definition_files.h"'
expect pass engine/coupling/coupling_matrices.h '#include "engine/evaluation_inputs.h"'
expect pass engine/tables/structure_file.cpp '#include "engine/units.h"'
expect fail engine/evaluation_inputs.cpp '#include "engine/scc/charge_loop.h"'
expect pass engine/evaluation.cpp '#include "engine/coupling/mode_selection.h"'
expect fail engine/charge_loop.cpp '#include "common/lapack.h"'
expect pass vibrel/modes.cpp '#include "common/matrix_view.h"'
expect pass vibrel/modes.cpp '#include "common/text/free_format_output.h"'
expect pass tesk/eglcao.cpp '#include "transport/driver/transport_layer.h"'
expect pass transport/negf/green.cpp '#include "common/lapack.h"'
expect fail transport/negf/green.h 'using namespace cmn;'
expect fail tests/engine/fixture.h '  using namespace engine;'
expect pass transport/negf/green.cpp 'using namespace cmn;'
expect pass transport/negf/green.h 'using cmn::Mat;'
expect fail tests/transport/test_green.cpp '#include "engine/definition_files.h"'
expect fail tests/engine/test_gamma.cpp '#include "tesk/eglcao.h"'
expect fail tests/CMakeLists.txt 'tesk_tests(transport_tests transport transport engine)'
expect fail tests/CMakeLists.txt 'tesk_tests(engine_tests engine engine transport)'
expect fail tests/CMakeLists.txt 'tesk_tests(tesk_tests tesk tesklib vibrellib)'
expect pass tests/tesk/test_eglcao.cpp '#include "engine/definition_files.h"'

[ "$failed" -eq 0 ] && echo "layering check: every forbidden include caught, every allowed one passed"
exit "$failed"
