// Sink-particle options: the block of the runtime input file and its reader.
#include "main/ptmass.hpp"

#include <string>

#include "main/fort/fort.hpp"
#include "main/infile_utils.hpp"
#include "main/io.hpp"

namespace corvane::ptmass {

namespace {
int ngot_ptmass = 0;  // sink keys accepted since the last reset ("h_soft" is never counted)

using infile_utils::option_key;
using infile_utils::refuse_at_or_below;
using infile_utils::refuse_above;
using infile_utils::refuse_below;
using infile_utils::written;

// The creation options are written when sinks may be created (the block then needs them all
// to be complete) or when they hold a value other than their default, so that a rewritten
// file keeps every option it was read with.
bool creating(int /*choice*/) { return icreate_sinks > 0; }

const option_key keys[] = {
    {.name = "h_soft_sinksink", .var = &h_soft_sinksink, .start = defaults.h_soft_sinksink,
     .comment = "softening length between sink particles", .low = refuse_below(0.0, "h_soft_sinksink < 0")},
    {.name = "f_acc", .var = &f_acc, .start = defaults.f_acc,
     .comment = "particles < f_acc*h_acc accreted without checks", .low = refuse_below(0.0, "f_acc < 0"),
     .high = refuse_above(1.0, "f_acc > 1")},
    {.name = "icreate_sinks", .var = &icreate_sinks, .start = defaults.icreate_sinks,
     .comment = "allow automatic sink particle creation", .low = refuse_below(0, "sink creation option out of range"),
     .rule = written::when_or_changed, .condition = creating},
    {.name = "rho_crit_cgs", .var = &rho_crit_cgs, .start = defaults.rho_crit_cgs,
     .comment = "density above which sink particles are created (g/cm^3)", .low = refuse_below(0.0, "rho_crit < 0"),
     .rule = written::when_or_changed, .condition = creating},
    {.name = "r_crit", .var = &r_crit, .start = defaults.r_crit,
     .comment = "critical radius for point mass creation (no new sinks < r_crit from existing sink)",
     .low = refuse_below(0.0, "r_crit < 0"), .rule = written::when_or_changed, .condition = creating},
    {.name = "h_acc", .var = &h_acc, .start = defaults.h_acc, .comment = "accretion radius for new sink particles",
     .low = refuse_at_or_below(0.0, "h_acc < 0"), .rule = written::when_or_changed, .condition = creating},
    {.name = "h_soft_sinkgas", .var = &h_soft_sinkgas, .start = defaults.h_soft_sinkgas,
     .comment = "softening length of new sink particles", .low = refuse_below(0.0, "h_soft_sinkgas < 0"),
     .rule = written::when_or_changed, .condition = creating},
};
const infile_utils::key_block block{"read_options_ptmass", keys};
}  // namespace

std::span<const infile_utils::option_key> option_keys_ptmass() { return keys; }

void set_defaults_ptmass() { infile_utils::reset_keys(keys); }

void reset_read_counts_ptmass() { ngot_ptmass = 0; }

void write_options_ptmass(int iunit) {
  fort::write(iunit, "(/,a)", "# options controlling sink particles");
  infile_utils::write_keys(keys, iunit);
}

void read_options_ptmass(std::string_view name, std::string_view valstring, bool& imatch, bool& igotall, int& ierr) {
  const std::string key = fort::trim(name);
  imatch = true;
  if (key == "h_soft") {
    // the old name of h_soft_sinkgas: read, never written nor counted, and refused when set
    double h_soft = 0.0;
    ierr = fort::read_list(valstring, h_soft);
    if (h_soft > 0.0)
      io::fatal(block.where, "h_soft has been renamed to h_soft_sinkgas.  Please modify in-file before retrying");
  } else {
    imatch = infile_utils::read_key(block, key, valstring, ierr, ngot_ptmass);
  }
  igotall = icreate_sinks > 0 ? ngot_ptmass > 5 : ngot_ptmass > 1;
}

}  // namespace corvane::ptmass
