// Sink-particle options: the block of the runtime input file and its reader.
#include "main/ptmass.hpp"

#include <string>

#include "main/fort/fort.hpp"
#include "main/infile_utils.hpp"
#include "main/io.hpp"

namespace corvane::ptmass {

namespace {
int ngot_ptmass = 0;  // sink keys accepted since the last reset ("h_soft" is never counted)
}  // namespace

void set_defaults_ptmass() {
  icreate_sinks = defaults.icreate_sinks;
  rho_crit_cgs = defaults.rho_crit_cgs;
  r_crit = defaults.r_crit;
  h_acc = defaults.h_acc;
  h_soft_sinkgas = defaults.h_soft_sinkgas;
  h_soft_sinksink = defaults.h_soft_sinksink;
  f_acc = defaults.f_acc;
}

void reset_read_counts_ptmass() { ngot_ptmass = 0; }

void write_options_ptmass(int iunit) {
  using infile_utils::write_inopt;
  fort::write(iunit, "(/,a)", "# options controlling sink particles");
  write_inopt(h_soft_sinksink, "h_soft_sinksink", "softening length between sink particles", iunit);
  write_inopt(f_acc, "f_acc", "particles < f_acc*h_acc accreted without checks", iunit);
  // The creation options are written when sinks may be created (the block then needs them
  // all to be complete) or when they hold a value other than their default, so that a
  // rewritten file keeps every option it was read with.
  const bool all = icreate_sinks > 0;
  if (all || icreate_sinks != defaults.icreate_sinks)
    write_inopt(icreate_sinks, "icreate_sinks", "allow automatic sink particle creation", iunit);
  if (all || rho_crit_cgs != defaults.rho_crit_cgs)
    write_inopt(rho_crit_cgs, "rho_crit_cgs", "density above which sink particles are created (g/cm^3)", iunit);
  if (all || r_crit != defaults.r_crit)
    write_inopt(r_crit, "r_crit", "critical radius for point mass creation (no new sinks < r_crit from existing sink)",
                iunit);
  if (all || h_acc != defaults.h_acc) write_inopt(h_acc, "h_acc", "accretion radius for new sink particles", iunit);
  if (all || h_soft_sinkgas != defaults.h_soft_sinkgas)
    write_inopt(h_soft_sinkgas, "h_soft_sinkgas", "softening length of new sink particles", iunit);
}

void read_options_ptmass(std::string_view name, std::string_view valstring, bool& imatch, bool& igotall, int& ierr) {
  constexpr const char* where = "read_options_ptmass";
  const std::string key = fort::trim(name);
  imatch = true;
  igotall = true;

  // a value is stored once its check has passed it; the key counts whether or not it reads
  auto read_real = [&](double& var, auto check) {
    ++ngot_ptmass;
    ierr = infile_utils::read_checked(valstring, var, check);
  };
  if (key == "icreate_sinks") {
    ++ngot_ptmass;
    ierr = infile_utils::read_checked(valstring, icreate_sinks, [&](int v) {
      if (v < 0) io::fatal(where, "sink creation option out of range");
    });
  } else if (key == "rho_crit_cgs") {
    read_real(rho_crit_cgs, [&](double v) {
      if (v < 0.0) io::fatal(where, "rho_crit < 0");
    });
  } else if (key == "r_crit") {
    read_real(r_crit, [&](double v) {
      if (v < 0.0) io::fatal(where, "r_crit < 0");
    });
  } else if (key == "h_acc") {
    read_real(h_acc, [&](double v) {
      if (v <= 0.0) io::fatal(where, "h_acc < 0");
    });
  } else if (key == "h_soft") {
    double h_soft = 0.0;
    ierr = fort::read_list(valstring, h_soft);
    if (h_soft > 0.0)
      io::fatal(where, "h_soft has been renamed to h_soft_sinkgas.  Please modify in-file before retrying");
  } else if (key == "h_soft_sinkgas") {
    read_real(h_soft_sinkgas, [&](double v) {
      if (v < 0.0) io::fatal(where, "h_soft_sinkgas < 0");
    });
  } else if (key == "h_soft_sinksink") {
    read_real(h_soft_sinksink, [&](double v) {
      if (v < 0.0) io::fatal(where, "h_soft_sinksink < 0");
    });
  } else if (key == "f_acc") {
    read_real(f_acc, [&](double v) {
      if (v < 0.0) io::fatal(where, "f_acc < 0");
      if (v > 1.0) io::fatal(where, "f_acc > 1");
    });
  } else {
    imatch = false;
  }
  igotall = icreate_sinks > 0 ? ngot_ptmass > 5 : ngot_ptmass > 1;
}

}  // namespace corvane::ptmass
