/*
 * Reduces the particle and sink arrays to the totals of one instant and leaves them in namespace
 * variables and in the table ev_data. compute_energies gives a block of particles its own sums
 * object, adds the blocks and then the sinks in a fixed order, and turns the totals into energies,
 * means and rms values at the end. Rotational energies are taken about xyzcom as the previous call
 * left it, so successive calls are linked through that variable. Column numbers left at 0 lead to
 * the scratch column, so updates need no test for a column being in use.
 */
#include "main/energies.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "main/dim.hpp"
#include "main/eos.hpp"
#include "main/extern_binary.hpp"
#include "main/externalforces.hpp"
#include "main/io.hpp"
#include "main/omputils.hpp"
#include "main/options.hpp"
#include "main/part.hpp"
#include "main/ptmass.hpp"
#include "main/viscosity.hpp"

namespace corvane::energies {

namespace {

// Starting bound of the running extremes: maxima begin at minus this and minima at plus this, so
// the first ordinary value replaces both.
constexpr double huge = std::numeric_limits<double>::max();
constexpr double tiny = fort::tiny8;  // smallest positive normal double

// Per-thread accumulators of one pass.
struct sums {
  // These are raw sums: ekin holds m v^2 without the half, vrms and mach hold sums of squares.
  // compute_energies applies the half, the division by the count and the root once the blocks are
  // joined.
  double ekin = 0.0, etherm = 0.0, epot = 0.0, mtot = 0.0, mgas = 0.0, vrms = 0.0, mach = 0.0;
  double xcom = 0.0, ycom = 0.0, zcom = 0.0;
  double xmom = 0.0, ymom = 0.0, zmom = 0.0, angx = 0.0, angy = 0.0, angz = 0.0;
  // Momentum and angular momentum of accreted particles, kept apart from those of live particles
  // so that the two can be reported separately and together.
  double xmomacc = 0.0, ymomacc = 0.0, zmomacc = 0.0, angaccx = 0.0, angaccy = 0.0, angaccz = 0.0;
  std::array<double, 2> mdust{};
  std::int64_t np = 0, npgas = 0, np_cs_eq_0 = 0;
  // Live particles by type, type k at index k - 1; these counts correct the mean densities at the
  // end.
  std::array<std::int64_t, part::maxtypes> np_rho{};
  ev_table ev;

