// Cosmic-ray ionisation equilibrium solver and its average-grain-charge fall-back.
#include "kelda_ionR.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace corvane::kelda {
namespace {

// Dense square matrix of the unknowns, 1-based, column-major.
struct jacobian_view {
  std::span<double> a;
  int n;
  // The span is borrowed, so writes through this const accessor change the caller's storage. With
  // n = 6, entry (2, 3) sits at offset 1 + 6 * 2 = 13.
  double& operator()(int r, int c) const { return a[static_cast<std::size_t>((r - 1) + n * (c - 1))]; }
};

// The unknown vector: 1, 2 ions; 3 electrons; per bin k 3k+1, 3k+2, 3k+3 grains of charge -1, 0, +1.
struct iterate {
  farr<double, 1, 2> n_i{};
  double n_e = 0.0;
  farr2<double, -1, 1, 1, na_max> n_g{};
};

// The inverse of the packing in kelda_ionR_get_n, so both must follow the same layout.
iterate unpack(std::span<const double> x, int nbins) {
  iterate it;
  it.n_i(1) = x[0];
  it.n_i(2) = x[1];
  it.n_e = x[2];
  for (int k = 1; k <= nbins; ++k) {
    // The offset is zero-based: bin 1 reads x[3], x[4], x[5] for charges -1, 0, +1, and bin 2
    // starts at x[6].
    for (int z = -1; z <= 1; ++z) it.n_g(z, k) = x[static_cast<std::size_t>(3 * k + z + 1)];
  }
  return it;
}

// Residuals and Jacobian of the rate and neutrality equations at one iterate.
void kelda_ionT_calc_jf(int n, std::span<double> feqn, const jacobian_view& jac, double rho_gas,
                        std::span<const double> n_g_tot, const iterate& it, const capture_rates& r, double zeta) {
  std::fill(feqn.begin(), feqn.begin() + n, 0.0);
  // Both arrays come back from the previous solve scaled and perhaps permuted, and the code below
  // assigns only the non-zero entries, so stale values would survive without this clearing.
  std::fill(jac.a.begin(), jac.a.begin() + n * n, 0.0);
  auto f = [&](int row) -> double& { return feqn[static_cast<std::size_t>(row - 1)]; };
  const double m = mass_neutral_cold1;
  const double n_e = it.n_e;
  // Neutrals are what remains of the gas mass after the electrons and both ions, turned into a
  // number density by m. This makes the ionisation source depend on the first three unknowns,
  // hence the zeta terms in their columns below.
  const double n_n = (rho_gas - massj(1) * n_e - massj(2) * it.n_i(1) - massj(3) * it.n_i(2)) * m;
  const int nbins = na;

  // ion balances
  for (int j = 1; j <= 2; ++j) {
    double capture = 0.0;
    for (int k = 1; k <= nbins; ++k) {
      for (int z = -1; z <= 1; ++z) capture += r.ig(z, j, k) * it.n_g(z, k);
    }
    // Source minus the two losses: recombination with free electrons and capture on grains of each
    // charge and bin.
    f(j) = zeta * n_n - r.ei(j) * n_e * it.n_i(j) - it.n_i(j) * capture;
    jac(j, 1) = -zeta * massj(2) * m;
    jac(j, 2) = -zeta * massj(3) * m;
    // Adds the ion's own losses to the neutral-depletion term already stored on the diagonal; it
    // must follow the two plain assignments above, which would overwrite it.
    jac(j, j) += -r.ei(j) * n_e - capture;
    jac(j, 3) = -zeta * massj(1) * m - r.ei(j) * it.n_i(j);
    for (int k = 1; k <= nbins; ++k) {
      // Column 3k + 2 + z is the one-based place of charge z in bin k, so z = -1 in bin 1 lands in
      // column 4.
      for (int z = -1; z <= 1; ++z) jac(j, 3 * k + 2 + z) = -r.ig(z, j, k) * it.n_i(j);
    }
  }
  // charge neutrality
  f(3) = it.n_i(1) - n_e + it.n_i(2);
  jac(3, 1) = 1.0;
  jac(3, 2) = 1.0;
  jac(3, 3) = -1.0;
  for (int k = 1; k <= nbins; ++k) {
    const double gm = it.n_g(-1, k), gp = it.n_g(1, k);
    const double d = gp - gm;
    // a difference of two large grain populations that is only round-off is left out
    if (!(std::abs(d) > 1e12 * n_e && std::abs(d) < 1e-8 * std::max(gm, gp))) f(3) += d;
    // The derivatives stay at -1 and +1 even when d was left out of the residual, so the row keeps
    // its coupling to the grains.
    jac(3, 3 * k + 1) = -1.0;
    jac(3, 3 * k + 3) = 1.0;
  }
  // grains of each bin
  for (int k = 1; k <= nbins; ++k) {
    const double gm = it.n_g(-1, k), g0 = it.n_g(0, k), gp = it.n_g(1, k);
    const int rm = 3 * k + 1, r0 = 3 * k + 2, rp = 3 * k + 3;
    // Negative grains form when neutral ones capture an electron; a further electron or an ion of
    // either species removes them from this population.
    f(rm) = n_e * (r.eg(0, k) * g0 - r.eg(-1, k) * gm) - gm * (r.ig(-1, 1, k) * it.n_i(1) + r.ig(-1, 2, k) * it.n_i(2));
    // The neutral grains get no rate balance of their own: this row fixes the bin's total instead,
    // so a converged solution conserves the number of grains.
    f(r0) = n_g_tot[static_cast<std::size_t>(k - 1)] - gm - g0 - gp;
    f(rp) = it.n_i(1) * (r.ig(0, 1, k) * g0 - r.ig(1, 1, k) * gp) - r.eg(1, k) * n_e * gp +
            it.n_i(2) * (r.ig(0, 2, k) * g0 - r.ig(1, 2, k) * gp);

    // These are the derivatives of the three residuals above, written out by hand; a term added to
    // a residual needs its counterpart here or Newton converges slowly or not at all.
    jac(rm, 1) = -r.ig(-1, 1, k) * gm;
    jac(rm, 2) = -r.ig(-1, 2, k) * gm;
    jac(rm, 3) = r.eg(0, k) * g0 - r.eg(-1, k) * gm;
    jac(rm, rm) = -r.eg(-1, k) * n_e - r.ig(-1, 1, k) * it.n_i(1) - r.ig(-1, 2, k) * it.n_i(2);
    jac(rm, r0) = r.eg(0, k) * n_e;

    jac(r0, rm) = -1.0;
    jac(r0, r0) = -1.0;
    jac(r0, rp) = -1.0;

    jac(rp, 1) = r.ig(0, 1, k) * g0 - r.ig(1, 1, k) * gp;
    jac(rp, 2) = r.ig(0, 2, k) * g0 - r.ig(1, 2, k) * gp;
    jac(rp, 3) = -r.eg(1, k) * gp;
    jac(rp, r0) = r.ig(0, 1, k) * it.n_i(1) + r.ig(0, 2, k) * it.n_i(2);
    jac(rp, rp) = -r.ig(1, 1, k) * it.n_i(1) - r.ig(1, 2, k) * it.n_i(2) - r.eg(1, k) * n_e;
  }
}

// Full pivoting: the largest remaining entry moves to the diagonal; feqni records the columns.
// The rows are first scaled to a largest entry of one: the equations differ by many orders
// of magnitude (ion rates against grain totals), and pivoting on raw sizes would leave the
// small rows to be eliminated last, lost in round-off.
void reorder(int n, std::span<int> feqni, std::span<double> feqn, const jacobian_view& jac) {
  for (int r = 1; r <= n; ++r) {
    double big = 0.0;
    for (int col = 1; col <= n; ++col) big = std::max(big, std::abs(jac(r, col)));
    // A row of zeros has no scale and is left alone, which avoids a division by zero; the
    // factorisation then meets it as a vanishing pivot.
    if (big > 0.0) {
      for (int col = 1; col <= n; ++col) jac(r, col) /= big;
      // The residual takes the same factor as its row, so the solution of the system does not
      // change.
      feqn[static_cast<std::size_t>(r - 1)] /= big;
    }
  }
  for (int i = 1; i <= n; ++i) feqni[static_cast<std::size_t>(i - 1)] = i;
  // Pivots are chosen from the scaled entries as they stand, with no elimination between picks.
  // The last position has no choice left, so the loop stops at n - 1.
  for (int p = 1; p < n; ++p) {
    int imax = p, jmax = p;
    double big = -1.0;
    for (int i = p; i <= n; ++i) {
      for (int j = p; j <= n; ++j) {
        if (std::abs(jac(i, j)) > big) {
          big = std::abs(jac(i, j));
          imax = i;
          jmax = j;
        }
      }
    }
    if (imax > p) {
      for (int col = 1; col <= n; ++col) std::swap(jac(p, col), jac(imax, col));
      // A row is one equation, so its right-hand side moves with it; the order of the unknowns is
      // unaffected.
      std::swap(feqn[static_cast<std::size_t>(p - 1)], feqn[static_cast<std::size_t>(imax - 1)]);
    }
    if (jmax > p) {
      for (int r = 1; r <= n; ++r) std::swap(jac(r, p), jac(r, jmax));
      // A column swap renames the unknowns. With n = 2 and the columns exchanged, feqni becomes
      // {2, 1}, and get_dn_vialu later stores its first solution value in dn[1].
      std::swap(feqni[static_cast<std::size_t>(p - 1)], feqni[static_cast<std::size_t>(jmax - 1)]);
    }
  }
}

// Balance of ions and electrons without grains: recombination alone removes them.
void gas_phase_equilibrium(std::span<double> n_R, double& n_e, double n0, double zeta, const capture_rates& r) {
  // In balance each ion has density zeta n0 / (ei n_e), and neutrality makes n_e their sum, so n_e
  // squared is zeta n0 times the sum of 1 / ei. With zeta n0 = 4 and both ei = 2, n_e is 2 and
  // each ion density is 1.
  double inv = 0.0;
  for (int j = 1; j <= 2; ++j) inv += r.ei(j) > 0.0 ? 1.0 / r.ei(j) : 0.0;
  n_e = std::sqrt(zeta * n0 * inv);
  // A species without recombination has no finite balance; it is skipped in the sum and set to
  // zero here, so the ions still add up to n_e.
  for (int j = 1; j <= 2; ++j) n_R[static_cast<std::size_t>(j - 1)] = (n_e > 0.0 && r.ei(j) > 0.0) ? zeta * n0 / (r.ei(j) * n_e) : 0.0;
}

}  // namespace

