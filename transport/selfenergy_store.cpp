#include "transport/selfenergy_store.h"

#include <unistd.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "common/free_format_input.h"
#include "common/free_format_output.h"
#include "common/text_error.h"
#include "common/text_file.h"
#include "transport/green_store.h"
#include "transport/self_energy.h"
#include "transport/surface_green.h"

namespace transport {

namespace {

std::size_t plane_size(int n) { return std::size_t(n) * std::size_t(n); }

}  // namespace

std::string format_matrix_text(const ComplexView& m) {
  StringSink sink;
  {
    ListWriter w(sink);
    for (int j = 1; j <= m.cols(); ++j) {
      const std::complex<double>* c = m.col(j);
      for (int i = 0; i < m.rows(); ++i) w << c[i];
    }
    w.end();
  }
  return sink.str();
}

void parse_matrix_text(std::string text, const std::string& name, const ComplexView& out) {
  StringSource src(std::move(text), name);
  {
    ListReader r(src);
    for (int j = 1; j <= out.cols(); ++j) {
      std::complex<double>* c = out.col(j);
      for (int i = 0; i < out.rows(); ++i) r >> c[i];
    }
  }
  // The store holds one value a line: lines beyond n x n values come from
  // a larger device, whose leading values would mix its columns.
  for (std::string_view line; src.next_line(line);)
    if (line.find_first_not_of(" \t") != std::string_view::npos)
      throw TextError(name, src.line_number(),
                      "more values than the " + std::to_string(out.rows()) + " x " + std::to_string(out.cols()) +
                          " of the device");
}

std::size_t store_memory_budget() {
  const long pages = ::sysconf(_SC_PHYS_PAGES), page = ::sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || page <= 0) return 0;
  return static_cast<std::size_t>(pages) / 4 * static_cast<std::size_t>(page);
}

SelfEnergyStore::SelfEnergyStore(int n, int ncont, int ntot, std::size_t budget) : n_(n), ncont_(ncont) {
  const std::size_t points = ntot >= 0 ? std::size_t(ntot) + 1 : 0;
  const double bytes = double(points) * ncont * double(plane_size(n)) * sizeof(std::complex<double>);
  in_memory_ = bytes <= double(budget);
  if (in_memory_) values_.resize(points);
}

std::complex<double>* SelfEnergyStore::held(int jstep, int k) {
  return values_[std::size_t(jstep)].data() + std::size_t(k - 1) * plane_size(n_);
}

void SelfEnergyStore::save(int jstep, const ComplexStack& selfener) {
  if (in_memory_) values_[std::size_t(jstep)].assign(std::size_t(ncont_) * plane_size(n_), {});
  for (int k = 1; k <= ncont_; ++k) {
    const std::string name = selfener_file(jstep, k);
    std::string text = format_matrix_text(selfener.plane(k));
    write_whole_file(name, text);
    if (in_memory_) parse_matrix_text(std::move(text), name, ComplexView(held(jstep, k), n_, n_));
  }
}

void SelfEnergyStore::load(int jstep, ComplexStack& selfener) {
  for (int k = 1; k <= ncont_; ++k) load_contact(jstep, k, selfener.plane(k));
}

void SelfEnergyStore::load_contact(int jstep, int k, const ComplexView& out) {
  if (!in_memory_) {
    const std::string name = selfener_file(jstep, k);
    parse_matrix_text(read_whole_file(name), name, out);
    return;
  }
  auto& point = values_[std::size_t(jstep)];
  if (point.empty()) {
    // A store of an earlier run: the first load of a point reads all its
    // contacts; each point is first loaded by one thread only.
    point.assign(std::size_t(ncont_) * plane_size(n_), {});
    for (int c = 1; c <= ncont_; ++c) {
      const std::string name = selfener_file(jstep, c);
      parse_matrix_text(read_whole_file(name), name, ComplexView(held(jstep, c), n_, n_));
    }
  }
  const std::complex<double>* v = held(jstep, k);
  for (int j = 1; j <= n_; ++j) std::copy_n(v + std::size_t(j - 1) * n_, n_, out.col(j));
}

void build_selfenergy_store(SelfEnergyStore& store, const TransportGrid& grid, double eta, const ComplexStack& hc,
                            const ComplexStack& sc, const ComplexStack& tm, const ComplexStack& st,
                            std::span<const ContactShape> contacts, std::vector<PointWorkspace>& work) {
  for_grid_points(
      0, grid.ntot, static_cast<int>(work.size()),
      [&](int j, int worker) {
        PointWorkspace& w = work[worker];
        const std::complex<double> z(grid.energy(j), eta);
        surface_green(z, hc, sc, w.gs, contacts, w.kernels);
        selfenergy(z, w.gs, tm, st, w.selfener, contacts, w.kernels);
        store.save(j, w.selfener);
      },
      [](int) {});
}

}  // namespace transport