  // mass, position, momentum, angular momentum and kinetic energy of one body
  void add_body(double m, double x, double y, double z, double vx, double vy, double vz) {
    mtot += m;
    xcom += m * x;
    ycom += m * y;
    zcom += m * z;
    xmom += m * vx;
    ymom += m * vy;
    zmom += m * vz;
    angx += m * (y * vz - z * vy);
    angy += m * (z * vx - x * vz);
    angz += m * (x * vy - y * vx);
    // Twice the kinetic energy of the body; the factor 0.5 is applied once to the final total.
    ekin += m * (vx * vx + vy * vy + vz * vz);
  }
  // adds the sums of a later block; the statistics columns 1..ncols are merged (column 0,
  // the scratch column, never is)
  void add(const sums& o, int ncols) {
    ekin += o.ekin; etherm += o.etherm; epot += o.epot;
    mtot += o.mtot; mgas += o.mgas; vrms += o.vrms; mach += o.mach;
    xcom += o.xcom; ycom += o.ycom; zcom += o.zcom;
    xmom += o.xmom; ymom += o.ymom; zmom += o.zmom;
    angx += o.angx; angy += o.angy; angz += o.angz;
    xmomacc += o.xmomacc; ymomacc += o.ymomacc; zmomacc += o.zmomacc;
    angaccx += o.angaccx; angaccy += o.angaccy; angaccz += o.angaccz;
    mdust[0] += o.mdust[0]; mdust[1] += o.mdust[1];
    np += o.np; npgas += o.npgas; np_cs_eq_0 += o.np_cs_eq_0;
    // The counts by type must travel with the density sums, because the means of the non-gas types
    // are formed from both.
    for (std::size_t k = 0; k < np_rho.size(); ++k) np_rho[k] += o.np_rho[k];
    ev.merge(o.ev, ncols);
  }
  // rotational kinetic energies about the axes through the previous centre of mass
  void add_erot(double m, double x, double y, double z, double vx, double vy, double vz) {
    // The centre of mass of this pass is known only when the pass has ended, so the offsets use
    // the one stored by the previous call, or zero on the first call.
    const double dx = x - xyzcom(1), dy = y - xyzcom(2), dz = z - xyzcom(3);
    const double rx = dy * dy + dz * dz, ry = dz * dz + dx * dx, rz = dx * dx + dy * dy;
    // The squared specific angular momentum about the axis over the squared distance from it,
    // times m, which is twice the rotational energy. With m = 2, dy = 3, dz = 0 and vz = 4 this is
    // 2 * 144 / 9 = 32, halved later to 16. A body on the axis gives 0 instead of 0/0.
    const double ex = rx > 0.0 ? m * fort::ipow<2>(vz * dy - vy * dz) / rx : 0.0;
    const double ey = ry > 0.0 ? m * fort::ipow<2>(dz * vx - vz * dx) / ry : 0.0;
    const double ez = rz > 0.0 ? m * fort::ipow<2>(vy * dx - vx * dy) / rz : 0.0;
    ev_data_update(ev, iev_erot(1), ex);
    ev_data_update(ev, iev_erot(2), ey);
    ev_data_update(ev, iev_erot(3), ez);
  }
};

// Blocks of the particle pass: at most this many, whatever the thread count.
constexpr int maxblocks = 256;

// Column of the density statistics of each type (types 2 and 8 have none).
int rhop_column(int itype) {
  // The result of -1 tells the caller to skip the update; it must be tested, since -1 lies outside
  // the table.
  switch (itype) {
    case part::igas: return iev_rhop(1);
    case part::idust: return iev_rhop(2);
    case part::iboundary: return iev_rhop(3);
    case part::istar: return iev_rhop(4);
    case part::idarkmatter: return iev_rhop(5);
    case part::ibulge: return iev_rhop(6);
    default: return -1;
  }
}

// The sink-sink potential energy of the current sink positions, so that a call before the
// first force evaluation (the reference energy of a run) does not miss it.
double sink_sink_potential(double t) {
  // The forces and the time step go into locals that are dropped, so asking for the potential
  // leaves the stored sink accelerations as they are.
  fort::cols<double, 4> fxyz(part::nptmass);
  double phitot = 0.0, dtsinksink = 0.0;
  ptmass::get_accel_sink_sink(part::nptmass, part::xyzmh_ptmass, fxyz, phitot, dtsinksink,
                              options::iexternalforce, t);
  return phitot;
}

}  // namespace

// Covers column 0 too, because updates of unassigned quantities land there and read its extremes.
void ev_table::init() {
  for (int j = 0; j <= inumev; ++j) {
    (*this)(iev_sum, j) = 0.0;
    (*this)(iev_max, j) = -huge;
    (*this)(iev_min, j) = huge;
    (*this)(iev_ave, j) = 0.0;
  }
}

// The mean row is left out: it is derived from the sum row after the last merge, and means of
// separate blocks could not simply be added.
void ev_table::merge(const ev_table& o, int ncols) {
  for (int j = 1; j <= ncols; ++j) {
    (*this)(iev_sum, j) += o(iev_sum, j);
    (*this)(iev_max, j) = std::max((*this)(iev_max, j), o(iev_max, j));
    (*this)(iev_min, j) = std::min((*this)(iev_min, j), o(iev_min, j));
  }
}

// Two separate tests, not an else-if, because the first value of a column must set both its
// maximum and its minimum. A NaN enters the sum but fails both comparisons.
void ev_data_update(ev_table& evdata, int itag, double val) {
  evdata(iev_sum, itag) += val;
  if (val > evdata(iev_max, itag)) evdata(iev_max, itag) = val;
  if (val < evdata(iev_min, itag)) evdata(iev_min, itag) = val;
}

void compute_energies(double t) {
  // The results are namespace variables that survive between calls, so they are cleared first.
  // xyzcom is deliberately not among them, as add_erot still needs its old value.
  ekin = etherm = emag = epot = erad = etot = 0.0;
  mtot = mgas = 0.0;
  mdust.fill(0.0);
  xmom = ymom = zmom = totmom = angtot = vrms = rmsmach = 0.0;
  npartall = ndead = np_cs_eq_0 = np_e_eq_0 = 0;
  accretedmass = totlum = 0.0;
  // The piecewise polytrope is excluded because its thermal energy comes from the index of each
  // density segment in the loop, whatever gamma holds.
  const bool isothermal = eos::gamma < 1.0001 && eos::ieos != eos::ieos_piecewise_polytrope;
  if (isothermal) etherm = 1.5 * eos::polyk;  // no mass factor
  const bool per_particle_alpha = dim::maxalpha == dim::maxp;
  const double alpha_opt = per_particle_alpha ? 0.0 : options::alpha;
  ev_data.init();

  const bool types_stored = dim::maxphase == dim::maxp;
  // Local copies of the globals, which the parallel region below takes as firstprivate;
  // default(none) makes the compiler demand that a newly used variable is listed there.
  const int npart = part::npart;
  const int nptmass = part::nptmass;
  const int ieos = eos::ieos;
  const double gamma = eos::gamma;
  const int iexternalforce = options::iexternalforce;
  const bool calc_erot = options::calc_erot;
  const bool use_dustfrac = options::use_dustfrac;
  const int ndustsmall = part::ndustsmall;
  const int irealvisc = viscosity::irealvisc;
  const bool only_gas = gas_only;
  // The particles are summed in fixed blocks (omputils::block_first), each into its own
  // accumulators; the blocks and then the sinks are added in order, so that every total is
  // the same bit for bit with any number of threads.
  const int nblocks = std::clamp(npart, 1, maxblocks);
  // The block count depends on npart alone: 1000 particles give 256 blocks, 10 give 10, and 0 give
  // one, since the clamp starts at 1.
  std::vector<sums> blocks(static_cast<std::size_t>(nblocks));
  bool bad_type = false;

#pragma omp parallel for schedule(static) default(none) shared(blocks, bad_type, part::xyzh, part::vxyzu, \
        part::iphase, part::massoftype, part::dustfrac, part::alphaind, part::xyzmh_ptmass, iev_rho, iev_dtg, \
        iev_entrop, iev_alpha, iev_viscrat, iev_macc) \
    firstprivate(npart, nblocks, nptmass, ieos, gamma, iexternalforce, calc_erot, use_dustfrac, ndustsmall, \
                 irealvisc, only_gas, types_stored, per_particle_alpha, alpha_opt, t)
  for (int ib = 0; ib < nblocks; ++ib) {
    sums& s = blocks[static_cast<std::size_t>(ib)];
    // A fresh table holds zeros, which would pass for a real minimum of positive data or maximum
    // of negative data, so it needs init before the first update.
    s.ev.init();
    const auto ifirst = static_cast<int>(omputils::block_first(npart, nblocks, ib));
    const auto ilast = static_cast<int>(omputils::block_last(npart, nblocks, ib));
    for (int i = ifirst; i <= ilast; ++i) {
      const double x = part::xyzh(1, i), y = part::xyzh(2, i), z = part::xyzh(3, i), hi = part::xyzh(4, i);
      const double vx = part::vxyzu(1, i), vy = part::vxyzu(2, i), vz = part::vxyzu(3, i);
      if (!part::isdead_or_accreted(hi)) {
        int itype = part::igas;
        if (types_stored) {
          itype = part::iamtype(part::iphase(i));
          // The type is used as an index less one, so a value of 0 or below must not go further.
          // The thread only raises the flag and skips the particle; the fatal call waits until the
          // parallel region has ended.
          if (itype <= 0) {
#pragma omp atomic write
            bad_type = true;
            continue;
          }
        }
        const double m = part::massoftype(types_stored ? itype : 1);
        const double rhoi = part::rhoh(hi, m);
        ev_data_update(s.ev, iev_rho, rhoi);
        if (!only_gas) {
          const int col = rhop_column(itype);
          if (col >= 0) ev_data_update(s.ev, col, rhoi);
          ++s.np_rho[static_cast<std::size_t>(itype - 1)];
        }
        ++s.np;
        s.add_body(m, x, y, z, vx, vy, vz);
        const double v2 = vx * vx + vy * vy + vz * vz;
        s.vrms += v2;
        if (calc_erot) s.add_erot(m, x, y, z, vx, vy, vz);
        if (iexternalforce > externalforces::iext_none) {
          double fx = 0.0, fy = 0.0, fz = 0.0, phi = 0.0;
          externalforces::externalforce(iexternalforce, x, y, z, hi, t, fx, fy, fz, phi);
          s.epot += m * phi;
        }
        if (nptmass > 0) {
          // The whole particle-sink pair energy is counted here, on the particle's side, and is
          // not repeated in the sink loop. The force components are not used.
          double fx = 0.0, fy = 0.0, fz = 0.0, phi = 0.0;
          ptmass::get_accel_sink_gas(nptmass, x, y, z, hi, part::xyzmh_ptmass, fx, fy, fz, phi);
          s.epot += m * phi;
        }
        if (itype == part::igas) {
          ++s.npgas;
          double gasfrac = 1.0;
          if (use_dustfrac) {
            // Dust fractions are shares of the particle mass, so the gas keeps the remainder. With
            // fractions 0.2 and 0 the gas share is 0.8 and the dust-to-gas ratio 0.2 / 0.8 = 0.25.
            gasfrac = 1.0 - (part::dustfrac(1, i) + part::dustfrac(2, i));
            for (int k = 1; k <= ndustsmall && k <= 2; ++k) {
              ev_data_update(s.ev, iev_dtg, part::dustfrac(k, i) / gasfrac);
              s.mdust[static_cast<std::size_t>(k - 1)] += m * part::dustfrac(k, i);
            }
          }
          s.mgas += gasfrac * m;
          double ponrhoi = 0.0, spsoundi = 0.0;
          // The call passes no specific energy, so the adiabatic choice takes P/rho from polyk and
          // the density.
          eos::equationofstate(ieos, ponrhoi, spsoundi, rhoi, x, y, z);
          // Thermal energy per mass is (P/rho) / (gamma - 1): with gamma = 1.5 and P/rho = 2 it is
          // 4. The piecewise case needs the index of the segment in which rhoi lies.
          if (ieos == eos::ieos_adiabatic && gamma > 1.001) {
            s.etherm += gasfrac * m * ponrhoi / (gamma - 1.0);
          } else if (ieos == eos::ieos_piecewise_polytrope) {
            s.etherm += gasfrac * m * ponrhoi / (eos::gamma_pwp(rhoi) - 1.0);
          }
          if (spsoundi < tiny) ++s.np_cs_eq_0;
          // P/rho times rho^(1 - gamma) is P/rho^gamma, the entropy function, weighted by mass.
          ev_data_update(s.ev, iev_entrop, m * ponrhoi * std::pow(rhoi, 1.0 - gamma));
          // A particle without sound speed adds nothing here but still counts in npgas, the
          // divisor of the mean.
          if (spsoundi > 0.0) s.mach += v2 / (spsoundi * spsoundi);
          double alphai = alpha_opt;
          if (per_particle_alpha) {
            alphai = part::alphaind(1, i);
            ev_data_update(s.ev, iev_alpha, alphai);
          }
          if (irealvisc != 0) {
            // The shear viscosity equivalent to the artificial term: alpha = 1, h = 0.05 and a
            // sound speed of 0.1 give 0.0005. Where it vanishes the ratio is recorded as 0.
            const double shearparam_art = 0.1 * alphai * hi * spsoundi;
            const double shearparam_phys = viscosity::shearfunc(x, y, z, spsoundi);
            const double ratio_phys_to_av = shearparam_art > 0.0 ? shearparam_phys / shearparam_art : 0.0;
            ev_data_update(s.ev, iev_viscrat, ratio_phys_to_av);
          }
        }
      } else if (externalforces::was_accreted(iexternalforce, hi)) {
        // This branch does not refuse types below 1 as the live branch does, so the type is raised
        // to 1 to keep the index valid.
        const double m = part::massoftype(types_stored ? std::max(part::iamtype(part::iphase(i)), 1) : 1);
        s.xmomacc += m * vx;
        s.ymomacc += m * vy;
        s.zmomacc += m * vz;
        s.angaccx += m * (y * vz - z * vy);
        s.angaccy += m * (z * vx - x * vz);
        s.angaccz += m * (x * vy - y * vx);
        ev_data_update(s.ev, iev_macc, m);
      }
    }
  }
  // Comes before any total is formed, since the skipped particles would be absent from the sums.
  if (bad_type) io::fatal("energies", "particle type <= 0");

