// The phases of one derivative evaluation and their timing.
#include "main/deriv.hpp"

#include <cstdint>

#include "main/cons2prim.hpp"
#include "main/dens.hpp"
#include "main/force.hpp"
#include "main/io.hpp"
#include "main/linklist.hpp"
#include "main/part.hpp"
#include "main/ptmass.hpp"
#include "main/timestep.hpp"
#include "main/utils_deriv.hpp"
#include "main/utils_indtimesteps.hpp"
#include "main/utils_timing.hpp"

namespace corvane::deriv {

// Runs the phases of one derivative evaluation in a fixed order, because each phase reads what the
// one before it stored in the particle arrays. icall decides whether the tree and the densities
// are recomputed or reused from an earlier call, while the conversion to primitive variables and
// the force loop run for each accepted value. The global variant feeds the same sequence with the
// arrays of part and adds overall timing.
void derivs(int icall, int npart, int nactive, fort::cols<double, 4>& xyzh, fort::cols<double, 3>& vxyzu,
            fort::cols<double, 3>& fxyzu, fort::cols<double, 3>& fext, fort::cols<float, 1>& divcurlv,
            fort::cols<float, 4>& divcurlb, fort::cols<double, 4>& bevol, fort::cols<double, 4>& dbevol,
            fort::cols<double, 1>& rad, fort::cols<double, 1>& drad, fort::cols<double, 8>& radprop,
            fort::cols<double, 2>& dustprop, fort::cols<double, 2>& /*ddustprop*/, fort::cols<double, 1>& dustevol,
            fort::cols<double, 1>& ddustevol, fort::cols<double, 2>& dustfrac, fort::cols<double, 4>& eos_vars,
            double /*time*/, double dt, double& dtnew, fort::cols<double, 3>& /*pxyzu*/, fort::vec<double>& dens,
            fort::cols<double, 32>& metrics) {
  float t1 = 0.0f, tcpu1 = 0.0f;
  timing::get_timings(t1, tcpu1);
  float tlast = t1, tcpulast = tcpu1;
  if (icall < 0 || icall > 2) io::fatal("deriv", "invalid icall on input");

  // Value 2 skips the rebuild, so it needs a tree left by an earlier call with 0 or 1.
  if (icall == 0 || icall == 1) linklist::set_linklist(npart, nactive, xyzh, vxyzu);
  derivutils::do_timing("link", tlast, tcpulast, {.start = true});

  if (icall == 1) {
    densityforce::densityiterate(1, npart, nactive, xyzh, vxyzu, divcurlv, divcurlb, bevol, stressmax, fxyzu,
                                 fext, part::alphaind, part::gradh, rad, radprop, part::dvdx);
    derivutils::do_timing("dens", tlast, tcpulast);
  }

  cons2prim::cons2prim_everything(npart, xyzh, vxyzu, part::dvdx, rad, eos_vars, radprop, part::gamma_chem, bevol,
                                  part::bxyz, dustevol, dustfrac, part::alphaind);
  // The density pass above received the value left by the previous evaluation; it is cleared here
  // so that the force loop starts from zero.
  stressmax = 0.0;
  forces::force(icall, npart, xyzh, vxyzu, fxyzu, divcurlv, divcurlb, bevol, dbevol, rad, drad, radprop, dustprop,
                part::dustgasprop, dustfrac, ddustevol, ptmass::ipart_rhomax, dt, stressmax, eos_vars, dens,
                metrics);
  derivutils::do_timing("force", tlast, tcpulast);

  // nbinmax is at most 30, so 2^nbinmax is an exact integer.
  dtnew = timestep::dtmax / static_cast<double>(std::int64_t{1} << timestep_ind::nbinmax);
  // The total is measured from t1 and tcpu1, taken on entry, not from the running pair tlast and
  // tcpulast used for the phases.
  derivutils::do_timing("total", t1, tcpu1, {.lunit = io::iprint});
}

void get_derivs_global(const get_derivs_global_opts& opts) {
  float t1 = 0.0f, t2 = 0.0f;
  timing::getused(t1);
  double dtnew = 0.0;
  // Passing npart as nactive too makes the whole store active; the two zeros are time and dt.
  derivs(1, part::npart, part::npart, part::xyzh, part::vxyzu, part::fxyzu, part::fext, part::divcurlv,
         part::divcurlb, part::bevol, part::dbevol, part::rad, part::drad, part::radprop, part::dustprop,
         part::ddustprop, part::dustevol, part::ddustevol, part::dustfrac, part::eos_vars, 0.0, 0.0, dtnew,
         part::pxyzu, part::dens, part::metrics);
  timing::getused(t2);
  if (opts.tused) {
    if (io::id == 0) timing::printused(t1);
    *opts.tused = t2 - t1;
  }
  // Both outputs are optional, and a null pointer means that the caller does not want that value.
  if (opts.dt_new) *opts.dt_new = dtnew;
}

}  // namespace corvane::deriv
