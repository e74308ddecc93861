/*
 * Settles the core radius and point mass of a softened stellar core, then has one of two solvers
 * rebuild the profile around them. For the two equations of state that need it, the composition is
 * first taken from the profile at half the stellar radius and stored in the eos module, ahead of
 * its initialisation. The softening option then decides which of rcore and mcore is searched for,
 * and the pair goes with the arrays to the cubic or the constant-entropy solver.
 */
#include "setup/setsoftenedcore.hpp"

#include "main/eos.hpp"
#include "main/fort/format.hpp"
#include "main/io.hpp"
#include "main/physcon.hpp"
#include "main/table_utils.hpp"
#include "setup/setcubiccore.hpp"
#include "setup/setfixedentropycore.hpp"

namespace corvane::setsoftenedcore {

void get_composition(std::span<const double> r, std::span<const double> den,
                     std::span<const double> pres, std::span<const double> temp,
                     std::span<const double> x, std::span<const double> y, double& xfixed,
                     double& zfixed, double& mu) {
  if (r.empty()) io::fatal("set_softened_core", "the stellar profile has no points");
  const double rstar = r.back();
  int i = 0;
  table_utils::interpolator(r, 0.5 * rstar, i);
  // The interpolator's index counts from 1, while the spans count from 0.
  const std::size_t k = static_cast<std::size_t>(i - 1);
  xfixed = x[k];
  // Metals are whatever hydrogen and helium leave: x = 0.70 and y = 0.28 give zfixed = 0.02.
  zfixed = 1.0 - x[k] - y[k];
  const double t4 = temp[k] * temp[k] * temp[k] * temp[k];
  // Radiation contributes a T^4 / 3 to the total pressure, and only the gas part obeys the ideal
  // gas law that is solved for mu below.
  const double pgas = pres[k] - physcon::radconst * t4 / 3.0;
  // a point where radiation carries all the pressure has no gas to give a molecular weight
  if (!(pgas > 0.0)) {
    io::fatal("set_softened_core", "gas pressure at R/2 is not positive: cannot find mu");
  }
  mu = den[k] * physcon::kb_on_mh * temp[k] / pgas;
}

void set_softened_core(int isoftcore, int isofteningopt, std::span<double> r, std::span<double> den,
                       std::span<double> pres, std::span<double> m, std::span<double> ene,
                       std::span<double> temp, std::span<double> x, std::span<double> y,
                       double& rcore, double& mcore, int& ierr) {
  ierr = 0;
  if (eos::ieos == eos::ieos_mesa || eos::ieos == eos::ieos_idealplusrad) {
    get_composition(r, den, pres, temp, x, y, eos::x_in, eos::z_in, eos::gmw);
    fort::write(io::iprint, "(1x,a,f7.5,a,f7.5,a,f7.5)", "Using composition at R/2: X = ", eos::x_in,
                ", Z = ", eos::z_in, ", mu = ", eos::gmw);
  }
  eos::init_eos(eos::ieos, ierr);
  if (ierr != 0) io::fatal("set_softened_core", "could not initialise equation of state");

  switch (isofteningopt) {
    case 2:
      setcubiccore::find_rcore_given_mcore(mcore, r, den, m, rcore, ierr);
      if (ierr == 1) {
        io::fatal("setup", "Cannot find softening length that produces nice profile (h/r(mcore) < 1.02 reached)");
      }
      break;
    case 3:
      setcubiccore::check_rcore_and_mcore(rcore, mcore, r, den, m, ierr);
      if (ierr == 1) io::fatal("setup", "mcore cannot exceed m(r=h)");
      if (ierr == 2) io::fatal("setup", "softenedrho/rho > tolerance");
      if (ierr == 3) io::fatal("setup", "drho/dr > 0 found in softened profile");
      break;
    case 1:
      setcubiccore::find_mcore_given_rcore(rcore, r, den, m, mcore, ierr);
      if (ierr == 1) {
        io::fatal("setup", "Cannot find mcore that produces nice profile (mcore/m(h) > 0.98 reached)");
      }
      break;
    // Any other option leaves rcore and mcore as the caller passed them, untested.
    default:
      break;
  }
  ierr = 0;
  if (isoftcore != 1 && isoftcore != 2) return;

  // both laws read the point just outside the core
  int ic = 0;
  // The profile radii are in cm and rcore is in solar radii, hence the conversion.
  table_utils::interpolator(r, rcore * physcon::solarr, ic);
  // Since ic counts from 1, r[ic] is the point after it and has to exist: with 100 points ic = 99
  // passes and ic = 100 is refused.
  if (ic < 1 || ic >= static_cast<int>(r.size())) {
    io::fatal("setup", "core radius must lie inside the outermost point of the profile");
  }
  if (isoftcore == 1) {
    setcubiccore::set_cubic_core(mcore, rcore, den, r, pres, m, ene, temp, ierr);
    if (ierr != 0) io::fatal("setup", "could not set softened core");
  } else {
    setfixedentropycore::set_fixeds_softened_core(mcore, rcore, den, r, pres, m, ene, temp, ierr);
    if (ierr != 0) io::fatal("setup", "could not set fixed entropy softened core");
  }
}

}  // namespace corvane::setsoftenedcore
