#include "setup/setup_disc.hpp"

#include "main/extern_binary.hpp"
#include "main/growth.hpp"
#include "main/options.hpp"

namespace corvane::setup {

void set_default_central_objects() {
  // resolution, units and timing
  np = 1000000;
  dist_unit = "au";
  mass_unit = "solarm";
  norbits = 100;
  deltat = 0.1;
  tinitial = 0.0;

  // central objects
  icentral = 1;
  ipotential = 1;
  nsinks = 1;
  ibinary = 0;
  m1 = 1.0;
  m2 = 1.0;
  accr1 = 1.0;
  accr2 = 1.0;
  einst_prec = false;
  bhspin = 1.0;
  bhspinangle = 0.0;
  binary_a = 10.0;
  binary_e = 0.0;
  binary_i = 0.0;
  binary_o = 0.0;
  binary_w = 270.0;
  binary_f = 180.0;
  flyby_a = 200.0;
  flyby_d = 10.0;
  flyby_o = 0.0;
  flyby_i = 0.0;

  // planet with a surface and an atmosphere
  rho_core_cgs = 5.0;
  ratm_in = 1.0;
  ratm_out = 3.0;
  atm_type = 1;
  natmfrac = 0.0;
  extern_binary::surface_force = false;

  // values given to other modules on every call
  options::iexternalforce = 1;
  growth::ifrag = growth::defaults.ifrag;
  growth::isnow = growth::defaults.isnow;
  growth::rsnow = growth::defaults.rsnow;
  growth::tsnow = growth::defaults.tsnow;
  growth::vfragsi = growth::defaults.vfragsi;
  growth::vfraginsi = growth::defaults.vfraginsi;
  growth::vfragoutsi = growth::defaults.vfragoutsi;
  growth::gsizemincgs = growth::defaults.gsizemincgs;
}

void set_default_discs() {
  iuse_disc.fill(0);
  iuse_disc(1) = 1;
  ndiscs = 1;
  use_global_iso = false;
  isetgas.fill(0);
  itapergas.fill(0);
  itapersetgas.fill(0);
  ismoothgas.fill(1);
  iwarp.fill(0);
  r_in.fill(1.0);
  r_out.fill(150.0);
  r_ref.fill(1.0);
  r_c.fill(150.0);
  r_warp.fill(0.0);
  h_warp.fill(0.0);
  pindex.fill(1.0);
  qindex.fill(0.25);
  h_r.fill(0.05);
  posangl.fill(0.0);
  incl.fill(0.0);
  disc_m.fill(0.05);
  annulus_m.fill(0.05);
  r_inann.fill(1.0);
  r_outann.fill(150.0);
  sig_norm.fill(0.01);
  sig_ref.fill(0.01);
  q_min.fill(1.0);
  alphass = 0.005;

  for (long i = 1; i <= maxdiscs; ++i) {
    r_indust(i).fill(1.0);
    r_outdust(i).fill(150.0);
    pindex_dust(i).fill(1.0);
    qindex_dust(i).fill(0.25);
    h_rdust(i).fill(0.05);
    itaperdust(i).fill(0);
    itapersetdust(i).fill(0);
    ismoothdust(i).fill(1);
    r_cdust(i).fill(150.0);
  }
  np_dust = 200000;

  setplanets = 0;
  nplanets = 0;
  questplanets = false;
  for (long i = 1; i <= maxplanets; ++i) {
    mplanet(i) = 1.0;
    rplanet(i) = 10.0 * static_cast<double>(i);
    inclplan(i) = 0.0;
    accrplanet(i) = 0.25;
  }
}

void set_setup_defaults() {
  set_default_central_objects();
  set_default_discs();
}

}  // namespace corvane::setup
