#!/usr/bin/env bash
# Checks which folder may include which:
#   common/    knows no physics: no engine/, transport/, tesk/ or vibrel/;
#              its text and record layer (common/text/) includes only
#              common/text/ headers
#   engine/    never includes transport/ or tesk/ (nor vibrel/); its sources lie
#              in rooms in the order of one evaluation: tables/ uses no other
#              room, hamiltonian/ and electrostatics/ only tables/, scc/ no
#              forces/ or coupling/, forces/ and coupling/ not each other;
#              within electrostatics/ gamma_function <- ewald <-
#              lattice_pair_sums <- gamma; of the top level (the evaluation,
#              which may use every room) the rooms use only units.h and the
#              per-call inputs definition_files.h and evaluation_inputs.h,
#              which use no room
#   transport/ never includes engine/ or tesk/ (nor vibrel/); its sources lie
#              in rooms: negf/ (kernels) uses no other room, store/ only
#              negf/, phonon/ negf/ and store/, driver/ all of them
#   tesk/      never includes vibrel/
#   vibrel/    includes only the text layer common/text/ plus the header-only
#              common/farray.h, common/matrix_view.h and common/capacities.h,
#              no linear-algebra header, and its library links textlayer only
# the tests of a folder (tests/<folder>/) keep to the folder's rules: they
# include no header and their test program links no library that the
# folder may not use (vibrel's tests may use LAPACK as a reference);
# that no include climbs out of its folder with "../", and that the global
# tables are written (tables::setup::) only by the start-up: the readers of
# the structure and Slater-Koster files and tesk's dialogue; and that only
# common/text/program_stop.* throws ProgramStop; that nothing under
# transport/negf/ (the kernels, which report) stops the program; and that no
# header (tests' and benchmarks' included) pours a whole namespace into its
# includers with `using namespace`.
#
#   check_layering.sh [repository-root]
#
# Prints one line per broken rule (file:line: what) and exits 1 when there
# is any, 0 otherwise.
set -uo pipefail
root="${1:-$(cd "$(dirname "$0")/.." && pwd)}"
cd "$root" || exit 2

vibrel_common='common/(text/[a-z_]+|farray|matrix_view|capacities)\.h'
failures=0

fail() {
  echo "$1"
  failures=$((failures + 1))
}

# The folder-qualified quoted includes of the files of a folder, as
# "file:line:target" lines.
includes_of() {
  local folder="$1"
  [ -d "$folder" ] || return 0
  grep -HnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' -r --include='*.h' --include='*.cpp' "$folder" |
    sed -E 's/^([^:]*):([0-9]+):[^"]*"([^"]*)".*/\1:\2:\3/'
}

# Fails every include of `folder` whose target starts with one of the
# forbidden folders.
forbid() {
  local folder="$1" why="$2"
  shift 2
  local file line target f
  while IFS=: read -r file line target; do
    for f in "$@"; do
      [[ "$target" == "$f/"* ]] && fail "$file:$line: includes $target ($why)"
    done
  done < <(includes_of "$folder")
}

forbid common "common knows no physics" engine transport tesk vibrel
forbid engine "engine never uses transport/ or tesk/" transport tesk vibrel
forbid transport "transport never uses engine/ or tesk/" engine tesk vibrel
forbid tesk "tesk does not use vibrel/" vibrel
forbid tests/common "common knows no physics" engine transport tesk vibrel
forbid tests/engine "engine never uses transport/ or tesk/" transport tesk vibrel
forbid tests/transport "transport never uses engine/ or tesk/" engine tesk vibrel
forbid tests/tesk "tesk does not use vibrel/" vibrel
forbid tests/vibrel "vibrel uses no engine/, transport/ or tesk/" engine transport tesk

# Fails every library of the test program of `folder` (its
# tesk_tests(<program> <folder> <libraries>...) line of tests/CMakeLists.txt)
# that is one of the forbidden ones.
forbid_test_links() {
  local folder="$1" why="$2" line words lib f
  shift 2
  [ -f tests/CMakeLists.txt ] || return 0
  while IFS= read -r line; do
    words=$(sed -E 's/^[0-9]+:[[:space:]]*tesk_tests\(([^)]*)\).*/\1/' <<<"$line")
    read -r -a words <<<"$words"
    for lib in "${words[@]:2}"; do
      for f in "$@"; do
        [ "$lib" = "$f" ] && fail "tests/CMakeLists.txt:${line%%:*}: the tests of $folder link $lib ($why)"
      done
    done
  done < <(grep -nE "^[[:space:]]*tesk_tests\([^[:space:]]+[[:space:]]+$folder[[:space:])]" tests/CMakeLists.txt)
}