// T must be above zero, since the charge factors divide by it; kelda_get_ion_n turns away lower
// temperatures before it gets here.
void kelda_ionT_calc_k(double T, capture_rates& r) {
  const double sqrt_t = std::sqrt(T);
  for (int k = 1; k <= na; ++k) {
    // The factor is expected to carry the sign of the grain charge. Opposite charges then gain
    // linearly and like charges are damped exponentially: a magnitude of 0.5 gives factors of 1.5
    // and about 0.61.
    const double kf_m = k_fac_coef(-1, k) / T;
    const double kf_p = k_fac_coef(1, k) / T;
    for (int j = 1; j <= 2; ++j) {
      const double base = k_ig_coef(j, k) * sqrt_t;
      r.ig(-1, j, k) = base * (1.0 - kf_m);  // negative grains attract ions
      r.ig(0, j, k) = base;
      r.ig(1, j, k) = base * std::exp(-kf_p);
    }
    const double base = k_eg_coef(k) * sqrt_t;
    r.eg(-1, k) = base * std::exp(kf_m);  // and repel electrons
    r.eg(0, k) = base;
    r.eg(1, k) = base * (1.0 + kf_p);
  }
  r.ei(1) = k_ei_coef(1) * std::pow(T, alpha_expt_h) + k_ei_coef(2) * std::pow(T, alpha_expt_he);
  r.ei(2) = k_ei_coef(3) * std::pow(T, alpha_expt_mg);
}

