/*
 * Puts the shared set-up parameters back to the values held in defaults, so that a set-up does not
 * inherit what an earlier one read or computed. One setter covers the scalars of the central
 * objects, units and timing, the other the per-slot arrays of discs and planets. Both have to run
 * before the .setup file or the questions supply values, because they overwrite without looking.
 */
#include "setup/setup_disc.hpp"
#include "setup/setup_disc_file.hpp"

#include "main/extern_binary.hpp"
#include "main/externalforces.hpp"
#include "main/growth.hpp"
#include "main/options.hpp"

namespace corvane::setup {

void set_default_central_objects() {
  // resolution, units and timing
  np = defaults.np;
  dist_unit = defaults.dist_unit;
  mass_unit = defaults.mass_unit;
  norbits = defaults.norbits;
  deltat = defaults.deltat;
  tinitial = defaults.tinitial;

  // central objects
  icentral = defaults.icentral;
  ipotential = defaults.ipotential;
  nsinks = defaults.nsinks;
  ibinary = defaults.ibinary;
  m1 = defaults.m1;
  m2 = defaults.m2;
  accr1 = defaults.accr1;
  accr2 = defaults.accr2;
  einst_prec = defaults.einst_prec;
  bhspin = defaults.bhspin;
  bhspinangle = defaults.bhspinangle;
  binary_a = defaults.binary_a;
  binary_e = defaults.binary_e;
  binary_i = defaults.binary_i;
  binary_o = defaults.binary_o;
  binary_w = defaults.binary_w;
  binary_f = defaults.binary_f;
  flyby_a = defaults.flyby_a;
  flyby_d = defaults.flyby_d;
  flyby_o = defaults.flyby_o;
  flyby_i = defaults.flyby_i;

  // planet with a surface and an atmosphere
  rho_core_cgs = defaults.rho_core_cgs;
  // Both atmosphere radii start in planet radii and are later turned into code units in place, so
  // a repeated set-up needs them restored here.
  ratm_in = defaults.ratm_in;
  ratm_out = defaults.ratm_out;
  atm_type = defaults.atm_type;
  natmfrac = defaults.natmfrac;
  extern_binary::surface_force = extern_binary::defaults.surface_force;

  // values given to other modules on every call
  options::iexternalforce = externalforces::iext_star;
  // The growth module keeps its own defaults, so these are copied from there and not from the
  // set-up's table.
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
  const auto& d = defaults;
  // nothing of an earlier read of a set-up file reaches a file written from the defaults
  typed_values.clear();
  kept_lines.clear();
  kept_from.clear();
  iuse_disc.fill(0);
  iuse_disc(1) = 1;
  // This agrees with the single flag set above; the driver later recounts ndiscs from iuse_disc.
  ndiscs = d.ndiscs;
  use_global_iso = d.use_global_iso;
  isetgas.fill(d.isetgas);
  itapergas.fill(d.itapergas);
  itapersetgas.fill(d.itapersetgas);
  ismoothgas.fill(d.ismoothgas);
  iwarp.fill(d.iwarp);
  r_in.fill(d.r_in);
  r_out.fill(d.r_out);
  r_ref.fill(d.r_ref);
  r_c.fill(d.r_c);
  r_warp.fill(d.r_warp);
  h_warp.fill(d.h_warp);
  pindex.fill(d.pindex);
  // The driver zeroes every qindex for globally isothermal discs, and this fill undoes that.
  qindex.fill(d.qindex);
  h_r.fill(d.h_r);
  // The driver converts both angles to radians in place. Without this reset a second set-up could
  // convert twice: 30 degrees becomes 0.524, then 0.0091.
  posangl.fill(d.posangl);
  incl.fill(d.incl);
  disc_m.fill(d.disc_m);
  annulus_m.fill(d.annulus_m);
  r_inann.fill(d.r_inann);
  r_outann.fill(d.r_outann);
  sig_norm.fill(d.sig_norm);
  sig_ref.fill(d.sig_ref);
  q_min.fill(d.q_min);
  alphass = d.alphass;

  // the dust companions start at the gas disc's defaults
  for (long i = 1; i <= maxdiscs; ++i) {
    // Each element is itself an array over the dust species, so one fill covers every species of
    // slot i.
    r_indust(i).fill(d.r_in);
    r_outdust(i).fill(d.r_out);
    pindex_dust(i).fill(d.pindex);
    qindex_dust(i).fill(d.qindex);
    h_rdust(i).fill(d.h_r);
    itaperdust(i).fill(d.itapergas);
    itapersetdust(i).fill(d.itapersetgas);
    ismoothdust(i).fill(d.ismoothgas);
    r_cdust(i).fill(d.r_c);
  }
  np_dust = d.np_dust;

  setplanets = d.setplanets;
  nplanets = d.nplanets;
  questplanets = d.questplanets;
  for (long i = 1; i <= maxplanets; ++i) {
    mplanet(i) = d.mplanet;
    // Spacing the orbits keeps default planets apart: planet 1 lies at 10, planet 9 at 90. All
    // slots are filled although nplanets is 0, so raising the count finds usable values.
    rplanet(i) = d.rplanet_spacing * static_cast<double>(i);
    inclplan(i) = d.inclplan;
    accrplanet(i) = d.accrplanet;
  }
}

void set_setup_defaults() {
  set_default_central_objects();
  set_default_discs();
}

}  // namespace corvane::setup
