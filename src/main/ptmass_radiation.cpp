// Radiation from sink particles: radiation pressure as a fraction of the sinks' gravity, and
// the dust temperature of the gas from the first sink, by a radius law or by a Lucy-type
// radiative-equilibrium profile along the line through the star in the direction u.
#include "main/ptmass_radiation.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "main/dust_formation.hpp"
#include "main/fort/fort.hpp"
#include "main/infile_utils.hpp"
#include "main/io.hpp"
#include "main/kernel.hpp"
#include "main/option_keys.hpp"
#include "main/part.hpp"
#include "main/units.hpp"

namespace corvane::ptmass_radiation {

namespace {

constexpr double kap_gas = 2.0e-4;  // gas opacity of the equilibrium sweeps (cm^2/g)
constexpr double tol = 0.01;        // largest relative change of a converged sweep
constexpr int maxsweeps = 20;
constexpr int nline = 2 * n_radial + 1;  // points of the sampling line

int ngot_ptmass_radiation = 0;  // keys seen since the last reset

}  // namespace

void get_rad_accel_from_ptmass(int nptmass, int npart, const fort::cols<double, 4>& xyzh,
                               const fort::cols<double, 17>& xyzmh_ptmass, fort::cols<double, 3>& fext) {
  const int method = isink_radiation;
  const double alpha_fixed = alpha_rad;
  const double umass = units::umass;
  const fort::vec<double>& dust_temp = part::dust_temp;
  if (method == 2 && nptmass > 0 && dust_temp.size() < npart) {
    io::fatal("get_rad_accel_from_ptmass", "radiation pressure from the dust opacity needs the dust temperatures");
  }
  for (int j = 1; j <= nptmass; ++j) {
    const double mstar_cgs = xyzmh_ptmass(4, j) * umass;
    const double lstar_cgs = xyzmh_ptmass(part::ilum, j) * units::unit_energ / units::utime;
    if (!(lstar_cgs > 0.0)) continue;
    const double xa = xyzmh_ptmass(1, j), ya = xyzmh_ptmass(2, j), za = xyzmh_ptmass(3, j);
#pragma omp parallel for schedule(static) default(none) shared(xyzh, fext, dust_temp) \
    firstprivate(npart, method, alpha_fixed, umass, mstar_cgs, lstar_cgs, xa, ya, za)
    for (int i = 1; i <= npart; ++i) {
      if (part::isdead_or_accreted(xyzh(4, i))) continue;
      const double dx = xyzh(1, i) - xa, dy = xyzh(2, i) - ya, dz = xyzh(3, i) - za;
      const double r = std::sqrt(dx * dx + dy * dy + dz * dz);
      // the push has no direction at the sink's own position: a particle there gets none,
      // instead of an infinite factor times a zero offset
      if (!(r > 0.0)) continue;
      double fac = 0.0;
      if (method == 1) {
        fac = mstar_cgs * alpha_fixed / (r * r * r * umass);
      } else if (method == 2) {
        double alpha = 0.0;
        dust_formation::calc_alpha_bowen(mstar_cgs, lstar_cgs, dust_temp(i), alpha);
        fac = mstar_cgs * alpha / (r * r * r * umass);
      }
      fext(1, i) += fac * dx;
      fext(2, i) += fac * dy;
      fext(3, i) += fac * dz;
    }
  }
}

void get_dust_temperature_from_ptmass(int npart, const fort::cols<double, 4>& xyzh, int nptmass,
                                      const fort::cols<double, 17>& xyzmh_ptmass, fort::vec<double>& dust_temp) {
  if (nptmass <= 0) {
    dust_temp.fill(0.0);
    return;
  }
  if ((iget_tdust == 1 || iget_tdust == 2) && dust_temp.size() < npart) {
    io::fatal("get_dust_temperature", "no room for the dust temperatures of the particles", {.ival = npart});
  }
  const double xa = xyzmh_ptmass(1, 1), ya = xyzmh_ptmass(2, 1), za = xyzmh_ptmass(3, 1);
  const double t_star = xyzmh_ptmass(part::iteff, 1);
  const double r_star = xyzmh_ptmass(part::ireff, 1);
  if (iget_tdust == 1) {
#pragma omp parallel for schedule(static) default(none) shared(xyzh, dust_temp) \
    firstprivate(npart, xa, ya, za, t_star, r_star)
    for (int i = 1; i <= npart; ++i) {
      if (part::isdead_or_accreted(xyzh(4, i))) continue;
      const double dx = xyzh(1, i) - xa, dy = xyzh(2, i) - ya, dz = xyzh(3, i) - za;
      dust_temp(i) = t_star * std::sqrt(r_star / std::sqrt(dx * dx + dy * dy + dz * dz));
    }
  } else if (iget_tdust == 2) {
    get_teq_from_lucy(npart, xyzh, xa, ya, za, r_star, t_star, dust_temp);
  }
}

double sq_distance_to_line(const std::array<double, 3>& d) {
  // |d|^2 - (d.u)^2 for the unit vector u
  const double du = d[0] * u[0] + d[1] * u[1] + d[2] * u[2];
  return d[0] * d[0] + d[1] * d[1] + d[2] * d[2] - du * du;
}

void get_teq_from_lucy(int npart, const fort::cols<double, 4>& xyzh, double xa, double ya, double za, double r_star,
                       double t_star, fort::vec<double>& dust_temp) {
  const std::array<double, 3> r0{xa, ya, za};
  // particles whose kernel reaches the line, and the largest distance from the star
  std::vector<int> list;
  double d2max = 0.0;
#pragma omp parallel default(none) shared(xyzh, list, d2max) firstprivate(npart, r0)
  {
    std::vector<int> mine;
    double d2max_mine = 0.0;
#pragma omp for schedule(static)
    for (int i = 1; i <= npart; ++i) {
      const double h = xyzh(4, i);
      if (part::isdead_or_accreted(h)) continue;
      const std::array<double, 3> d{xyzh(1, i) - r0[0], xyzh(2, i) - r0[1], xyzh(3, i) - r0[2]};
      d2max_mine = std::max(d2max_mine, d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
      if (4.0 * h * h > sq_distance_to_line(d)) mine.push_back(i);
    }
#pragma omp critical
    {
      d2max = std::max(d2max, d2max_mine);
      list.insert(list.end(), mine.begin(), mine.end());
    }
  }
  // the kernel sums run in particle order, so the profile does not depend on the threads
  std::sort(list.begin(), list.end());
  const double dmax = std::sqrt(d2max);
  const double dr = dmax / n_radial;

  std::vector<double> f;
  density_along_line(xyzh, r0, dmax, r_star, list, f);
  std::vector<double> teq;
  calculate_teq(r_star, t_star, dr, f, teq);
  interpolate_on_particles(npart, xyzh, r0, dr, teq, dust_temp);
}

void density_along_line(const fort::cols<double, 4>& xyzh, const std::array<double, 3>& r0, double dmax,
                        double r_star, const std::vector<int>& list, std::vector<double>& f) {
  const double dr = dmax / n_radial;
  // entry k (1-based) is the point s_k = -dmax + (k - 1) dr; entry 0 is unused
  std::vector<double> rho(nline + 1, 0.0);
  const double pmass = part::massoftype(part::igas);
  for (const int i : list) {
    const std::array<double, 3> d{xyzh(1, i) - r0[0], xyzh(2, i) - r0[1], xyzh(3, i) - r0[2]};
    const double p = d[0] * u[0] + d[1] * u[1] + d[2] * u[2];  // coordinate along the line
    const double b2 = sq_distance_to_line(d);
    const double h = xyzh(4, i);
    const double half = std::sqrt(4.0 * h * h - b2);  // half the chord of the kernel support
    int klo = 1, khi = nline;
    if (dr > 0.0) {
      // clipped as reals: a support far wider than the line has point numbers beyond any int
      klo = static_cast<int>(std::clamp(std::floor((p - half + dmax) / dr) + 1.0, 1.0, double(nline + 1)));
      khi = static_cast<int>(std::clamp(std::ceil((p + half + dmax) / dr) + 1.0, 0.0, double(nline)));
    }
    const double norm = pmass * kernel::cnormk / (h * h * h);
    for (int k = klo; k <= khi; ++k) {
      const double s = -dmax + (k - 1) * dr;
      if (std::abs(s - p) > half) continue;
      const double q2 = ((s - p) * (s - p) + b2) / (h * h);
      rho[static_cast<std::size_t>(k)] += kernel::wkern(q2, std::sqrt(q2)) * norm;
    }
  }
  f.assign(nline + 1, 0.0);
  for (int k = 1; k <= nline; ++k) {
    const double s = -dmax + (k - 1) * dr;
    if (std::abs(s) >= r_star) f[static_cast<std::size_t>(k)] = rho[static_cast<std::size_t>(k)] / (s * s);
  }
}

void calculate_teq(double r_star, double t_star, double dr, const std::vector<double>& f, std::vector<double>& teq) {
  constexpr int n = n_radial;
  // radius i dr for i = 1..n; radius 0 lies inside the star and takes its temperature
  teq.assign(n + 1, t_star);
  std::vector<double> wd(n + 1, 0.0);
  std::vector<double> tau(n + 1, 0.0);
  // f is a code-unit density over a squared code length, and dr and r_star code lengths,
  // while the opacities are in cm^2/g: the factor umass/udist^2 (unit density times unit length) turns
  // the sums into the optical depth itself, the same in every system of code units.
  const double fact = 0.5 * dr * r_star * r_star * (units::umass / (units::udist * units::udist));
  int istart = n + 1;
  for (int i = 1; i <= n; ++i) {
    if (i * dr > r_star) {
      istart = i;
      break;
    }
  }
  for (int i = istart; i <= n; ++i) {
    const double x = r_star / (i * dr);
    wd[static_cast<std::size_t>(i)] = 0.5 * (1.0 - std::sqrt(1.0 - x * x));  // dilution factor
    teq[static_cast<std::size_t>(i)] = t_star * wd[static_cast<std::size_t>(i)];
  }
  // The sweeps never reach the outermost point; with no optical depth beyond it, it takes
  // its optically thin equilibrium, so the farthest particles get a physical temperature.
  if (istart <= n) teq[n] = t_star * std::pow(wd[n], 0.25);
  const auto fk = [&f](int k) { return f[static_cast<std::size_t>(k)]; };
  for (int sweep = 1; sweep <= maxsweeps; ++sweep) {
    double change_max = 0.0;
    tau[n] = 0.0;
    for (int i = n - 1; i >= istart; --i) {
      const auto si = static_cast<std::size_t>(i);
      const double kappa = dust_formation::kappa_dust_bowen(teq[si]);
      // samples at radii i dr and (i+1) dr on both halves of the line
      tau[si] = tau[si + 1] + (fk(n + 1 + i) + fk(n + 2 + i) + fk(n + 1 - i) + fk(n - i)) * (kappa + kap_gas) * fact;
      const double tnew = t_star * std::pow(0.75 * tau[si] + wd[si], 0.25);
      change_max = std::max(change_max, std::abs(1.0 - tnew / (teq[si] + 1.0e-5)));
      teq[si] = tnew;
    }
    if (change_max <= tol) break;
  }
}

void interpolate_on_particles(int npart, const fort::cols<double, 4>& xyzh, const std::array<double, 3>& r0,
                              double dr, const std::vector<double>& teq, fort::vec<double>& dust_temp) {
  const double* t = teq.data();
#pragma omp parallel for schedule(static) default(none) shared(xyzh, dust_temp) firstprivate(npart, r0, dr, t)
  for (int i = 1; i <= npart; ++i) {
    if (part::isdead_or_accreted(xyzh(4, i))) continue;
    const double dx = xyzh(1, i) - r0[0], dy = xyzh(2, i) - r0[1], dz = xyzh(3, i) - r0[2];
    const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (!(dr > 0.0)) {  // every particle sits on the star
      dust_temp(i) = t[0];
      continue;
    }
    const int j = std::min(static_cast<int>(d / dr), n_radial - 1);
    dust_temp(i) = t[j] + (d - j * dr) * (t[j + 1] - t[j]) / dr;
  }
}

// ---- options ----

namespace {
using infile_utils::option_key;
using infile_utils::refuse_above;
using infile_utils::refuse_below;
using infile_utils::written;
// Only the key of the method taken is written.
const option_key keys[] = {
    {.name = "isink_radiation", .var = &isink_radiation, .start = defaults.isink_radiation,
     .comment = "sink radiation pressure method (0=off,1=alpha,2=dust)",
     .low = refuse_below(0, "invalid setting for isink_radiation ([0,2])"),
     .high = refuse_above(2, "invalid setting for isink_radiation ([0,2])")},
    {.name = "alpha_rad", .var = &alpha_rad, .start = defaults.alpha_rad,
     .comment = "fraction of the gravitational acceleration imparted to the gas",
     .low = refuse_below(0.0, "invalid setting for alpha_rad (must be >= 0)"), .rule = written::when,
     .condition = [](int method) { return method == 1; }},
    {.name = "iget_tdust", .var = &iget_tdust, .start = defaults.iget_tdust,
     .comment = "method for computing dust temperature (0=none 1=T(r) 2=Lucy 3=MCFOST)",
     .low = refuse_below(0, "invalid setting for iget_tdust ([0,2])"),
     .high = refuse_above(2, "invalid setting for iget_tdust ([0,2])"), .rule = written::when,
     .condition = [](int method) { return method == 2; }},
};
const infile_utils::key_block block{"read_options_ptmass_radiation", keys};
}  // namespace

std::span<const infile_utils::option_key> option_keys_ptmass_radiation() { return keys; }

void set_defaults_ptmass_radiation() { infile_utils::reset_keys(keys); }

void reset_read_counts_ptmass_radiation() { ngot_ptmass_radiation = 0; }

void write_options_ptmass_radiation(int iunit) { infile_utils::write_keys(keys, iunit, isink_radiation); }

void read_options_ptmass_radiation(std::string_view name, std::string_view valstring, bool& imatch, bool& igotall,
                                   int& ierr) {
  imatch = infile_utils::read_key(block, fort::trim(name), valstring, ierr, ngot_ptmass_radiation);
  igotall = isink_radiation < 1 ? ngot_ptmass_radiation >= 1 : ngot_ptmass_radiation >= 2;
}

}  // namespace corvane::ptmass_radiation