// The result can be negative when the guess holds more negative grain charge than ions can offset.
// As a Newton start that is tolerable, because a negative old value cannot pass the convergence
// test.
double kelda_ionR_get_ne(std::span<const double> n_R) {
  double n_e = 0.0;
  n_e += n_R[0];
  n_e += n_R[1];
  for (int k = 1; k <= na; ++k) {
    const double gm = n_R[static_cast<std::size_t>(2 * k)], gp = n_R[static_cast<std::size_t>(2 * k + 1)];
    // two populations that agree to round-off carry no net charge; the bin's net charge is
    // formed before it is added, since the electrons may be a small balance of populations
    // far larger than themselves
    if (std::abs(gm - gp) > coef_epsilonr * std::max(gm, gp)) n_e += gp - gm;
  }
  return n_e;
}

// Works on the Newton layout, with electrons and neutral grains included; the species variant
// below serves the shorter n_R layout. The two tables are not interchangeable.
void kelda_ionR_set_guess(std::span<double> n, double n0, bool conditional) {
  for (std::size_t i = 0; i < n.size() && i < static_cast<std::size_t>(neqn_max); ++i) {
    if (!conditional || n[i] <= small) n[i] = n_r0_eqn(static_cast<long>(i) + 1) * n0;
  }
}

void kelda_ionR_set_guess_species(std::span<double> n_R, double n0, bool conditional) {
  for (std::size_t i = 0; i < n_R.size() && i < static_cast<std::size_t>(nspecies_max); ++i) {
    // The conditional form keeps usable values from the particle's previous state and fills only
    // entries that are zero, tiny or negative.
    if (!conditional || n_R[i] <= small) n_R[i] = n_r0(static_cast<long>(i) + 1) * n0;
  }
}

