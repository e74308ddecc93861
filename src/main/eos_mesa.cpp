// Front end of the tabulated stellar equation of state: loading for a composition and the
// look-ups the equation-of-state dispatcher and the stellar set-ups use.
#include "main/eos_mesa.hpp"

#include <cmath>
#include <cstdlib>
#include <string>

#include "main/fort/fort.hpp"
#include "main/io.hpp"
#include "main/mesa_microphysics.hpp"

namespace corvane::eos_mesa {

namespace mm = mesa_microphysics;

namespace {

// Written only after a complete load and not reset by finish_eos_mesa, so the pair describes the
// tables in memory only while mesa_initialised is true.
double x_loaded = 0.0;
double z_loaded = 0.0;

// Each step runs only if the one before it returned 0, so the first non-zero status is the one
// returned.
int load(double x, double z) {
  const char* env = std::getenv("MESA_DATA_DIR");
  const std::string dir = env ? fort::trim(env) : std::string();
  if (dir.size() > mm::mesa_text_len) {
    io::error("eos_mesa", "MESA_DATA_DIR is longer than 200 characters: " + dir);
    return ierr_data_dir;
  }
  mm::mesa_opacs_dir = dir;
  mm::mesa_eos_prefix = "output_DE_";
  mm::mesa_opacs_suffix.clear();
  int ierr = 0;
  mm::get_eos_constants_mesa(ierr);
  if (ierr == 0) mm::read_eos_mesa(x, z, ierr);
  if (ierr == 0) ierr = mm::get_opacity_constants_mesa();
  if (ierr == 0) ierr = mm::read_opacity_mesa(x, z);
  return ierr;
}

}  // namespace

void init_eos_mesa(double x, double z, int& ierr) {
  ierr = 0;
  // NaN makes the three comparisons false, hence the separate tests.
  if (x + z > 1.0 || x < 0.0 || z < 0.0 || std::isnan(x) || std::isnan(z)) {
    ierr = ierr_composition;
    return;
  }
  if (mesa_initialised) {
    // The match is exact: a fraction that differs in its last bit reloads the tables.
    if (x == x_loaded && z == z_loaded) return;
    finish_eos_mesa();
  }
  ierr = load(x, z);
  // The failure may come after some tables were read, so they are released; mesa_initialised is
  // already false here.
  if (ierr != 0) {
    mm::deallocate_arrays_mesa();
    return;
  }
  x_loaded = x;
  z_loaded = z;
  mesa_initialised = true;
}

void finish_eos_mesa() {
  mm::deallocate_arrays_mesa();
  mesa_initialised = false;
}

double loaded_x() { return x_loaded; }

void get_eos_pressure_temp_gamma1_mesa(double den, double eint, double& pres, double& temp, double& gam1,
                                       int& ierr) {
  mm::getvalue_mesa(den, eint, 2, pres, &ierr);
  mm::getvalue_mesa(den, eint, 4, temp);
  mm::getvalue_mesa(den, eint, 11, gam1);
}

void get_eos_pressure_temp_mesa(double den, double eint, double& pres, double& temp) {
  mm::getvalue_mesa(den, eint, 2, pres);
  mm::getvalue_mesa(den, eint, 4, temp);
}

void get_eos_various_mesa(double den, double eint, double& pres, double& proint, double& peint, double& temp,
                          double& troint, double& teint, double& entrop, double& abad, double& gamma1,
                          double& gam) {
  // The integer argument selects the table variable: 2 is pressure, 4 temperature, 11 gamma1.
  mm::getvalue_mesa(den, eint, 2, pres);
  mm::getvalue_mesa(den, eint, 5, proint);
  mm::getvalue_mesa(den, eint, 6, peint);
  mm::getvalue_mesa(den, eint, 4, temp);
  mm::getvalue_mesa(den, eint, 7, troint);
  mm::getvalue_mesa(den, eint, 8, teint);
  mm::getvalue_mesa(den, eint, 9, entrop);
  mm::getvalue_mesa(den, eint, 10, abad);
  mm::getvalue_mesa(den, eint, 11, gamma1);
  mm::getvalue_mesa(den, eint, 12, gam);
}

// Brackets pres between two energies, then halves the interval. With ierr_no_bracket, eint and
// temp are left unchanged.
int get_eos_et_from_rhop_mesa(double rho, double pres, double& eint, double& temp, double guesseint) {
  auto pressure = [rho](double e) {
    double p = 0.0;
    mm::getvalue_mesa(rho, e, 2, p);
    return p;
  };
  double elo = 0.0, ehi = 0.0;
  if (guesseint > 0.0) {
    elo = 0.995 * guesseint;
    ehi = 1.005 * guesseint;
  } else {
    // Energy of a monatomic ideal gas: pres = 2 and rho = 1 give g = 3 and a first bracket of 0.3
    // to 30.
    const double g = 1.5 * pres / rho;
    elo = 0.1 * g;
    ehi = 10.0 * g;
  }
  double plo = pressure(elo);
  double phi = pressure(ehi);
  // widen until the two pressures bracket pres; a pressure or density that is not a
  // positive number never brackets
  int nwiden = 0;
  // The negated test keeps a NaN pressure in the loop until max_widen stops it, instead of letting
  // it reach the bisection.
  while (!((pres - plo) * (pres - phi) <= 0.0)) {
    if (++nwiden > max_widen) return ierr_no_bracket;
    elo *= 0.99;
    ehi *= 1.01;
    plo = pressure(elo);
    phi = pressure(ehi);
  }
  // a bracket end that gives the pressure itself is the root: bisecting would never move
  // the other end towards it
  if (pres - plo == 0.0 || pres - phi == 0.0) {
    eint = pres - plo == 0.0 ? elo : ehi;
    mm::getvalue_mesa(rho, eint, 4, temp);
    return 0;
  }
  int status = ierr_no_convergence;
  for (int it = 0; it < max_bisect; ++it) {
    const double emid = 0.5 * (elo + ehi);
    const double pmid = pressure(emid);
    eint = emid;
    // Signs decide the half, so pressure may rise or fall with energy. With plo = 1, phi = 9, pres
    // = 6 and pmid = 5 the product is -3, and elo moves up to emid.
    if ((pres - phi) * (pres - pmid) < 0.0) {
      elo = emid;
      plo = pmid;
    } else if ((pres - plo) * (pres - pmid) < 0.0) {
      ehi = emid;
      phi = pmid;
    } else if (pres - pmid == 0.0) {
      status = 0;
      break;
    }
    // A few rounding units wide; the unguided bracket gets there in about 50 halvings if it was
    // not widened.
    if (std::abs(elo - ehi) / std::abs(ehi) <= 1.0e-15) {
      status = 0;
      break;
    }
  }
  // Also reached without convergence, so temp belongs to the last midpoint in eint.
  mm::getvalue_mesa(rho, eint, 4, temp);
  return status;
}

// Takes temperature, not specific energy, unlike the look-ups above.
void get_eos_kappa_mesa(double den, double temp, double& kappa, double& kappat, double& kappar) {
  mm::get_kappa_mesa(den, temp, kappa, kappat, kappar);
}

}  // namespace corvane::eos_mesa
