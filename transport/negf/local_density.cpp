/*
 * Computes densities of states as -1/pi times imaginary parts of Green's functions and appends
 * them to files: the surface density of each contact, the molecule's total density and weighted
 * coupling densities. Each call to savelds opens one file per contact plus two shared files. It
 * writes only when Re z lies inside the energy window and closes all the files every time.
 */
#include "transport/negf/local_density.h"

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/text/fixed_format.h"
#include "common/text/free_format_output.h"
#include "common/text/text_file.h"
#include "transport/units.h"

namespace transport {

using namespace cmn;

namespace {

std::string surfdens_name(int contact) {
  static const Layout name("('surfdens_',I2.2,'.dat')");
  std::string text = fmt_string(name, contact);
  // fmt_string ends the text with a line end; dropping that last character leaves the bare file
  // name.
  text.pop_back();  // the line end
  return text;
}

// One FreeFormatOutput line: the energy in eV and the density per eV.
void density_line(TextFile& file, double e, double dens) {
  list_write(file, e * ev_per_hartree, dens / ev_per_hartree);
}

}  // namespace

double lds(const ConstComplexView& g) {
  if (g.rows() != g.cols()) throw std::invalid_argument("lds: the Green's function is not square");
  double sum = 0.0;
  for (int i = 1; i <= g.rows(); ++i) sum += g(i, i).imag();
  return -(1.0 / pi) * sum;
}

double ldc(const ComplexView& g, const RealView& w) {
  if (g.rows() != g.cols() || w.rows() != g.rows() || w.cols() != g.cols())
    throw std::invalid_argument("ldc: the weight matrix does not match the Green's function");
  double sum = 0.0;
  for (int i = 1; i <= g.rows(); ++i)
    for (int j = 1; j <= g.cols(); ++j) sum += g(i, j).imag() * w(i, j);
  return -(1.0 / pi) * sum;
}

int savelds(std::complex<double> z, double elow, double ehigh, std::span<const ContactShape> contacts,
            const ComplexStack& gs, const ComplexView& g, std::span<const RealView> weights) {
  if (weights.empty()) throw std::invalid_argument("savelds: no weight matrix");
  std::vector<TextFile*> surf;
  for (int k = 1; k <= int(contacts.size()); ++k) surf.push_back(&TextFile::open(surfdens_name(k)));
  TextFile& mol = TextFile::open("moldens.dat");
  TextFile& coupl = TextFile::open("coupling_dens.dat");
  const double e = z.real();
  int plsize = 0;
  // The window is widened by 1e-12 on both sides, so grid energies at elow or ehigh that rounding
  // puts just outside are still written.
  if (elow - 1e-12 <= e && e <= ehigh + 1e-12) {
    for (int k = 1; k <= int(contacts.size()); ++k) {
      const ContactShape& c = contacts[k - 1];
      // The plsize of the last contact is returned; it is 0 when nothing was written or there are
      // no contacts.
      plsize = c.plsize();
      // Only the block of principal layer 1 of each surface function enters, not the bound layer
      // or layer 2.
      density_line(*surf[k - 1], e, lds(gs.plane(k).block(c.layer1_first(), c.layer1_first(), plsize, plsize)));
    }
    static const Layout energy("(F8.3,$)"), value("(ES10.3,$)"), last("(ES10.3)");
    fmt_write(coupl, energy, e);
    for (std::size_t m = 0; m < weights.size(); ++m)
      fmt_write(coupl, m + 1 < weights.size() ? value : last, std::abs(ldc(g, weights[m])));
    density_line(mol, e, lds(g));
  }
  // Files are closed even when the energy lies outside the window.
  for (TextFile* f : surf) f->close();
  mol.close();
  coupl.close();
  return plsize;
}

}  // namespace transport