// Overwrites feqn and jacob when the reorder is on, so the caller must rebuild both before the
// next call. The factors go to a separate array, followed by a forward and a backward substitution
// and the undoing of the column order.
bool get_dn_vialu(int n, std::span<double> dn, std::span<int> feqni, std::span<double> feqn, std::span<double> jacob) {
  const jacobian_view a{jacob, n};
  if (reorder_jacobian) reorder(n, feqni, feqn, a);
  std::array<double, neqn_max * neqn_max> lu_store{};
  const jacobian_view lu{lu_store, n};
  for (int r = 1; r <= n; ++r) {
    for (int col = 1; col <= n; ++col) lu(r, col) = a(r, col);
  }
  bool lerr = false;
  // Step i finishes row i of U, then column i of L, whose unit diagonal is not stored. For rows
  // (4, 2) and (2, 3), U starts with 4, 2, the multiplier is 0.5 and the second pivot is 3 - 0.5 *
  // 2 = 2.
  for (int i = 1; i <= n; ++i) {
    for (int col = i; col <= n; ++col) {
      double s = a(i, col);
      for (int q = 1; q < i; ++q) s -= lu(i, q) * lu(q, col);
      lu(i, col) = s;
    }
    // The flag stays set once raised and turns off the divisions below. A pivot that is not a
    // number compares false and passes; the caller's convergence test then rejects the step.
    if (std::abs(lu(i, i)) < small) lerr = true;
    for (int r = i + 1; r <= n; ++r) {
      double s = a(r, i);
      for (int q = 1; q < i; ++q) s -= lu(r, q) * lu(q, i);
      lu(r, i) = lerr ? s : s / lu(i, i);
    }
  }
  if (lerr) {
    std::fill(dn.begin(), dn.begin() + n, 0.0);
    return false;
  }
  std::array<double, neqn_max> ux{};
  // Forward substitution needs no division because L has a unit diagonal. With the 2 by 2 example
  // and right-hand side (8, 8), ux becomes 8 and 8 - 0.5 * 8 = 4.
  for (int i = 1; i <= n; ++i) {
    double s = feqn[static_cast<std::size_t>(i - 1)];
    for (int q = 1; q < i; ++q) s -= lu(i, q) * ux[static_cast<std::size_t>(q - 1)];
    ux[static_cast<std::size_t>(i - 1)] = s;
  }
  std::array<double, neqn_max> x{};
  // Runs from the last unknown upwards, since each needs those after it: the example gives 4 / 2 =
  // 2, then (8 - 2 * 2) / 4 = 1.
  for (int i = n; i >= 1; --i) {
    double s = ux[static_cast<std::size_t>(i - 1)];
    for (int q = i + 1; q <= n; ++q) s -= lu(i, q) * x[static_cast<std::size_t>(q - 1)];
    x[static_cast<std::size_t>(i - 1)] = s / lu(i, i);
  }
  for (int i = 1; i <= n; ++i) {
    // feqni is filled only by reorder, so it may be read only when the reorder ran.
    const int to = reorder_jacobian ? feqni[static_cast<std::size_t>(i - 1)] : i;
    dn[static_cast<std::size_t>(to - 1)] = x[static_cast<std::size_t>(i - 1)];
  }
  return true;
}

