// Primitive and conserved variables of one particle and of all particles.
#include "main/cons2prim.hpp"

#include <algorithm>

#include "main/cons2primsolver.hpp"
#include "main/dim.hpp"
#include "main/eos.hpp"
#include "main/fort/fort.hpp"
#include "main/io.hpp"
#include "main/options.hpp"
#include "main/part.hpp"
#include "main/utils_gr.hpp"

namespace corvane::cons2prim {

// Turns one particle's primitives into conserved variables in three dependent steps: settle the
// primitive density, get the pressure from the equation of state, then hand both to the solver.
// dens_i is an output by default, overwritten from the position, metric and velocity; with
// use_dens true it is an input and must already be valid.
void prim2consi(std::span<const double, 4> xyzhi,
                std::span<const double, metric_tools::npacked> metrici,
                std::span<const double, 4> vxyzui, double& dens_i, std::span<double, 4> pxyzui,
                std::optional<bool> use_dens) {
  const auto v = vxyzui.first<3>();
  if (!use_dens.value_or(false)) utils_gr::h2dens(dens_i, xyzhi, metrici, v);
  double ponrhoi = 0.0, spsoundi = 0.0;
  eos::equationofstate(eos::ieos, ponrhoi, spsoundi, dens_i, xyzhi[0], xyzhi[1], xyzhi[2],
                       {.eni = vxyzui[3]});
  // The equation of state returns pressure over density, so it is multiplied by the same density
  // it was evaluated with; a density changed between the two calls would give an inconsistent
  // pressure.
  const double pondens = dens_i * ponrhoi;
  double rho = 0.0;
  cons2primsolver::primitive2conservative(xyzhi.first<3>(), metrici, v, dens_i, vxyzui[3], pondens, rho,
                                          pxyzui.first<3>(), pxyzui[3], cons2primsolver::ien_entropy,
                                          eos::gamma);
}

// Applies prim2consi to particles 1..npart in parallel. An iteration writes only its own entries
// of dens and pxyzu, so no locking is needed.
void prim2consall(int npart, const fort::cols<double, 4>& xyzh,
                  const fort::cols<double, metric_tools::npacked>& metrics,
                  const fort::cols<double, 4>& vxyzu, fort::vec<double>& dens,
                  fort::cols<double, 4>& pxyzu, std::optional<bool> use_dens) {
  const bool usedens = use_dens.value_or(false);
#pragma omp parallel for default(none) shared(npart, xyzh, metrics, vxyzu, dens, pxyzu) \
    firstprivate(usedens) schedule(static)
  for (int i = 1; i <= npart; ++i) {
    // Dead or accreted particles are passed over, and their dens and pxyzu entries keep whatever
    // they held before.
    if (part::isdead_or_accreted(xyzh(4, i))) continue;
    prim2consi(xyzh.col(i), metrics.col(i), vxyzu.col(i), dens(i), pxyzu.col(i), usedens);
  }
}

// Recovers the primitives by root finding. dens and vxyzu are inputs as well as outputs: their
// values on entry provide the starting pressure, so they must hold a sensible earlier state.
void cons2primall(int npart, const fort::cols<double, 4>& xyzh,
                  const fort::cols<double, metric_tools::npacked>& metrics,
                  const fort::cols<double, 4>& pxyzu, fort::cols<double, 4>& vxyzu,
                  fort::vec<double>& dens, fort::cols<double, 4>& eos_vars) {
  if (!eos::done_init_eos) {
    int ierr = 0;
    eos::init_eos(eos::ieos, ierr);
  }
  const int ieos = eos::ieos;
  const double gamma = eos::gamma;
  const double pmassgas = part::massoftype(part::igas);
  const int iprint = io::iprint;
#pragma omp parallel for default(none) shared(npart, xyzh, metrics, pxyzu, vxyzu, dens, eos_vars) \
    firstprivate(ieos, gamma, pmassgas, iprint) schedule(static)
  for (int i = 1; i <= npart; ++i) {
    const double hi = xyzh(4, i);
    if (part::isdead_or_accreted(hi)) continue;
    double ponrhoi = 0.0, spsoundi = 0.0;
    // Evaluated with the density and energy from before the solve, because the new ones are not
    // known yet.
    eos::equationofstate(ieos, ponrhoi, spsoundi, dens(i), xyzh(1, i), xyzh(2, i), xyzh(3, i),
                         {.eni = vxyzu(4, i)});
    double p = dens(i) * ponrhoi;
    // The conserved density follows from the smoothing length and the gas particle mass alone;
    // particle types are not consulted here.
    const double rho = part::rhoh(hi, pmassgas);
    int ierr = 0;
    // A view of the particle's column, not a copy: the solver's velocity and energy land directly
    // in vxyzu.
    const auto vel = vxyzu.col(i);
    cons2primsolver::conservative2primitive(xyzh.col(i).first<3>(), metrics.col(i), vel.first<3>(), dens(i),
                                            vel[3], p, rho, pxyzu.col(i).first<3>(), pxyzu(4, i), ierr,
                                            cons2primsolver::ien_entropy, gamma);
    eos_vars(part::igasp, i) = p;
    eos_vars(part::ics, i) = spsoundi;
    // Several threads may fail at once; the critical section keeps the lines printed for one
    // particle together.
    if (ierr > 0) {
#pragma omp critical(cons2prim_failure)
      {
        fort::write_list(iprint, " pmom =", pxyzu(1, i), pxyzu(2, i), pxyzu(3, i));
        fort::write_list(iprint, " rho* =", rho);
        fort::write_list(iprint, " en   =", pxyzu(4, i));
        io::fatal("cons2prim", "could not solve rootfinding", {.i = i});
      }
    }
  }
}

// Updates only dustfrac and eos_vars; the unnamed arguments are ignored. No thermal energy is
// passed to the equation of state, only the density, position and temperature.
void cons2prim_everything(int npart, const fort::cols<double, 4>& xyzh,
                          const fort::cols<double, 3>& /*vxyzu*/, const fort::cols<float, 9>& /*dvdx*/,
                          const fort::cols<double, 1>& /*rad*/, fort::cols<double, 4>& eos_vars,
                          const fort::cols<double, 8>& /*radprop*/, const fort::vec<double>& /*gamma_chem*/,
                          const fort::cols<double, 4>& /*bevol*/, fort::cols<double, 3>& /*bxyz*/,
                          const fort::cols<double, 1>& dustevol, fort::cols<double, 2>& dustfrac,
                          const fort::cols<float, 1>& /*alphaind*/) {
  if (!eos::done_init_eos) {
    int ierr = 0;
    eos::init_eos(eos::ieos, ierr);
    if (ierr != 0) io::fatal("eos", "could not initialise equation of state");
  }
  // Without a stored phase per particle, iphase must not be read, and every particle counts as gas
  // with the gas mass.
  const bool typed = dim::maxphase == dim::maxp;
  // Dust fractions only where the dust arrays hold the particles (they are empty when
  // one-fluid dust is not built in).
  const bool dustfrac_stored = options::use_dustfrac && dustevol.size2() >= npart && dustfrac.size2() >= npart;
#pragma omp parallel for default(none) shared(npart, xyzh, eos_vars, dustevol, dustfrac, typed, dustfrac_stored, \
                                              part::iphase, part::massoftype, part::ndustsmall, eos::ieos) \
    schedule(static)
  for (int i = 1; i <= npart; ++i) {
    const double hi = xyzh(4, i);
    if (part::isdead_or_accreted(hi)) continue;
    bool active = true, gas = true, dust = false;
    int itype = part::igas;
    if (typed) part::get_partinfo(part::iphase(i), active, gas, dust, itype);
    const double pmassi = part::massoftype(itype);
    const double rhoi = part::rhoh(hi, pmassi);
    double rho_gas = rhoi;
    if (dustfrac_stored) {
      double dustsum = 0.0;
      for (int k = 1; k <= dustevol.ncomp; ++k) {
        const double e2 = dustevol(k, i) * dustevol(k, i);
        // This form keeps the fraction between 0 and 1 for any finite evolved value, of either
        // sign: 0.5 gives 0.25 / 1.25 = 0.2.
        dustfrac(k, i) = e2 / (1.0 + e2);
      }
      // All stored fractions are refreshed above, but only the first ndustsmall reduce the gas
      // density. Fractions of 0.2 and 0.1 leave rho_gas = 0.7 rhoi. The min keeps the index inside
      // the array.
      for (int k = 1; k <= std::min(part::ndustsmall, dustevol.ncomp); ++k) dustsum += dustfrac(k, i);
      if (part::ndustsmall > 0) rho_gas = rhoi * (1.0 - dustsum);
    }
    // Placed after the dust update, so other types still get their dust fractions while their
    // eos_vars stay unchanged.
    if (!gas) continue;
    double ponrho = 0.0, spsound = 0.0;
    double temp = eos_vars(part::itemp, i);  // the last temperature: a starting guess where one is used
    eos::equationofstate(eos::ieos, ponrho, spsound, rho_gas, xyzh(1, i), xyzh(2, i), xyzh(3, i),
                         {.tempi = &temp});
    eos_vars(part::igasp, i) = ponrho * rho_gas;
    eos_vars(part::ics, i) = spsound;
    eos_vars(part::itemp, i) = temp;
  }
}

}  // namespace corvane::cons2prim
