// Per-energy files of the transport stage and the store of the device's
// lesser and greater Green's functions between passes of the
// self-consistent Born loop.
//
// A grid point jstep = 0..999999 is named by its text of six digits (layout
// I6.6), a contact k by the same six-digit text. Files of one grid point:
//   SelfEneR/SelfEneR_<step>_<contact>.dat   retarded contact self-energy (text)
//   GL/GLESS_<step>.dat, GG/GGREAT_<step>.dat lesser and greater Green's functions
//   SelfPhLess/SelfPhLess_<step>.dat, SelfPhGreat/SelfPhGreat_<step>.dat
//                                             electron-phonon self-energies
// The record files hold one record whose payload is the n x n complex
// matrix in column order.
#pragma once

#include <string>

#include "common/matrix_view.h"

namespace transport {

using namespace cmn;

// Six zero-padded digits of jstep (0..999999; std::out_of_range otherwise).
std::string step_text(int jstep);

std::string selfener_file(int jstep, int contact);
std::string gless_file(int jstep);
std::string ggreat_file(int jstep);
std::string selfphless_file(int jstep);
std::string selfphgreat_file(int jstep);

// Where the lesser and greater Green's functions of the grid points are
// kept between the two halves of a pass and from pass to pass. The matrices
// are n x n and contiguous (leading dimension n). Loading a point that was
// never saved is an error of the store (for files: the record layer's
// end-of-file error, after the empty file has been created).
class GreenStore {
 public:
  virtual ~GreenStore() = default;
  virtual void save_less(int jstep, const ComplexView& g) = 0;
  virtual void save_great(int jstep, const ComplexView& g) = 0;
  virtual void load_less(int jstep, const ComplexView& out) = 0;
  virtual void load_great(int jstep, const ComplexView& out) = 0;
};

// The store as the record files GL/GLESS_<step>.dat and GG/GGREAT_<step>.dat
// under the working directory (the directories must exist). Each access
// opens, reads or writes and closes one file; different grid points may be
// accessed from different threads at once.
class GreenFiles final : public GreenStore {
 public:
  void save_less(int jstep, const ComplexView& g) override;
  void save_great(int jstep, const ComplexView& g) override;
  void load_less(int jstep, const ComplexView& out) override;
  void load_great(int jstep, const ComplexView& out) override;
};

// One record file holding matrix g (contiguous) / read into out.
void save_matrix(const std::string& name, const ComplexView& g);
void load_matrix(const std::string& name, const ComplexView& out);

}  // namespace transport
