// Super-timestepping: the nu table, the sub-step plans and the per-particle flags.
#include "main/utils_supertimestep.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "main/fort/fort.hpp"
#include "main/io.hpp"
#include "main/part.hpp"

namespace corvane::timestep_sts {

namespace {

constexpr double pibytwo = 1.5707963267948966;
using fort::epsilon8;
using fort::tiny8;

// Span in explicit steps of a super-step of n sub-steps with damping nu.
double sts_span(int n, double nui) {
  const double s = std::sqrt(nui);
  const double a = std::pow(1.0 + s, 2 * n);
  const double b = std::pow(1.0 - s, 2 * n);
  return (n / (2.0 * s)) * (a - b) / (a + b);
}

// Newton search for the nu of n = 2 sub-steps and target ratio c, from the start value nu0.
// Returns false when no attempt converges; nui = 0 when the iteration leaves (0, 1].
bool sts_init_nu(double c, double nu0, double& nui) {
  constexpr int ctrmax = 10000;
  constexpr int iter_tol_max = 4;
  double tol = 1.0e-14;
  for (int attempt = 1; attempt <= iter_tol_max; ++attempt, tol *= 10.0) {
    double v = nu0;
    double change = 2.0 * tol;
    int ctr = 0;
    while (change > tol && ctr < ctrmax) {
      ++ctr;
      const double s = std::sqrt(v);
      const double a = std::pow(1.0 + s, 4);
      const double b = std::pow(1.0 - s, 4);
      const double p = 2.0 * std::pow(1.0 + s, 3) / s;
      const double q = 2.0 * std::pow(1.0 - s, 3) / s;
      const double f = 4.0 * c * std::pow(v, 1.5) * (a + b) - v * (a - b);
      const double df = 2.0 * c * s * (3.0 * (a + b) + 2.0 * v * (p - q)) - ((a - b) + v * (p + q));
      const double vnew = v - f / df;
      if (vnew > 1.0 || vnew < epsilon8 || !(vnew == vnew)) {
        nui = 0.0;
        return true;
      }
      change = std::abs(1.0 - vnew / v);
      v = vnew;
    }
    if (!(change > tol)) {
      nui = v;
      return true;
    }
  }
  return false;
}

void write_nu_file() {
  const int iu = io::iuniteos;
  if (fort::open(iu, "Nnu.dat", {.stat = fort::status::replace, .act = fort::action::write}) != 0) {
    io::error("sts_initialise", "cannot write Nnu.dat: " + fort::io_reason());
    return;
  }
  fort::write(iu, "(a)", "# N vs nu values");
  // the header is one record of the column numbers and labels
  std::vector<std::string> lab(dtcoef_max + 1);
  std::vector<fort::item> items;
  for (int k = 1; k <= dtcoef_max + 1; ++k) {
    lab[k - 1] = fort::fixed(k == 1 ? std::string("N") : fort::format("('coef=',f4.2)", 0.9 - (k - 2) * 0.05), 11);
  }
  for (int k = 1; k <= dtcoef_max + 1; ++k) {
    fort::item num;
    num.k = fort::item::kind::i4;
    num.i = k;
    items.push_back(num);
    fort::item text;
    text.k = fort::item::kind::str;
    text.s = lab[k - 1];
    items.push_back(text);
  }
  fort::write_text(iu, fort::format_items("('#',20(1x,'[',i2.2,1x,a11,']',2x))", items));
  // each row of nu is followed by the spans those nu reach
  for (int n = 1; n <= nnu; ++n) {
    std::vector<double> row(dtcoef_max), span(dtcoef_max);
    for (int j = 1; j <= dtcoef_max; ++j) {
      row[j - 1] = nu(n, j);
      span[j - 1] = sts_span(n, nu(n, j));
    }
    fort::write(iu, "(I18,1x,19(1pe18.10,1x))", n, row);
    fort::write(iu, "(I18,1x,19(1pe18.10,1x))", n, span);
  }
  // the table reaches its name only when the whole file was written and closed
  if (fort::close(iu) != 0) io::error("sts_initialise", "Nnu.dat could not be written: " + fort::io_reason());
}

// Checks that the per-particle super-timestepping arrays cover npart particles.
void check_sts_arrays(const char* where, int npart) {
  if (npart > 0 && (part::ibin_sts.size() < npart || part::istsactive.size() < npart)) {
    io::fatal(where, "super-timestepping arrays are not allocated for all particles",
              {.var = "npart", .ival = npart});
  }
}

}  // namespace

void sts_initialise(int& ierr, double& dtdiff) {
  sts_it_n = true;
  dtdiff = bigdt;
  nbinmaxsts = 0;
  part::ibin_sts.fill(0);
  part::istsactive.fill(isactive_yes);
  ierr = 0;
  for (int j = 1; j <= dtcoef_max; ++j) {
    ierr = 0;
    nu(1, j) = 1.0;
    nu(2, j) = 1.0;
    const double c = 0.9 - static_cast<double>(j - 1) * 0.05;
    dtdiffcoef(j) = c;
    for (int n = 2; n <= nnu; ++n) {
      const double nu0 = nu(n - 1, j) > 0.0 ? 0.999 * nu(n - 1, j) : nu(n, j);
      double v = 0.0;
      if (!sts_init_nu(c, nu0, v) || v > 1.0 || v < 0.0) {
        ierr = 1;
        return;
      }
      nu(n, j) = v > nu_min ? v : 0.0;
    }
  }
  if (print_nu_to_file) write_nu_file();
}

void sts_get_dtau_array(int& nmegasts, double dt_next, double dtdiff_in, std::optional<int> nmega_in) {
  const double dt = dt_next;
  const double delta = dtdiff_in;
  const int m = nmega_in.value_or(1);
  // a ratio dt/delta beyond any count (or not a number) saturates at the largest count
  const double ratio = dt / delta;
  constexpr int maxcount = std::numeric_limits<int>::max();
  nreal = ratio < static_cast<double>(maxcount - 1) ? fort::ftrunc_sat<int>(ratio) + 1 : maxcount;
  if (nreal < 1) nreal = maxcount;
  double nui = 0.2;
  double dtdiff_out = 0.0;
  std::int64_t nsub = m;  // sub-steps of the plan

  const auto refuse_if_too_long = [](std::int64_t n) {
    if (n > ndtau_max) {
      io::fatal("sts_get_dtau_array", "dtau array is too small",
                {.var = "Nmegasts", .ival = static_cast<long>(std::min<std::int64_t>(n, std::numeric_limits<int>::max()))});
    }
  };

  if (delta < dt / m && delta > tiny8 && delta < bigdt) {
    // With two tabulated sub-step counts every plan of this branch ends in case 3 or 4 with
    // nreal*m sub-steps, so one that cannot fit is refused before the search (which also
    // bounds the search to at most nreal super-steps).
    refuse_if_too_long(static_cast<std::int64_t>(nreal) * m + nmegasts_done);
    int k = 1, j = 1, n = 1, total = 1;
    for (;;) {
      const double c = dtdiffcoef(j);
      n = fort::ftrunc_sat<int>(std::sqrt((dt / m) / (delta * c * k))) + 1;
      total = k * n;
      if (total >= nreal) break;
      dtdiff_out = (dt / m) / k / (c * n * n);
      if (n < nnu) {
        nui = nu(n, j);
        if (dtdiff_out / ((nui - 1.0) * std::cos(pibytwo / n) + 1.0 + nui) <= sts_max_rat * delta && nui >= nu_min) {
          break;
        }
      }
      if (++j > dtcoef_max) {
        j = 1;
        ++k;
      }
    }
    nsts = n;
    if (k == 1 && total == 1) {
      icase_sts = inosts;
      nsub = m;
    } else if (k == 1 && total == nreal) {
      icase_sts = inostssml;
      nsub = static_cast<std::int64_t>(n) * m;
    } else if (k == 1 && total > std::min(nreal, 2)) {
      icase_sts = inostsbig;
      nsts = nreal;
      nsub = static_cast<std::int64_t>(nreal) * m;
    } else if (k == 1) {
      icase_sts = insts;
      nsub = static_cast<std::int64_t>(n) * m;
    } else if (n != 1 && total < nreal) {
      icase_sts = inmegasts;  // m*k super-steps
      nsub = static_cast<std::int64_t>(n) * m * k;
    } else {
      icase_sts = inostsbig;
      nsts = nreal;
      nsub = static_cast<std::int64_t>(nreal) * m;
    }
  } else {
    nsts = 1;
    icase_sts = inosts;
    nsub = m;
  }

  refuse_if_too_long(nsub + nmegasts_done);
  nmegasts = static_cast<int>(nsub) + nmegasts_done;

  int slot = nmegasts_done;
  if (icase_sts == inosts) {
    // m equal steps that cover dt together (the single step dt when m = 1)
    for (int s = 1; s <= m; ++s) {
      ++slot;
      dtau(slot) = dt / m;
      isfirstdtau(slot) = iyes;
    }
    return;
  }
  if (icase_sts == insts || icase_sts == inmegasts) {
    const auto nsuper = nsub / nsts;
    for (std::int64_t s = 1; s <= nsuper; ++s) {
      for (int i = 1; i <= nsts; ++i) {
        ++slot;
        dtau(slot) = dtdiff_out / ((nui - 1.0) * std::cos((2 * i - 1) * pibytwo / nsts) + 1.0 + nui);
        isfirstdtau(slot) = i == 1 ? iyes : ino;
      }
    }
    return;
  }
  // equal sub-steps no longer than dtdiff; with several super-steps they share dt
  for (std::int64_t s = 1; s <= nsub; ++s) {
    ++slot;
    dtau(slot) = dt / static_cast<double>(nsub);
    isfirstdtau(slot) = iyes;
  }
}

void sts_get_dtau_next(double& dtau_next, double dt_in, double dtmax, double dtdiff_in,
                       std::optional<std::int8_t> nbinmax) {
  const double dt_next = nbinmax ? dtmax / std::ldexp(1.0, *nbinmax) : dt_in;
  if (sts_it_n) {
    nmegasts_done = 0;
    sts_get_dtau_array(nmegasts_next, dt_next, dtdiff_in);
    dtau_next = dtau(1);
    return;
  }
  const int i = nmegasts_done + 1;
  dtau_next = dtau(i);
  if (isfirstdtau(i) != iyes || !(dtau_next > dt_next)) return;
  fort::write(io::iprint, "(a)", "Super-timestep: sts_get_dtau_next: dtau_next > dt_next thus modifying mid-mega-step");
  double dt_remain = 0.0;
  for (int s = i; s <= nmegasts_now; ++s) dt_remain += dtau(s);
  // each further super-step shortens the sub-steps; the search ends at the most super-steps
  // that dtau can hold
  for (int m = 1; m <= ndtau_max; ++m) {
    sts_get_dtau_array(nmegasts_now, dt_remain, dtdiff_in, m);
    dtau_next = dtau(i);
    if (dtau_next <= dt_next) return;
  }
  io::fatal("sts_get_dtau_next", "no plan of sub-steps fits into the step", {.var = "dt_next", .val = dt_next});
}

void sts_init_step(int npart, double timei, [[maybe_unused]] double dtmax, double dtau_in) {
  check_sts_arrays("sts_init_step", npart);
  auto& ibin = part::ibin;
  auto& ibin_sts = part::ibin_sts;
  auto& twas = part::twas;
#pragma omp parallel for default(none) shared(npart, timei, dtau_in, ibin, ibin_sts, twas) schedule(runtime)
  for (int i = 1; i <= npart; ++i) {
    if (ibin(i) < ibin_sts(i)) twas(i) = timei + 0.5 * dtau_in;
  }
}

void sts_initialise_activity(int& nactive_sts, int npart, const fort::vec<std::int8_t>& ibin,
                             const fort::vec<std::int8_t>& iphase) {
  check_sts_arrays("sts_initialise_activity", npart);
  auto& ibin_sts = part::ibin_sts;
  auto& istsactive = part::istsactive;
  int nsts_count = 0;
#pragma omp parallel for default(none) shared(npart, ibin, iphase, ibin_sts, istsactive) schedule(static) \
    reduction(+ : nsts_count)
  for (int i = 1; i <= npart; ++i) {
    if (iphase(i) <= 0) {
      istsactive(i) = isactive_no;
    } else if (ibin(i) < ibin_sts(i)) {
      istsactive(i) = isactive_sts;
      ++nsts_count;
    } else {
      istsactive(i) = isactive_yes;
    }
  }
  nactive_sts = nsts_count;
}

void sts_set_active_particles(int npart, int& nactive, bool all_active) {
  check_sts_arrays("sts_set_active_particles", npart);
  const std::int8_t isactive_opt2 = all_active ? isactive_yes : isactive_sts;
  auto& istsactive = part::istsactive;
  auto& iphase = part::iphase;
  auto& xyzh = part::xyzh;
  int nact = 0;
#pragma omp parallel for default(none) shared(npart, isactive_opt2, istsactive, iphase, xyzh) schedule(static) \
    reduction(+ : nact)
  for (int i = 1; i <= npart; ++i) {
    if (part::isdead_or_accreted(xyzh(4, i))) continue;
    const bool active = istsactive(i) == isactive_opt2 || istsactive(i) == isactive_sts;
    iphase(i) = part::isetphase(part::iamtype(iphase(i)), active);
    if (active) ++nact;
  }
  nactive = nact;
}

}  // namespace corvane::timestep_sts