forbid_test_links common "common knows no physics" engine transport tesklib vibrellib
forbid_test_links engine "engine never uses transport/ or tesk/" transport tesklib vibrellib
forbid_test_links transport "transport never uses engine/ or tesk/" engine tesklib vibrellib
forbid_test_links tesk "tesk does not use vibrel/" vibrellib
forbid_test_links vibrel "vibrel uses no engine/, transport/ or tesk/" engine transport tesklib

# transport/ lies in rooms: the kernels (negf/) use no other room, the
# stores (store/) only the kernels, the phonon stage (phonon/) the kernels
# and the stores but never the driver (driver/), which may use them all;
# the library's named constants (units.h) lie above the rooms.
forbid transport/negf "the kernels use no driver, store or phonon-stage header" \
  transport/driver transport/store transport/phonon
forbid transport/store "the stores use only the kernels" transport/driver transport/phonon
forbid transport/phonon "the phonon stage never uses the driver" transport/driver
for f in transport/*.h transport/*.cpp; do
  [ -e "$f" ] && [ "$f" != transport/units.h ] &&
    fail "$f: lies outside the rooms of transport/ (driver/, phonon/, negf/, store/; units.h is shared by all)"
done

# engine/ lies in rooms, in the order of one evaluation: the global tables
# and their start-up readers (tables/) use no other room; the Hamiltonian
# (hamiltonian/) and the charge interaction (electrostatics/) only the
# tables; the charge loop (scc/) no forces or coupling; the gradient
# (forces/) and the coupling stage (coupling/) not each other.
engine_rooms=(engine/tables engine/hamiltonian engine/electrostatics engine/scc engine/forces engine/coupling)
forbid engine/tables "the tables use no other room" "${engine_rooms[@]:1}"
forbid engine/hamiltonian "the Hamiltonian uses only the tables" "${engine_rooms[@]:2}"
forbid engine/electrostatics "the charge interaction uses only the tables" engine/hamiltonian "${engine_rooms[@]:3}"
forbid engine/scc "the charge loop uses no forces or coupling header" engine/forces engine/coupling
forbid engine/forces "the gradient never uses the coupling stage" engine/coupling
forbid engine/coupling "the coupling stage never uses the gradient" engine/forces

# The top level of engine/ is the evaluation, which may use every room, and
# what the rooms share: the conversion factors (units.h) and the inputs read
# per call (definition_files.h, evaluation_inputs.h), which use no room.
engine_shared='^engine/(units|definition_files|evaluation_inputs)\.h$'
engine_top='^engine/(evaluation|atom_energies|definition_files|evaluation_inputs)\.(h|cpp)$|^engine/units\.h$'
for f in engine/*.h engine/*.cpp; do
  [ -e "$f" ] && ! [[ "$f" =~ $engine_top ]] &&
    fail "$f: lies outside the rooms of engine/ (tables/, hamiltonian/, electrostatics/, scc/, forces/, coupling/)"
done
for room in "${engine_rooms[@]}"; do
  while IFS=: read -r file line target; do
    [[ "$target" != engine/* || "$target" == engine/*/* || "$target" =~ $engine_shared ]] ||
      fail "$file:$line: includes $target (a room uses of the top level only units.h and the per-call inputs)"
  done < <(includes_of "$room")
