#include "common/definition_files.h"

#include <string>

#include "common/text/free_format_input.h"
#include "common/text/program_stop.h"
#include "common/text/text_error.h"
#include "common/text/text_file.h"

namespace cmn {

namespace {

const std::string layer_file = "LAYER.DEF";
const std::string modes_file = "MODES.DEF";

// Closes the file however the read ends, so that the next reader (and the
// next evaluation) starts again at its first line.
class OpenedFile {
 public:
  OpenedFile(const std::string& name, const char* missing_message) {
    if (missing_message && !TextFile::exists(name)) {
      stop_program(StopKind::error, to_error, missing_message);
    }
    file_ = &TextFile::open(name);
    file_->rewind();
  }
  ~OpenedFile() { file_->close(); }
  OpenedFile(const OpenedFile&) = delete;
  OpenedFile& operator=(const OpenedFile&) = delete;
  TextFile& operator*() { return *file_; }

 private:
  TextFile* file_;
};

[[noreturn]] void reject(const std::string& file, const LineSource& src, const std::string& what) {
  refuse_input(file, src.line_number(), what);
}

std::string range_text(int lo, int hi) { return std::to_string(lo) + ".." + std::to_string(hi); }

void check_range(const std::string& file, const LineSource& src, const char* what, int v, int lo, int hi) {
  if (v < lo || v > hi)
    reject(file, src, std::string(what) + " " + std::to_string(v) + " outside " + range_text(lo, hi));
}

int read_int(LineSource& src) {
  std::int32_t v = 0;
  ListReader(src) >> v;
  return v;
}

double read_double(LineSource& src) {
  double v = 0.0;
  ListReader(src) >> v;
  return v;
}

// A line the reader consumes without taking a value (titles, unused lines).
void skip(LineSource& src) { read_line(src); }

// A double the energy routine consumes without reading it.
double read_unless_energy(LineSource& src, LayerReader who) {
  if (who == LayerReader::energy) {
    skip(src);
    return 0.0;
  }
  return read_double(src);
}

// An integer switch of the transport loops: the bias routine reads it as a
// double and discards it, the transport driver takes it.
int read_switch(LineSource& src, LayerReader who) {
  if (who == LayerReader::bias) {
    read_double(src);
    return 0;
  }
  return read_int(src);
}

// A double that only the transport driver uses and the bias routine reads.
double read_transport_value(LineSource& src, LayerReader who) {
  const double v = read_double(src);
  return who == LayerReader::transport ? v : 0.0;
}

void read_contact_count(LineSource& src, LayerDef& d) {
  d.ncont = read_int(src);
  check_range(layer_file, src, "number of contacts", d.ncont, 0, cap::max_contacts);
}

std::string atoms_text(int first, int last) { return "atoms " + range_text(first, last); }

std::string contact_text(const LayerDef& d, int k) {
  return "contact " + std::to_string(k) + " (" + atoms_text(d.iatc(1, k), d.iatc(2, k)) + ")";
}

bool ranges_meet(int first1, int last1, int first2, int last2) { return first1 <= last2 && first2 <= last1; }

// Contact k of a transport structure as the partition needs it: a block of
// atoms that runs forward, a bound layer inside it, no atom shared with an
// earlier contact.
void check_contact_row(const LineSource& src, const LayerDef& d, int k) {
  const int first = d.iatc(1, k), last = d.iatc(2, k), bound = d.iatc(3, k);
  if (first > last)
    reject(layer_file, src,
           "contact " + std::to_string(k) + " ends at atom " + std::to_string(last) + ", before its first atom " +
               std::to_string(first));
  if (bound > last)
    reject(layer_file, src,
           "the bound layer of contact " + std::to_string(k) + " ends at atom " + std::to_string(bound) +
               ", beyond the contact's last atom " + std::to_string(last));
  for (int l = 1; l < k; ++l)
    if (ranges_meet(first, last, d.iatc(1, l), d.iatc(2, l)))
      reject(layer_file, src, contact_text(d, k) + " shares atoms with " + contact_text(d, l));
}

void check_device_row(const LineSource& src, const LayerDef& d) {
  for (int k = 1; k <= d.ncont; ++k)
    if (ranges_meet(d.iatm(1), d.iatm(2), d.iatc(1, k), d.iatc(2, k)))
      reject(layer_file, src, "device " + atoms_text(d.iatm(1), d.iatm(2)) + " meet " + contact_text(d, k));
}

// The contact rows and the device range. A first contact whose first atom
// is 0 makes the file a cluster's: its rows name no atom and are not used
// as atom numbers. Otherwise every contact is a block of real atoms (the
// partition takes the orbitals of the atom before its first one), and only
// the bound-layer end may be 0 (or below the first atom): no bound layer.
// The transport driver, which partitions the matrices by these rows, also
// needs the device and the contacts to be disjoint blocks of atoms.
void read_geometry(LineSource& src, LayerDef& d, int nn, LayerReader who) {
  const bool partition = who == LayerReader::transport;
  for (int k = 1; k <= d.ncont; ++k) {
    ListReader(src) >> d.iatc(1, k) >> d.iatc(2, k) >> d.iatc(3, k);
    const int lowest = d.iatc(1, 1) == 0 ? 0 : 1;
    for (int c = 1; c <= 2; ++c) check_range(layer_file, src, "contact atom", d.iatc(c, k), lowest, nn);
    check_range(layer_file, src, "contact atom", d.iatc(3, k), 0, nn);
    if (partition && lowest == 1) check_contact_row(src, d, k);
  }
  ListReader(src) >> d.iatm(1) >> d.iatm(2);
  for (int c = 1; c <= 2; ++c) check_range(layer_file, src, "device atom", d.iatm(c), 1, nn);
  if (partition && d.ncont >= 1 && d.iatc(1, 1) != 0) check_device_row(src, d);
}

// Lines ncont+5 .. ncont+12: reserved integers, grid, bias, field, scale.
void read_potentials(LineSource& src, LayerDef& d, LayerReader who) {
  d.reserved1 = read_int(src);
  d.reserved2 = read_int(src);
  d.estep = read_unless_energy(src, who);
  d.estep_line = src.line_number();
  d.bias = read_double(src);
  d.biasdir = read_int(src);
  d.eta = read_unless_energy(src, who);
  d.eta_line = src.line_number();
  d.efermi = read_unless_energy(src, who);
  d.scale = read_double(src);
}

// Lines ncont+13 .. ncont+23: switches and limits of the transport loops.
void read_transport_loops(LineSource& src, LayerDef& d, LayerReader who) {
  d.readnq0 = read_switch(src, who);
  d.calcselfener = read_switch(src, who);
  skip(src);
  d.maxscb = read_switch(src, who);
  d.maxscb_line = src.line_number();
  d.scbtol = read_transport_value(src, who);
  skip(src);
  d.maxscpp = read_switch(src, who);
  d.popmix = read_transport_value(src, who);
  d.popmix_line = src.line_number();
  d.scpptol = read_transport_value(src, who);
  d.calccurrent = read_switch(src, who);
  d.readjq = read_switch(src, who);
}

}  // namespace

void raise_bound_layers(ContactRows& iatc, int ncont) {
  for (int k = 1; k <= ncont; ++k)
    if (iatc(3, k) < iatc(1, k)) iatc(3, k) = iatc(1, k);
}

LayerDef read_layer_def(LayerReader who, int nn) {
  OpenedFile file(layer_file, who == LayerReader::energy ? "ERROR file LAYER.DEF not found" : nullptr);
  LineSource& src = *file;
  LayerDef d;
  skip(src);
  skip(src);
  read_contact_count(src, d);
  if (who == LayerReader::bias && d.ncont >= 3) return d;
  read_geometry(src, d, nn, who);
  // The coupling matrices live on the device orbitals: the energy routine,
  // which reads the file first in every evaluation, needs at least one.
  if (who == LayerReader::energy && d.iatm(2) < d.iatm(1))
    reject(layer_file, src, "device atoms " + range_text(d.iatm(1), d.iatm(2)) + " hold no atom");
  read_potentials(src, d, who);
  if (who == LayerReader::energy) return d;
  read_transport_loops(src, d, who);
  if (who == LayerReader::bias) d.pinmode = read_int(src);
  return d;
}

std::vector<ModeLine> read_modes_def(ModeColumns columns, MissingModes missing, int selmodes, int nmodes) {
  OpenedFile file(modes_file, missing == MissingModes::stop ? "ERROR file MODES.DEF not found" : nullptr);
  LineSource& src = *file;
  std::vector<ModeLine> lines(selmodes > 0 ? selmodes : 0);
  for (ModeLine& l : lines) {
    ListReader r(src);
    r >> l.mode;
    if (columns >= ModeColumns::degeneracy) r >> l.deg;
    if (columns >= ModeColumns::curdens) r >> l.curdens;
    l.line = src.line_number();
    check_range(modes_file, src, "mode number", l.mode, 1, nmodes);
  }
  return lines;
}

}  // namespace cmn