// Makes up to two Newton phases, each rebuilding residuals and Jacobian per update, and hands over
// to the average-charge method if neither converges. Until a phase converges n_R is only read.
void kelda_ionR_get_n(std::span<double> n_R, double T, double rho_gas, double n_total, double fdg_local, double zeta,
                      double& n_e_out, double& f_bdust, int& ierr) {
  const int nbins = na;
  const int n = neqn;
  capture_rates rates;
  kelda_ionT_calc_k(T, rates);

  std::array<double, na_max> n_g_tot{};
  for (int k = 1; k <= nbins; ++k) {
    n_g_tot[static_cast<std::size_t>(k - 1)] = n_grain_coef(k) * n_total * (use_fdg_in ? fdg_local : 1.0);
  }

  std::array<double, neqn_max> n_old{}, n_new{}, dn{}, feqn{};
  std::array<int, neqn_max> feqni{};
  std::array<double, neqn_max * neqn_max> jacob{};
  n_old[0] = n_R[0];
  n_old[1] = n_R[1];
  n_old[2] = kelda_ionR_get_ne(n_R);
  for (int k = 1; k <= nbins; ++k) {
    const double gm = n_R[static_cast<std::size_t>(2 * k)], gp = n_R[static_cast<std::size_t>(2 * k + 1)];
    n_old[static_cast<std::size_t>(3 * k)] = gm;
    // Neutral grains are not part of n_R, so they follow from the bin total. A guess with more
    // charged grains than the total makes this negative, which the iteration has to repair.
    n_old[static_cast<std::size_t>(3 * k + 1)] = n_g_tot[static_cast<std::size_t>(k - 1)] - gm - gp;
    n_old[static_cast<std::size_t>(3 * k + 2)] = gp;
  }

  // This is a view of n_old, not a copy: assigning n_new to n_old advances the iterate seen by
  // unpack, and the default guess written through it restarts the next phase.
  const std::span<double> x_old(n_old.data(), static_cast<std::size_t>(n));
  for (bool try_new_n0 = true;; try_new_n0 = false) {
    // one Newton phase: from the caller's guess, then once from the default guess
    for (int iter = 1;; ++iter) {
      const iterate it = unpack(x_old, nbins);
      kelda_ionT_calc_jf(n, feqn, {jacob, n}, rho_gas, n_g_tot, it, rates, zeta);
      if (!get_dn_vialu(n, dn, feqni, feqn, jacob)) break;  // singular: abandon the phase
      bool again = false;
      for (int j = 0; j < n; ++j) {
        // The solve gives dn from jacobian times dn = residual, so the Newton step is subtracted.
        // An old value of 2 with dn = 5 gives -3, which is stored as 3 and forces another pass.
        n_new[static_cast<std::size_t>(j)] = n_old[static_cast<std::size_t>(j)] - dn[static_cast<std::size_t>(j)];
        double& v = n_new[static_cast<std::size_t>(j)];
        // written so that a value that is not a number never counts as converged
        if (!(std::abs(n_old[static_cast<std::size_t>(j)] - v) <= nrtol * n_old[static_cast<std::size_t>(j)]) ||
            v < 0.0) {
          v = std::abs(v);  // a negative density is reflected and the iteration goes on
          again = true;
        }
      }
      n_old = n_new;
      if (again) {
        // A phase gets at most nrctrmax + 1 updates. A guess containing a value that is not a
        // number uses them up here, and the default guess takes over.
        if (iter > nrctrmax) break;
        continue;
      }
      n_R[0] = n_new[0];
      n_R[1] = n_new[1];
      double charged = 0.0, neutral = 0.0;
      for (int k = 1; k <= nbins; ++k) {
        n_R[static_cast<std::size_t>(2 * k)] = n_new[static_cast<std::size_t>(3 * k)];
        n_R[static_cast<std::size_t>(2 * k + 1)] = n_new[static_cast<std::size_t>(3 * k + 2)];
        charged += n_new[static_cast<std::size_t>(3 * k)] + n_new[static_cast<std::size_t>(3 * k + 2)];
        neutral += n_new[static_cast<std::size_t>(3 * k + 1)];
      }
      f_bdust = charged + neutral > 0.0 ? charged / (charged + neutral) : 0.0;
      if (iter > nrctrmax) break;  // found only on the last allowed update: still a failure
      // This is the electron density the last update started from; the convergence test has just
      // shown that it agrees with the updated one to within nrtol.
      n_e_out = it.n_e;
      return;
    }
    if (!try_new_n0) break;
    // Unconditional, because leftovers of the failed phase would spoil the fresh start.
    kelda_ionR_set_guess(x_old, n_total, false);
  }
  double n_e = 0.0;
  kelda_ionR_get_n_via_zave(n_R, n_e, rho_gas * mass_neutral_cold1, std::span<const double>(n_g_tot.data(), nbins), T,
                            zeta, rates, f_bdust, ierr);
  n_e_out = n_e;
}

