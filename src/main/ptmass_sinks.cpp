// Sink particles as softened point masses: their gravity on gas and on each other, the sink
// leapfrog, and the accretion of gas and dust onto them with mass, momentum and angular
// momentum conserved.
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "main/externalforces.hpp"
#include "main/kernel.hpp"
#include "main/omputils.hpp"
#include "main/part.hpp"
#include "main/ptmass.hpp"
#include "main/utils_summary.hpp"

namespace corvane::ptmass {

namespace {
constexpr double largest = std::numeric_limits<double>::max();
// Fewer sinks than this are handled by one thread: waking a team would cost more than the work.
constexpr int nsink_threads = 128;
// The factor f of the pull between a gas particle of smoothing length hi and a sink of
// softening length hsoft at squared separation rr2 (the floor included): per unit mass of the
// other body the acceleration is f times the separation, as in get_accel_sink_gas.
double pull_factor(double rr2, double hsoft, double hi) {
  if (hsoft > 0.0) hsoft = std::max(hsoft, hi);
  const double ddr = 1.0 / std::sqrt(rr2);
  if (rr2 < 4.0 * hsoft * hsoft) {
    const double hsoft1 = 1.0 / hsoft;
    const double hsoft21 = hsoft1 * hsoft1;
    const double q2i = rr2 * hsoft21;
    double psoft = 0.0, fsoft = 0.0;
    kernel::kernel_softening(q2i, std::sqrt(q2i), psoft, fsoft);
    return fsoft * hsoft21 * ddr;
  }
  return ddr * ddr * ddr;
}
}  // namespace

void get_accel_sink_gas(int nptmass, double xi, double yi, double zi, double hi, const fort::cols<double, 17>& xyzmh_ptmass,
                        double& fxi, double& fyi, double& fzi, double& phi, const sink_gas_opts& opt) {
  phi = 0.0;
  const bool reaction = opt.pmassi && opt.fxyz_ptmass != nullptr && opt.fonrmax != nullptr;
  const double pmassi = opt.pmassi.value_or(0.0);
  if (reaction) *opt.fonrmax = 0.0;
  double ftx = 0.0, fty = 0.0, ftz = 0.0;
  for (int j = 1; j <= nptmass; ++j) {
    const double dx = xi - xyzmh_ptmass(1, j);
    const double dy = yi - xyzmh_ptmass(2, j);
    const double dz = zi - xyzmh_ptmass(3, j);
    const double pmassj = xyzmh_ptmass(4, j);
    double hsoft = xyzmh_ptmass(part::ihsoft, j);
    if (hsoft > 0.0) hsoft = std::max(hsoft, hi);
    const double rr2 = dx * dx + dy * dy + dz * dz + epsilon_sep;
    const double ddr = 1.0 / std::sqrt(rr2);
    double f1 = 0.0, f2 = 0.0;
    if (rr2 < 4.0 * hsoft * hsoft) {
      const double hsoft1 = 1.0 / hsoft;
      const double hsoft21 = hsoft1 * hsoft1;
      const double q2i = rr2 * hsoft21;
      double psoft = 0.0, fsoft = 0.0;
      kernel::kernel_softening(q2i, std::sqrt(q2i), psoft, fsoft);
      phi += pmassj * psoft * hsoft1;
      f1 = pmassj * fsoft * hsoft21 * ddr;
      f2 = pmassi * fsoft * hsoft21 * ddr;
    } else {
      const double ddr3 = ddr * ddr * ddr;
      phi -= pmassj * ddr;
      f1 = pmassj * ddr3;
      f2 = pmassi * ddr3;
    }
    ftx -= dx * f1;
    fty -= dy * f1;
    ftz -= dz * f1;
    if (reaction) {
      auto& fp = *opt.fxyz_ptmass;
      fp(1, j) += dx * f2;
      fp(2, j) += dy * f2;
      fp(3, j) += dz * f2;
      *opt.fonrmax = std::max({*opt.fonrmax, f1, f2});
    }
  }
  if (opt.dtphi2 != nullptr) {
    // no bound from the sinks when they pull with no net force (rather than dividing by 0)
    const double f2sum = ftx * ftx + fty * fty + ftz * ftz;
    *opt.dtphi2 = (nptmass > 0 && std::abs(phi) > epsilon_sep && f2sum > 0.0) ? dtfacphi2 * std::abs(phi) / f2sum
                                                                               : largest;
  }
  fxi += ftx;
  fyi += fty;
  fzi += ftz;
}

void get_accel_sink_sink(int nptmass, const fort::cols<double, 17>& xyzmh_ptmass, fort::cols<double, 4>& fxyz_ptmass,
                         double& phitot, double& dtsinksink, int iexternalforce, double ti) {
  dtsinksink = largest;
  fxyz_ptmass.fill(0.0);
  phitot = 0.0;
  const double hs = h_soft_sinksink;
  const double hsoft1 = hs > 0.0 ? 1.0 / hs : 0.0;
  const double hsoft21 = hsoft1 * hsoft1;
  const double h2soft4 = 4.0 * hs * hs;
  // each sink's share of the potential energy, summed in sink order afterwards so that the
  // total does not depend on the number of threads
  std::vector<double> epot(static_cast<std::size_t>(std::max(nptmass, 0)), 0.0);
#pragma omp parallel for schedule(static) default(none) if (nptmass >= nsink_threads) \
    shared(xyzmh_ptmass, fxyz_ptmass, epot) firstprivate(nptmass, hsoft1, hsoft21, h2soft4, iexternalforce, ti)
  for (int i = 1; i <= nptmass; ++i) {
    double fxi = 0.0, fyi = 0.0, fzi = 0.0, phii = 0.0, epoti = 0.0;
    const double xi = xyzmh_ptmass(1, i), yi = xyzmh_ptmass(2, i), zi = xyzmh_ptmass(3, i);
    const double pmassi = xyzmh_ptmass(4, i);
    for (int j = 1; j <= nptmass; ++j) {
      if (j == i) continue;
      const double dx = xi - xyzmh_ptmass(1, j);
      const double dy = yi - xyzmh_ptmass(2, j);
      const double dz = zi - xyzmh_ptmass(3, j);
      const double pmassj = xyzmh_ptmass(4, j);
      const double rr2 = dx * dx + dy * dy + dz * dz + epsilon_sep;
      const double ddr = 1.0 / std::sqrt(rr2);
      double pterm = 0.0, f1 = 0.0;
      if (rr2 < h2soft4) {
        const double q2i = rr2 * hsoft21;
        double psoft = 0.0, fsoft = 0.0;
        kernel::kernel_softening(q2i, std::sqrt(q2i), psoft, fsoft);
        pterm = psoft * hsoft1;
        f1 = pmassj * fsoft * hsoft21 * ddr;
      } else {
        pterm = -ddr;
        f1 = pmassj * ddr * ddr * ddr;
      }
      fxi -= dx * f1;
      fyi -= dy * f1;
      fzi -= dz * f1;
      phii += pmassj * pterm;
      epoti += 0.5 * pmassi * pmassj * pterm;  // each pair is met twice
    }
    if (iexternalforce > externalforces::iext_none) {
      double fextx = 0.0, fexty = 0.0, fextz = 0.0, phiext = 0.0;
      externalforces::externalforce(iexternalforce, xi, yi, zi, 0.0, ti, fextx, fexty, fextz, phiext, {.ii = -i});
      fxi += fextx;
      fyi += fexty;
      fzi += fextz;
      phii += phiext;
      epoti += pmassi * phiext;  // the sink's potential energy in the external field
    }
    fxyz_ptmass(1, i) += fxi;
    fxyz_ptmass(2, i) += fyi;
    fxyz_ptmass(3, i) += fzi;
    fxyz_ptmass(4, i) += phii;
    epot[static_cast<std::size_t>(i - 1)] = epoti;
  }
  for (const double e : epot) phitot += e;
  for (int i = 1; i <= nptmass; ++i) {
    const double f2 = fxyz_ptmass(1, i) * fxyz_ptmass(1, i) + fxyz_ptmass(2, i) * fxyz_ptmass(2, i) +
                      fxyz_ptmass(3, i) * fxyz_ptmass(3, i);
    if (f2 > 0.0) dtsinksink = std::min(dtsinksink, dtfacphi * std::sqrt(std::abs(fxyz_ptmass(4, i)) / f2));
  }
}

void ptmass_predictor(int nptmass, double dt, fort::cols<double, 17>& xyzmh_ptmass, fort::cols<double, 3>& vxyz_ptmass,
                      const fort::cols<double, 4>& fxyz_ptmass) {
  const double dtby2 = 0.5 * dt;
#pragma omp parallel for schedule(static) default(none) if (nptmass >= nsink_threads) \
    shared(xyzmh_ptmass, vxyz_ptmass, fxyz_ptmass) firstprivate(nptmass, dt, dtby2)
  for (int i = 1; i <= nptmass; ++i) {
    for (int k = 1; k <= 3; ++k) {
      const double vhalf = vxyz_ptmass(k, i) + dtby2 * fxyz_ptmass(k, i);
      xyzmh_ptmass(k, i) += dt * vhalf;
      vxyz_ptmass(k, i) = vhalf;
    }
  }
}

void ptmass_corrector(int nptmass, double dt, fort::cols<double, 3>& vxyz_ptmass, fort::cols<double, 4>& fxyz_ptmass,
                      const fort::cols<double, 17>& xyzmh_ptmass, int iexternalforce) {
  const double dtby2 = 0.5 * dt;
  if (externalforces::is_velocity_dependent(iexternalforce)) {
#pragma omp parallel for schedule(static) default(none) if (nptmass >= nsink_threads) \
    shared(xyzmh_ptmass, vxyz_ptmass, fxyz_ptmass) firstprivate(nptmass, dt, dtby2, iexternalforce)
    for (int i = 1; i <= nptmass; ++i) {
      const double vx = vxyz_ptmass(1, i), vy = vxyz_ptmass(2, i), vz = vxyz_ptmass(3, i);
      double fx = fxyz_ptmass(1, i), fy = fxyz_ptmass(2, i), fz = fxyz_ptmass(3, i);
      std::array<double, 3> fextv{};
      externalforces::update_vdependent_extforce_leapfrog(iexternalforce, vx, vy, vz, fx, fy, fz, fextv, dt,
                                                          xyzmh_ptmass(1, i), xyzmh_ptmass(2, i), xyzmh_ptmass(3, i));
      // fx, fy, fz now hold f + fextv
      vxyz_ptmass(1, i) = vx + dtby2 * fx;
      vxyz_ptmass(2, i) = vy + dtby2 * fy;
      vxyz_ptmass(3, i) = vz + dtby2 * fz;
      // the first half kick of the next step takes the whole force, the velocity-dependent
      // part included, as the gas does with its external force; without it the sinks would
      // feel that part (the Coriolis force, say) for half of every step only
      fxyz_ptmass(1, i) = fx;
      fxyz_ptmass(2, i) = fy;
      fxyz_ptmass(3, i) = fz;
    }
  } else {
#pragma omp parallel for schedule(static) default(none) if (nptmass >= nsink_threads) shared(vxyz_ptmass, fxyz_ptmass) \
    firstprivate(nptmass, dtby2)
    for (int i = 1; i <= nptmass; ++i) {
      for (int k = 1; k <= 3; ++k) vxyz_ptmass(k, i) += dtby2 * fxyz_ptmass(k, i);
    }
  }
}

bool ptmass_not_obscured(double, double, double, double, double, double, double) { return false; }

void ptmass_accrete(int is, int nptmass, double xi, double yi, double zi, double& hi, double vxi, double vyi,
                    double vzi, double fxi, double fyi, double fzi, int itypei, double pmassi,
                    const fort::cols<double, 17>& xyzmh_ptmass, const fort::cols<double, 3>& vxyz_ptmass,
                    bool& accreted, fort::cols<double, ndptmass>& dptmass, double /*time*/, double facc,
                    std::int8_t nbinmax, std::int8_t& ibin_wakei, int* nfaili) {
  accreted = false;
  if (!part::is_accretable(itypei)) {
    if (nfaili != nullptr) *nfaili = inacc_type;
    return;
  }
  int iaccept = 0;
  int code = 0;
  for (int i = is; i <= nptmass; ++i) {
    const double dx = xi - xyzmh_ptmass(1, i);
    const double dy = yi - xyzmh_ptmass(2, i);
    const double dz = zi - xyzmh_ptmass(3, i);
    const double r2 = dx * dx + dy * dy + dz * dz;
    const double hacc = xyzmh_ptmass(part::ihacc, i);
    const double mpt = xyzmh_ptmass(4, i);
    const double racc = facc * hacc;
    if (r2 < racc * racc) {
      iaccept = i;
      code = iacc_unconditional;
      break;
    }
    if (r2 < hacc * hacc) {
      ibin_wakei = nbinmax;
      const double dvx = vxi - vxyz_ptmass(1, i);
      const double dvy = vyi - vxyz_ptmass(2, i);
      const double dvz = vzi - vxyz_ptmass(3, i);
      const double v2 = dvx * dvx + dvy * dvy + dvz * dvz;
      const double rdotv = dx * dvx + dy * dvy + dz * dvz;
      const double angmom2 = r2 * v2 - rdotv * rdotv;
      if (angmom2 >= mpt * hacc) {
        code = inacc_angmom;
      } else {
        const double epart = 0.5 * v2 - mpt / std::sqrt(r2);
        if (epart >= 0.0) {
          code = inacc_unbound;
        } else {
          // is the particle more bound to another sink?
          code = iacc_checked;
          for (int j = 1; j <= nptmass; ++j) {
            if (j == i) continue;
            const double ex = xi - xyzmh_ptmass(1, j), ey = yi - xyzmh_ptmass(2, j), ez = zi - xyzmh_ptmass(3, j);
            const double ux = vxi - vxyz_ptmass(1, j), uy = vyi - vxyz_ptmass(2, j), uz = vzi - vxyz_ptmass(3, j);
            const double epartj =
                0.5 * (ux * ux + uy * uy + uz * uz) - xyzmh_ptmass(4, j) / std::sqrt(ex * ex + ey * ey + ez * ez);
            if (epart > epartj) {
              code = inacc_morebound;
              break;
            }
          }
          if (code == iacc_checked) {
            iaccept = i;
            break;
          }
        }
      }
    } else {
      if (r2 < 4.0 * hi * hi) ibin_wakei = nbinmax;
      code = inacc_outside;
    }
    if (nfaili != nullptr) *nfaili = code;
  }
  if (iaccept == 0) return;

  accreted = true;
  if (nfaili != nullptr) *nfaili = code;
  const int i = iaccept;
  // the locks are initialised on first use, so a step taken without the run's preparation
  // (stepdriver::init_run) never sets a lock that was never initialised
  omputils::init_omp();
  omp_set_lock(&omputils::ipart_omp_lock(i));
  dptmass(idxmsi, i) += pmassi * xi;
  dptmass(idymsi, i) += pmassi * yi;
  dptmass(idzmsi, i) += pmassi * zi;
  dptmass(idmsi, i) += pmassi;
  dptmass(idspinxsi, i) += pmassi * (yi * vzi - zi * vyi);
  dptmass(idspinysi, i) += pmassi * (zi * vxi - xi * vzi);
  dptmass(idspinzsi, i) += pmassi * (xi * vyi - yi * vxi);
  dptmass(idvxmsi, i) += pmassi * vxi;
  dptmass(idvymsi, i) += pmassi * vyi;
  dptmass(idvzmsi, i) += pmassi * vzi;
  dptmass(idfxmsi, i) += pmassi * fxi;
  dptmass(idfymsi, i) += pmassi * fyi;
  dptmass(idfzmsi, i) += pmassi * fzi;
  // the pull of the particle on every sink, as the sink-gas loop formed it: it goes with the
  // particle (other sinks may be taking particles at the same time, hence the atomic sums)
  for (int j = 1; j <= nptmass; ++j) {
    const double ex = xi - xyzmh_ptmass(1, j), ey = yi - xyzmh_ptmass(2, j), ez = zi - xyzmh_ptmass(3, j);
    const double f2 = pmassi * pull_factor(ex * ex + ey * ey + ez * ez + epsilon_sep, xyzmh_ptmass(part::ihsoft, j), hi);
    auto& px = dptmass(idpullxsi, j);
    auto& py = dptmass(idpullysi, j);
    auto& pz = dptmass(idpullzsi, j);
#pragma omp atomic
    px += ex * f2;
#pragma omp atomic
    py += ey * f2;
#pragma omp atomic
    pz += ez * f2;
  }
  // with more sinks than the summary's columns every sink counts into column 1, which no one
  // sink's lock protects
  const int col = nptmass > io_summary::maxisink ? 1 : i;
  auto& n1 = io_summary::iosum_ptmass(1, col);
  auto& n2 = io_summary::iosum_ptmass(2, col);
#pragma omp atomic
  n1 += 1;
  if (code == iacc_unconditional) {
#pragma omp atomic
    n2 += 1;
  }
  omp_unset_lock(&omputils::ipart_omp_lock(i));
#pragma omp atomic write
  io_summary::print_acc = true;
  hi = -std::abs(hi);
}

void update_ptmass(const fort::cols<double, ndptmass>& dptmass, fort::cols<double, 17>& xyzmh_ptmass,
                   fort::cols<double, 3>& vxyz_ptmass, fort::cols<double, 4>& fxyz_ptmass, int nptmass) {
  for (int i = 1; i <= nptmass; ++i) {
    const double dm = dptmass(idmsi, i);
    const double m = xyzmh_ptmass(4, i);
    const double newm = m + dm;
    // a sink that gains nothing keeps its state; a zero total mass has no centre of mass
    if (dm == 0.0 || newm == 0.0) continue;
    const double x = xyzmh_ptmass(1, i), y = xyzmh_ptmass(2, i), z = xyzmh_ptmass(3, i);
    const double vx = vxyz_ptmass(1, i), vy = vxyz_ptmass(2, i), vz = vxyz_ptmass(3, i);
    // spin about the origin, plus what the particles brought
    double sx = xyzmh_ptmass(part::ispinx, i) + m * (y * vz - z * vy) + dptmass(idspinxsi, i);
    double sy = xyzmh_ptmass(part::ispiny, i) + m * (z * vx - x * vz) + dptmass(idspinysi, i);
    double sz = xyzmh_ptmass(part::ispinz, i) + m * (x * vy - y * vx) + dptmass(idspinzsi, i);
    const double newm1 = 1.0 / newm;
    const double nx = (m * x + dptmass(idxmsi, i)) * newm1;
    const double ny = (m * y + dptmass(idymsi, i)) * newm1;
    const double nz = (m * z + dptmass(idzmsi, i)) * newm1;
    const double nvx = (m * vx + dptmass(idvxmsi, i)) * newm1;
    const double nvy = (m * vy + dptmass(idvymsi, i)) * newm1;
    const double nvz = (m * vz + dptmass(idvzmsi, i)) * newm1;
    for (int k = 1; k <= 3; ++k) fxyz_ptmass(k, i) = (m * fxyz_ptmass(k, i) + dptmass(idfxmsi + k - 1, i)) * newm1;
    xyzmh_ptmass(1, i) = nx;
    xyzmh_ptmass(2, i) = ny;
    xyzmh_ptmass(3, i) = nz;
    xyzmh_ptmass(part::imacc, i) += dm;
    vxyz_ptmass(1, i) = nvx;
    vxyz_ptmass(2, i) = nvy;
    vxyz_ptmass(3, i) = nvz;
    xyzmh_ptmass(4, i) = newm;
    // back to the spin about the sink's own position
    sx -= newm * (ny * nvz - nz * nvy);
    sy -= newm * (nz * nvx - nx * nvz);
    sz -= newm * (nx * nvy - ny * nvx);
    xyzmh_ptmass(part::ispinx, i) = sx;
    xyzmh_ptmass(part::ispiny, i) = sy;
    xyzmh_ptmass(part::ispinz, i) = sz;
  }
}

void reevaluate_after_accretion(const fort::cols<double, ndptmass>& dptmass, const fort::cols<double, 17>& xyzmh_ptmass,
                                fort::cols<double, 4>& fxyz_ptmass, const fort::cols<double, 4>& fxyz_sinksink,
                                int nptmass, int iexternalforce, double ti) {
  if (nptmass < 2 && iexternalforce <= externalforces::iext_none) return;
  bool accreted = false;
  for (int i = 1; i <= nptmass; ++i) accreted = accreted || dptmass(idmsi, i) != 0.0;
  if (!accreted) return;
  // The merged acceleration (m f + sum m_p f_p)/M' applies the other sinks' pull and the
  // external force at the accreted particles' positions, and leaves on the other sinks the
  // particles' pull towards those positions: the half kick that follows then exerts a torque
  // no pair of bodies exerts. The sinks' mutual pull is formed again at the new positions and
  // masses, and every sink keeps the pull of the gas that is left.
  fort::cols<double, 4> fss(nptmass);
  double phitot = 0.0, dtsinksink = 0.0;
  get_accel_sink_sink(nptmass, xyzmh_ptmass, fss, phitot, dtsinksink, iexternalforce, ti);
  for (int j = 1; j <= nptmass; ++j) {
    const double mnew = xyzmh_ptmass(4, j);
    if (mnew == 0.0) continue;
    const double mold = mnew - dptmass(idmsi, j);
    for (int k = 1; k <= 3; ++k) {
      // M' f - sum m_p f_p is m times the acceleration before the accretion
      const double fgas = mnew * fxyz_ptmass(k, j) - dptmass(idfxmsi + k - 1, j) -
                          mold * (fxyz_sinksink(k, j) + dptmass(idpullxsi + k - 1, j));
      fxyz_ptmass(k, j) = fss(k, j) + fgas / mnew;
    }
  }
}

void calculate_mdot(int nptmass, double time, fort::cols<double, 17>& xyzmh_ptmass) {
  for (int i = 1; i <= nptmass; ++i) {
    const double dt = time - xyzmh_ptmass(part::i_tlast, i);
    // a second call at the same time keeps the rate it had
    if (dt > 0.0) {
      xyzmh_ptmass(part::imdotav, i) = (xyzmh_ptmass(part::imacc, i) - xyzmh_ptmass(part::i_mlast, i)) / dt;
    }
    xyzmh_ptmass(part::i_mlast, i) = xyzmh_ptmass(part::imacc, i);
    xyzmh_ptmass(part::i_tlast, i) = time;
  }
}

}  // namespace corvane::ptmass