  sums total;
  total.ev.init();
  for (const sums& s : blocks) total.add(s, iquantities);
  // the sinks, in sink order, after the particles
  sums sinks;
  // Sinks are gathered on their own and joined afterwards, which keeps the order of additions
  // fixed. They do not raise np, so the rms speed and the means count particles only.
  sinks.ev.init();
  for (int i = 1; i <= nptmass; ++i) {
    const double m = part::xyzmh_ptmass(4, i);
    const double x = part::xyzmh_ptmass(1, i), y = part::xyzmh_ptmass(2, i), z = part::xyzmh_ptmass(3, i);
    const double vx = part::vxyz_ptmass(1, i), vy = part::vxyz_ptmass(2, i), vz = part::vxyz_ptmass(3, i);
    sinks.add_body(m, x, y, z, vx, vy, vz);
    // add_body supplies the orbital part; the angular momentum stored as the sink's spin comes on
    // top.
    sinks.angx += part::xyzmh_ptmass(part::ispinx, i);
    sinks.angy += part::xyzmh_ptmass(part::ispiny, i);
    sinks.angz += part::xyzmh_ptmass(part::ispinz, i);
    if (calc_erot) sinks.add_erot(m, x, y, z, vx, vy, vz);
  }
  total.add(sinks, iquantities);
  ev_data.merge(total.ev, iquantities);