// Replaces the separate grain charges by one average charge Z, finds it by a scalar Newton
// iteration, and derives ions, electrons and the charged grains of each bin from it. It needs no
// starting guess, so the contents of n_R are discarded.
void kelda_ionR_get_n_via_zave(std::span<double> n_R, double& n_e, double n0, std::span<const double> n_grain,
                               double T, double zeta, const capture_rates& r, double& fbdust, int& ierr) {
  const int nbins = na;
  std::fill(n_R.begin(), n_R.end(), 0.0);
  double n_grain_tot = 0.0;
  for (int k = 1; k <= nbins; ++k) n_grain_tot += n_grain[static_cast<std::size_t>(k - 1)];
  // Added on entry, so it reports that the fall-back was used, whatever its outcome.
  if (warn_verbose) ierr += ierr_zave;
  if (!(n_grain_tot > 0.0)) {
    // no grains to carry a charge: ions and electrons recombine with each other alone
    gas_phase_equilibrium(n_R, n_e, n0, zeta, r);
    fbdust = 0.0;
    return;
  }
  if (zeta * n0 == 0.0) {
    // no ionisation: no ions, no free electrons and every grain neutral balance exactly,
    // while the charge iteration would stall at Z = 0 and report no convergence
    n_e = 0.0;
    fbdust = 0.0;
    return;
  }
  const double sqrt_t = std::sqrt(T);

  std::array<double, na_max> k_fac{}, kn_eg{}, dkn_eg{}, k_facz{}, exp_kfacz{};
  std::array<std::array<double, na_max>, 2> kn_ig{}, dkn_ig{};
  for (int k = 1; k <= nbins; ++k) {
    const auto b = static_cast<std::size_t>(k - 1);
    k_fac[b] = k_fac_coef(1, k) / T;
    for (int j = 1; j <= 2; ++j) {
      kn_ig[static_cast<std::size_t>(j - 1)][b] = k_ig_coef(j, k) * sqrt_t * n_grain[b];
      // The slope is stored as a positive size, although the ion rate falls as Z rises; the signs
      // in fatzdz account for this.
      dkn_ig[static_cast<std::size_t>(j - 1)][b] = kn_ig[static_cast<std::size_t>(j - 1)][b] * k_fac[b];
    }
    kn_eg[b] = k_eg_coef(k) * sqrt_t * n_grain[b];
    dkn_eg[b] = kn_eg[b] * k_fac[b];
  }

  // Starts just below zero rather than at it, because the convergence test divides by z.
  double z = -small;
  double z_new = z;
  int iter = 0;
  const double q = zeta * n0 / n_grain_tot;
  std::array<double, 2> kn_ig_zave{}, kn_ig_zave1{}, dkn_ig_zave{};
  double kn_eg_zave = 0.0, kn_eg_zave1 = 0.0, dkn_eg_zave = 0.0;
  for (;;) {
    for (int k = 0; k < nbins; ++k) {
      k_facz[static_cast<std::size_t>(k)] = k_fac[static_cast<std::size_t>(k)] * z;
      exp_kfacz[static_cast<std::size_t>(k)] = std::exp(k_facz[static_cast<std::size_t>(k)]);
    }
    kn_eg_zave = 0.0;
    dkn_eg_zave = 0.0;
    for (int j = 0; j < 2; ++j) {
      kn_ig_zave[static_cast<std::size_t>(j)] = 0.0;
      dkn_ig_zave[static_cast<std::size_t>(j)] = 0.0;
      for (int k = 0; k < nbins; ++k) {
        kn_ig_zave[static_cast<std::size_t>(j)] += kn_ig[static_cast<std::size_t>(j)][static_cast<std::size_t>(k)] *
                                                   (1.0 - k_facz[static_cast<std::size_t>(k)]);
        dkn_ig_zave[static_cast<std::size_t>(j)] += dkn_ig[static_cast<std::size_t>(j)][static_cast<std::size_t>(k)];
      }
    }
    for (int k = 0; k < nbins; ++k) {
      kn_eg_zave += kn_eg[static_cast<std::size_t>(k)] * exp_kfacz[static_cast<std::size_t>(k)];
      dkn_eg_zave -= dkn_eg[static_cast<std::size_t>(k)] * exp_kfacz[static_cast<std::size_t>(k)];
    }
    for (int j = 0; j < 2; ++j) {
      // The linear ion factor can reach zero or below for some Z; the reciprocal is then dropped
      // instead of becoming infinite or negative.
      kn_ig_zave1[static_cast<std::size_t>(j)] =
          kn_ig_zave[static_cast<std::size_t>(j)] > 0.0 ? 1.0 / kn_ig_zave[static_cast<std::size_t>(j)] : 0.0;
    }
    kn_eg_zave1 = kn_eg_zave > 0.0 ? 1.0 / kn_eg_zave : 0.0;
    // Ions and electrons have densities zeta n0 over their capture rates, so neutrality gives Z =
    // q (1/Ke - 1/Ki1 - 1/Ki2). With q = 1, Ke = 4 and both Ki = 2, the right side is 0.25 - 1 =
    // -0.75.
    const double fatz = z - q * (kn_eg_zave1 - kn_ig_zave1[0] - kn_ig_zave1[1]);
    const double fatzdz = 1.0 - q * (dkn_eg_zave * kn_eg_zave1 * kn_eg_zave1 -
                                     dkn_ig_zave[0] * kn_ig_zave1[0] * kn_ig_zave1[0] -
                                     dkn_ig_zave[1] * kn_ig_zave1[1] * kn_ig_zave1[1]);
    z_new = z - fatz / fatzdz;
    ++iter;
    // The break leaves z at the charge the summed rates were computed for, while z_new holds the
    // latest result; a positive charge ends the search at once and is reported below.
    if (iter == nrctrmax || std::abs(1.0 - z_new / z) < nrtol || z_new > 0.0) break;
    z = z_new;
  }

  // ion and electron densities from the rates of the last pass
  bool negative_n = false, negative_ng = false, positive_z = false;
  const double n_i1 = zeta * n0 / kn_ig_zave[0];
  const double n_i2 = zeta * n0 / kn_ig_zave[1];
  n_e = zeta * n0 / kn_eg_zave;
  n_R[0] = n_i1;
  n_R[1] = n_i2;
  if (n_i1 < 0.0 || n_i2 < 0.0) negative_n = true;

  z = z_new;
  // Sets how far below zero a grain density may fall and still count as round-off, relative to the
  // larger ion density.
  const double thr = coef4_epsilonr * std::max(n_i1, n_i2);
  for (int k = 1; k <= nbins; ++k) {
    const double ng = n_grain[static_cast<std::size_t>(k - 1)];
    const double dm = r.ig(-1, 1, k) * n_i1 + r.ig(-1, 2, k) * n_i2 + (2.0 * r.eg(0, k) + r.eg(-1, k)) * n_e;
    const double dp = (2.0 * r.ig(0, 1, k) + r.ig(1, 1, k)) * n_i1 + (2.0 * r.ig(0, 2, k) + r.ig(1, 2, k)) * n_i2 +
                      r.eg(1, k) * n_e;
    const double gm = dm > 0.0 ? r.eg(0, k) * (1.0 + z) * n_e * ng / dm : dm;
    const double gp = dp > 0.0 ? (r.ig(0, 1, k) * n_i1 + r.ig(0, 2, k) * n_i2) * (1.0 - z) * ng / dp : dp;
    // Every grain carries the same average charge, so each bin holds the share of the
    // ion-electron excess that its grains make of all grains: the bins together balance the
    // ions and electrons (with one bin its pair balances them by itself).
    const double excess = ng / n_grain_tot * (n_e - n_i1 - n_i2);
    // Averages two estimates of the positive grains, then takes the negative ones from the
    // required net charge, so their difference is exact. With gp = 1, gm = 5 and excess = -3, the
    // pair becomes 1.5 and 4.5.
    double gp_c = 0.5 * gp + 0.5 * (gm + excess);
    double gm_c = gp_c - excess;
    if (gm_c < 0.0 || gp_c < 0.0 || negative_ng) {
      // Beyond the threshold the values are kept as computed and reported through negative_n.
      if (std::abs(gm_c) > thr || std::abs(gp_c) > thr) {
        negative_ng = true;
        negative_n = true;
      } else {
        gm_c = small;  // only round-off
        gp_c = small;
        negative_ng = false;
      }
    }
    if (z_new > 0.0) positive_z = true;
    n_R[static_cast<std::size_t>(2 * k)] = gm_c;
    n_R[static_cast<std::size_t>(2 * k + 1)] = gp_c;
  }
  double charged = 0.0;
  for (int k = 1; k <= nbins; ++k) charged += n_R[static_cast<std::size_t>(2 * k)] + n_R[static_cast<std::size_t>(2 * k + 1)];
  // The divisor is above zero here, since the case without grains returned earlier.
  fbdust = charged / n_grain_tot;

  if (negative_n) ierr += ierr_nrle0;
  if (positive_z) ierr += ierr_zge0;
  // Reaching the limit counts as a failure even if that last pass met the tolerance. The codes are
  // summed, so one ierr can carry several of them.
  if (iter == nrctrmax) ierr += ierr_nrconv;
}

}  // namespace corvane::kelda
