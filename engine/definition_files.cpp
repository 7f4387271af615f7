#include "engine/definition_files.h"

#include <string>

#include "common/free_format_input.h"
#include "common/text_error.h"
#include "common/text_file.h"

namespace {

const std::string layer_file = "LAYER.DEF";
const std::string modes_file = "MODES.DEF";

// eV per Hartree of the transport driver; the bias routine has its own.
constexpr double ev_per_hartree_transport = 27.2114;
constexpr double ev_per_hartree_bias = 27.2108;

// Closes the file however the read ends, so that the next reader (and the
// next evaluation) starts again at its first line.
class OpenedFile {
 public:
  OpenedFile(const std::string& name, const char* missing_message) {
    if (missing_message && !TextFile::exists(name)) {
      TextFile::standard_error().put(missing_message, true);
      throw ProgramStop{};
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
  TextFile::standard_error().put("ERROR " + file + " line " + std::to_string(src.line_number()) + ": " + what, true);
  throw ProgramStop{};
}

std::string range_text(int lo, int hi) { return std::to_string(lo) + ".." + std::to_string(hi); }

void check_range(const std::string& file, const LineSource& src, const char* what, int v, int lo, int hi) {
  if (v < lo || v > hi) reject(file, src, std::string(what) + " " + std::to_string(v) + " outside " + range_text(lo, hi));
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

// The contact rows and the device range. A first contact whose first atom
// is 0 makes the file a cluster's: its rows name no atom and are not used
// as atom numbers. Otherwise every contact is a block of real atoms (the
// partition takes the orbitals of the atom before its first one), and only
// the bound-layer end may be 0 (or below the first atom): no bound layer.
void read_geometry(LineSource& src, LayerDef& d, int nn) {
  for (int k = 1; k <= d.ncont; ++k) {
    ListReader(src) >> d.iatc(1, k) >> d.iatc(2, k) >> d.iatc(3, k);
    const int lowest = d.iatc(1, 1) == 0 ? 0 : 1;
    for (int c = 1; c <= 2; ++c) check_range(layer_file, src, "contact atom", d.iatc(c, k), lowest, nn);
    check_range(layer_file, src, "contact atom", d.iatc(3, k), 0, nn);
  }
  ListReader(src) >> d.iatm(1) >> d.iatm(2);
  for (int c = 1; c <= 2; ++c) check_range(layer_file, src, "device atom", d.iatm(c), 1, nn);
}

// Lines ncont+5 .. ncont+12: reserved integers, grid, bias, field, scale.
void read_potentials(LineSource& src, LayerDef& d, LayerReader who) {
  d.reserved1 = read_int(src);
  d.reserved2 = read_int(src);
  d.estep = read_unless_energy(src, who);
  d.bias = read_double(src);
  d.biasdir = read_int(src);
  d.eta = read_unless_energy(src, who);
  d.efermi = read_unless_energy(src, who);
  d.scale = read_double(src);
}

// Lines ncont+13 .. ncont+23: switches and limits of the transport loops.
void read_transport_loops(LineSource& src, LayerDef& d, LayerReader who) {
  d.readnq0 = read_switch(src, who);
  d.calcselfener = read_switch(src, who);
  skip(src);
  d.maxscb = read_switch(src, who);
  d.scbtol = read_transport_value(src, who);
  skip(src);
  d.maxscpp = read_switch(src, who);
  d.popmix = read_transport_value(src, who);
  d.scpptol = read_transport_value(src, who);
  d.calccurrent = read_switch(src, who);
  d.readjq = read_switch(src, who);
}

void raise_bound_layers(ContactRows& iatc, int ncont) {
  for (int k = 1; k <= ncont; ++k)
    if (iatc(3, k) < iatc(1, k)) iatc(3, k) = iatc(1, k);
}

}  // namespace

LayerDef read_layer_def(LayerReader who, int nn) {
  OpenedFile file(layer_file, who == LayerReader::energy ? "ERROR file LAYER.DEF not found" : nullptr);
  LineSource& src = *file;
  LayerDef d;
  skip(src);
  skip(src);
  read_contact_count(src, d);
  if (who == LayerReader::bias && d.ncont >= 3) return d;
  read_geometry(src, d, nn);
  read_potentials(src, d, who);
  if (who == LayerReader::energy) return d;
  read_transport_loops(src, d, who);
  if (who == LayerReader::bias) d.pinmode = read_int(src);
  return d;
}

EnergyLayer read_energy_layer(int nn) {
  const LayerDef d = read_layer_def(LayerReader::energy, nn);
  EnergyLayer v{d.ncont, d.iatc, d.iatm, d.scale};
  raise_bound_layers(v.iatc, v.ncont);
  return v;
}

BiasLayer read_bias_layer(int nn) {
  const LayerDef d = read_layer_def(LayerReader::bias, nn);
  return {d.ncont, d.iatc, d.iatm, d.bias / ev_per_hartree_bias, d.biasdir, d.pinmode};
}

TransportLayer read_transport_layer(int nn) {
  const LayerDef d = read_layer_def(LayerReader::transport, nn);
  TransportLayer v;
  v.ncont = d.ncont;
  v.iatc = d.iatc;
  raise_bound_layers(v.iatc, v.ncont);
  v.iatm = d.iatm;
  v.reserved1 = d.reserved1;
  v.estep = d.estep / ev_per_hartree_transport;
  v.bias = d.bias / ev_per_hartree_transport;
  v.eta = d.eta / ev_per_hartree_transport;
  v.efermi = d.efermi / ev_per_hartree_transport;
  v.readnq0 = d.readnq0;
  v.calcselfener = d.calcselfener;
  v.maxscb = d.maxscb;
  v.scbtol = d.scbtol;
  v.maxscpp = d.maxscpp;
  v.popmix = d.popmix;
  v.scpptol = d.scpptol;
  v.calccurrent = d.calccurrent;
  v.readjq = d.readjq;
  return v;
}

std::vector<ModeLine> read_modes_def(ModesReader who, int selmodes, int nmodes) {
  OpenedFile file(modes_file, who == ModesReader::energy ? "ERROR file MODES.DEF not found" : nullptr);
  LineSource& src = *file;
  std::vector<ModeLine> lines(selmodes > 0 ? selmodes : 0);
  for (ModeLine& l : lines) {
    ListReader r(src);
    r >> l.mode;
    if (who != ModesReader::selection) r >> l.deg;
    if (who == ModesReader::transport) r >> l.curdens;
    check_range(modes_file, src, "mode number", l.mode, 1, nmodes);
  }
  return lines;
}