  const double dnptot = total.np > 0 ? 1.0 / static_cast<double>(total.np) : 0.0;
  const double dngas = total.npgas > 0 ? 1.0 / static_cast<double>(total.npgas) : 0.0;
  npartall = part::npart;
  ndead = npartall - total.np;
  np_cs_eq_0 = total.np_cs_eq_0;
  // The gas count divides every column for now. Columns that were fed by other particles are
  // rescaled further down.
  for (int j = 1; j <= iquantities; ++j) ev_data(iev_ave, j) = ev_data(iev_sum, j) * dngas;

  ekin = 0.5 * total.ekin;
  // Added, not assigned, because an isothermal run has already put its constant value here.
  etherm += total.etherm;
  epot = total.epot;
  // The sinks' pair energy, and with an external force each sink's own potential energy in
  // it, which a single sink has too.
  if (part::nptmass > 0) epot += sink_sink_potential(t);
  etot = ekin + etherm + emag + epot + erad;

  mtot = total.mtot;
  mgas = total.mgas;
  mdust(1) = total.mdust[0];
  mdust(2) = total.mdust[1];
  // Includes the sinks. The result is also the reference point of add_erot in the next call, so it
  // may change only after the passes are done.
  if (mtot > 0.0) {
    xyzcom(1) = total.xcom / mtot;
    xyzcom(2) = total.ycom / mtot;
    xyzcom(3) = total.zcom / mtot;
  } else {
    xyzcom.fill(0.0);
  }
  xmom = total.xmom;
  ymom = total.ymom;
  zmom = total.zmom;
  totmom = std::sqrt(xmom * xmom + ymom * ymom + zmom * zmom);
  angtot = std::sqrt(total.angx * total.angx + total.angy * total.angy + total.angz * total.angz);
  vrms = std::sqrt(total.vrms * dnptot);
  rmsmach = std::sqrt(total.mach * dngas);

