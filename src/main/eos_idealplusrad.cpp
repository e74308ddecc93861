// Ideal gas plus radiation: pressure, energy and sound speed, and the two Newton iterations
// that give the temperature from the energy or from the pressure.
#include "main/eos_idealplusrad.hpp"

#include <cmath>

#include "main/physcon.hpp"

namespace corvane::eos_idealplusrad {

namespace {

constexpr double kb_on_mh = physcon::kb_on_mh;
constexpr double radconst = physcon::radconst;
constexpr double kb_on_mh_15 = 123817008.26794305;      // 1.5 k
constexpr double radconst_3 = 2.5215333333333333e-15;   // a/3
constexpr double radconst_43 = 1.0086133333333333e-14;  // 4a/3
constexpr double radconst_4 = 3.02584e-14;              // 4a

bool positive(double x) { return std::isfinite(x) && x > 0.0; }

// Newton iteration T <- T - f(T)/f'(T) until the step is below tolerance * T.
template <class F>
int newton(F&& step, double& tempi) {
  double T = tempi;
  for (int it = 0; it < maxits; ++it) {
    const double dT = step(T);
    T -= dT;
    if (!std::isfinite(T)) break;
    if (std::abs(dT) <= tolerance * T) {
      tempi = T;
      return ierr_ok;
    }
  }
  tempi = T;
  return ierr_no_convergence;
}

}  // namespace

void get_idealplusrad_pres(double rhoi, double tempi, double mu, double& presi) {
  presi = kb_on_mh * rhoi * tempi / mu + radconst_3 * std::pow(tempi, 4);
}

void get_idealplusrad_enfromtemp(double densi, double tempi, double mu, double& eni) {
  eni = radconst * std::pow(tempi, 4) / densi + kb_on_mh_15 * tempi / mu;
}

void get_idealplusrad_spsoundi(double rhoi, double presi, double eni, double& spsoundi) {
  const double gamma_eff = 1.0 + presi / (eni * rhoi);
  spsoundi = std::sqrt(gamma_eff * presi / rhoi);
}

int get_idealplusrad_temp(double rhoi, double eni, double mu, double& tempi) {
  if (!positive(rhoi) || !positive(eni) || !positive(mu) || std::isnan(tempi)) return ierr_bad_input;
  if (tempi <= 0.0) tempi = eni * mu / kb_on_mh_15;
  return newton(
      [&](double T) {
        const double f = rhoi * eni - kb_on_mh_15 * rhoi * T / mu - radconst * std::pow(T, 4);
        const double df = -kb_on_mh_15 * rhoi / mu - radconst_4 * std::pow(T, 3);
        return f / df;
      },
      tempi);
}

int get_idealgasplusrad_tempfrompres(double presi, double rhoi, double mu, double& tempi) {
  // P - k rho T / mu - (a/3) T^4 is concave with one root on each side of T = 0: from
  // T = 0 the first step lands on the ideal-gas temperature, above the positive root, and
  // the iteration falls onto it; a negative start would run to the negative root
  if (!positive(presi) || !positive(rhoi) || !positive(mu) || !(std::isfinite(tempi) && tempi >= 0.0))
    return ierr_bad_input;
  return newton(
      [&](double T) {
        const double f = presi - kb_on_mh * rhoi * T / mu - radconst_3 * std::pow(T, 4);
        const double df = -kb_on_mh * rhoi / mu - radconst_43 * std::pow(T, 3);
        return f / df;
      },
      tempi);
}

}  // namespace corvane::eos_idealplusrad