done
while IFS=: read -r file line target; do
  [[ "$file" =~ ^engine/(units|definition_files|evaluation_inputs)\. && "$target" == engine/*/* ]] &&
    fail "$file:$line: includes $target (the shared top-level files use no room)"
done < <(includes_of engine)

# Within electrostatics/ a file uses only those before it: the pair
# function, the lattice sums of one pair (ewald), those of all pairs at
# once, the gamma matrices.
electrostatics_order=(gamma_function ewald lattice_pair_sums gamma)
rank_in_electrostatics() {
  local name i
  name=$(basename "$1")
  name=${name%.*}
  for i in "${!electrostatics_order[@]}"; do
    [ "${electrostatics_order[$i]}" = "$name" ] && echo "$i" && return
  done
  echo -1
}
while IFS=: read -r file line target; do
  [[ "$target" == engine/electrostatics/* ]] || continue
  from=$(rank_in_electrostatics "$file")
  to=$(rank_in_electrostatics "$target")
  if [ "$from" -lt 0 ]; then
    fail "$file:$line: has no place in the order of electrostatics/ (${electrostatics_order[*]})"
  elif [ "$to" -lt 0 ] || [ "$to" -gt "$from" ]; then
    fail "$file:$line: includes $target (electrostatics/ runs one way: ${electrostatics_order[*]})"
  fi
done < <(includes_of engine/electrostatics)

for folder in common engine transport tesk vibrel tests; do
  while IFS=: read -r file line target; do
    [[ "$target" == *../* ]] && fail "$file:$line: includes $target (an include names its folder, never ../)"
  done < <(includes_of "$folder")
done

table_writers='^(engine/tables/(global_tables\.h|slater_koster_file\.cpp|structure_file\.cpp)|tesk/(startup|program)\.cpp)$'
while IFS=: read -r file line; do
  [[ "$file" =~ $table_writers ]] ||
    fail "$file:$line: writes a global table (only the start-up writes them; read them through tables::)"
done < <(grep -HnE 'tables::setup::' -r --include='*.h' --include='*.cpp' common engine transport tesk vibrel 2>/dev/null |
           cut -d: -f1,2)

# The programs end with a message through stop_program only.
while IFS=: read -r file line; do
  [[ "$file" == common/text/program_stop.* ]] ||
    fail "$file:$line: throws ProgramStop itself (stop through stop_program of common/text/program_stop.h)"
done < <(grep -HnE 'throw[[:space:]]+ProgramStop' -r --include='*.h' --include='*.cpp' common engine transport tesk vibrel \
           2>/dev/null | cut -d: -f1,2)

# The kernels (transport/negf/) report what failed, as a status, a
# message or an AllocationFailure; the transport driver and the phonon
# stage decide and stop (also on storage: common/allocation.h stops).
negf_stops='stop_program|stop_inversion_failed|refuse_input|allocate_or_stop|require_memory|allocate_matrix'
while IFS=: read -r file line; do
  fail "$file:$line: stops the program (a kernel returns a status or a message; the driver or the phonon stage stops)"
done < <(grep -HnE "(^[[:space:]]*#[[:space:]]*include[[:space:]]*\"common/(text/program_stop|allocation)\.h\")|(\<($negf_stops)[[:space:]]*\()" \
           -r --include='*.h' --include='*.cpp' transport/negf 2>/dev/null | cut -d: -f1,2)

# A header names what it takes from another namespace (using cmn::Mat;),
# never the whole namespace.
while IFS=: read -r file line; do
  fail "$file:$line: using namespace in a header (name what it uses: using ns::name;)"
done < <(grep -HnE '^[[:space:]]*using[[:space:]]+namespace[[:space:]]' -r --include='*.h' \
           common engine transport tesk vibrel tests bench 2>/dev/null | cut -d: -f1,2)

# The text layer of common/ (common/text/) stands alone.
while IFS=: read -r file line target; do
  [[ "$target" == common/text/* ]] || fail "$file:$line: includes $target (the text layer uses only itself)"
done < <(includes_of common/text)

while IFS=: read -r file line target; do
  [[ "$target" == vibrel/* || "$target" != */* ]] && continue
  [[ "$target" =~ ^$vibrel_common$ ]] ||
    fail "$file:$line: includes $target (vibrel uses only the text layer of common/)"
done < <(includes_of vibrel)

if [ -d vibrel ]; then
  while IFS=: read -r file line; do
    fail "$file:$line: includes a linear-algebra header (vibrel links no LAPACK)"
  done < <(grep -HnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*<(cblas|lapacke|f77blas|lapack)[^>]*>' \
             -r --include='*.h' --include='*.cpp' vibrel | cut -d: -f1,2)
fi

if [ -f CMakeLists.txt ]; then
  links=$(grep -nE 'target_link_libraries\(vibrellib' CMakeLists.txt)
  if [ -z "$links" ]; then
    fail "CMakeLists.txt: no target_link_libraries(vibrellib ...) line to check"
  fi
  while IFS= read -r l; do
    [[ "$l" =~ target_link_libraries\(vibrellib[[:space:]]+PUBLIC[[:space:]]+textlayer\)$ ]] ||
      fail "CMakeLists.txt:${l%%:*}: vibrellib must link textlayer only"
  done <<<"$links"
fi

if [ "$failures" -gt 0 ]; then
  echo "layering: $failures include(s) break the folder rules"
  exit 1
fi
echo "layering: every include keeps to the folder rules"