  // Plain assignment to the sum row; for a quantity that is not written this hits the scratch
  // column and has no effect on the output.
  ev_data(iev_sum, iev_time) = t;
  ev_data(iev_sum, iev_ekin) = ekin;
  ev_data(iev_sum, iev_etherm) = etherm;
  ev_data(iev_sum, iev_emag) = emag;
  ev_data(iev_sum, iev_epot) = epot;
  ev_data(iev_sum, iev_etot) = etot;
  ev_data(iev_sum, iev_erad) = erad;
  ev_data(iev_sum, iev_totmom) = totmom;
  ev_data(iev_sum, iev_angmom) = angtot;
  for (int k = 1; k <= 3; ++k) ev_data(iev_sum, iev_com(k)) = xyzcom(k);
  if (part::ndusttypes > 0) ev_data(iev_sum, iev_dm(1)) = mdust(1);
  if (part::ndusttypes > 1) ev_data(iev_sum, iev_dm(2)) = mdust(2);
  ev_data(iev_sum, iev_vrms) = vrms;
  ev_data(iev_sum, iev_rmsmach) = rmsmach;
  if (calc_erot) {
    // Supplies the half that add_erot leaves out, before the fourth column combines the three axes
    // as the root of the sum of squares.
    for (int k = 1; k <= 3; ++k) ev_data(iev_sum, iev_erot(k)) *= 0.5;
    ev_data(iev_sum, iev_erot(4)) = std::sqrt(fort::ipow<2>(ev_data(iev_sum, iev_erot(1))) +
                                              fort::ipow<2>(ev_data(iev_sum, iev_erot(2))) +
                                              fort::ipow<2>(ev_data(iev_sum, iev_erot(3))));
  }
  if (!only_gas) {
    const double npgas = static_cast<double>(total.npgas);
    // Undoes the division by the gas count. With 100 gas particles among 400 live ones the mean is
    // multiplied by 100 / 400, which leaves the sum over 400.
    if (total.np > 0) ev_data(iev_ave, iev_rho) *= npgas / static_cast<double>(total.np);
    // Same order as columns 2 to 6 of iev_rhop; changing either this list or rhop_column alone
    // would rescale the wrong column.
    const std::array<int, 5> types{part::idust, part::iboundary, part::istar, part::idarkmatter, part::ibulge};
    for (std::size_t k = 0; k < types.size(); ++k) {
      const auto n = total.np_rho[static_cast<std::size_t>(types[k] - 1)];
      if (n > 0) ev_data(iev_ave, iev_rhop(static_cast<int>(k) + 2)) *= npgas / static_cast<double>(n);
    }
  }
  if (iexternalforce > externalforces::iext_none) {
    // Momentum of live matter plus what accreted particles took with them, added as vectors before
    // the root, so that opposite contributions cancel.
    ev_data(iev_sum, iev_momall) = std::sqrt(fort::ipow<2>(xmom + total.xmomacc) + fort::ipow<2>(ymom + total.ymomacc) +
                                             fort::ipow<2>(zmom + total.zmomacc));
    ev_data(iev_sum, iev_angall) = std::sqrt(fort::ipow<2>(total.angx + total.angaccx) +
                                             fort::ipow<2>(total.angy + total.angaccy) +
                                             fort::ipow<2>(total.angz + total.angaccz));
  }
  if (track_mass) {
    accretedmass = ev_data(iev_sum, iev_macc);
    ev_data(iev_sum, iev_eacc) = accretedmass / extern_binary::accradius1;
  }
  if (track_lum) totlum = ev_data(iev_sum, iev_totlum);
}

}  // namespace corvane::energies
