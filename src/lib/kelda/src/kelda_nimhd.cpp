// Non-ideal MHD terms for an SPH force loop: timestep limits, heating, the pairwise
// induction term and the ion and Hall drift velocities.
#include <cmath>
#include <limits>

#include "kelda_nonideal.hpp"

namespace corvane::kelda {
namespace {

using vec3 = std::array<double, 3>;

vec3 cross(const vec3& a, const vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double dot(const vec3& a, const vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

}  // namespace

// Each limit is c_nimhd * h^2 / eta, so halving h cuts it to a quarter.
void nimhd_get_dt(double& dtohm, double& dthall, double& dtambi, double h, double eta_ohm, double eta_hall,
                  double eta_ambi) {
  constexpr double huge = std::numeric_limits<double>::max();
  constexpr double tiny = std::numeric_limits<double>::min();
  // A term that is switched off, or whose coefficient fails its test below, keeps the largest
  // double and so never sets a minimum taken over the three. A NaN coefficient fails the tests
  // too.
  dtohm = dthall = dtambi = huge;
  const double h2 = c_nimhd * h * h;
  if (use_ohm && eta_ohm > tiny) dtohm = h2 / eta_ohm;
  if (use_hall && std::abs(eta_hall) > tiny) dthall = std::abs(h2 / eta_hall);  // eta_hall takes either sign
  if (use_ambi && eta_ambi > tiny) dtambi = h2 / eta_ambi;
}

// The use_ flags are not consulted here, so a term that is off must come in with a zero
// coefficient.
void nimhd_get_dudt(double& dudtnonideal, double eta_ohm, double eta_ambi, double rho, const vec3& J, const vec3& B) {
  // Written as a negated comparison so that a NaN density also takes this exit.
  if (!(rho > 0.0)) {
    dudtnonideal = 0.0;  // no gas to heat
    return;
  }
  const double j2 = dot(J, J);
  const double b2 = dot(B, B);
  // Removing the part of J along B leaves the squared current across it. With J = (3,0,4) and B =
  // (0,0,2), j2 = 25, jb = 8 and b2 = 4, which gives 25 - 64/4 = 9. Without a field there is no
  // direction to remove and the whole j2 counts.
  const double jb = dot(J, B);
  // ambipolar heating comes from the current across the field only
  const double perp = b2 > 0.0 ? j2 - jb * jb / b2 : j2;
  dudtnonideal = (eta_ohm * j2 + eta_ambi * perp) / rho;
}

// With B1 = 1/|B| both results depend only on the field direction. For J = (1,0,0), B = (0,0,2)
// and B1 = 0.5, jcb is (0,-1,0) and jcbcb is (-1,0,0), which is minus the current across the
// field.
void nimhd_get_jcbcb(vec3& jcbcb, vec3& jcb, const vec3& jcurrent, double Bx, double By, double Bz, double B1) {
  const vec3 b{Bx, By, Bz};
  jcb = cross(jcurrent, b);
  for (double& v : jcb) v *= B1;
  // Uses jcb after its scaling, so jcbcb carries B1 twice in total.
  jcbcb = cross(jcb, b);
  for (double& v : jcbcb) v *= B1;
}

void nimhd_get_dcrossr(vec3& dcrossr, const vec3& a, double dxr1, double dyr1, double dzr1, double eta) {
  dcrossr = cross(a, {dxr1, dyr1, dzr1});
  for (double& v : dcrossr) v *= eta;
}

// Overwrites dBnonideal with the sum of the enabled terms. jcb and jcbcb are expected as
// nimhd_get_jcbcb returns them.
void nimhd_get_dbdt(vec3& dBnonideal, double eta_ohm, double eta_hall, double eta_ambi, const vec3& jcurrent,
                    const vec3& jcb, const vec3& jcbcb, double dxr1, double dyr1, double dzr1) {
  dBnonideal = {0.0, 0.0, 0.0};
  vec3 term{};
  // Added where the other two are subtracted, because jcbcb already points against the current.
  if (use_ambi) {
    nimhd_get_dcrossr(term, jcbcb, dxr1, dyr1, dzr1, eta_ambi);
    for (int i = 0; i < 3; ++i) dBnonideal[i] += term[i];
  }
  if (use_hall) {
    nimhd_get_dcrossr(term, jcb, dxr1, dyr1, dzr1, eta_hall);
    for (int i = 0; i < 3; ++i) dBnonideal[i] -= term[i];
  }
  if (use_ohm) {
    nimhd_get_dcrossr(term, jcurrent, dxr1, dyr1, dzr1, eta_ohm);
    for (int i = 0; i < 3; ++i) dBnonideal[i] -= term[i];
  }
}

void kelda_get_vdrift(double eta_ambi, double Bx, double By, double Bz, const vec3& jcurrent, vec3& vdrift) {
  const vec3 b{Bx, By, Bz};
  const double b2 = dot(b, b);
  if (!(b2 > 0.0)) {
    vdrift = {0.0, 0.0, 0.0};  // no field, no drift
    return;
  }
  vdrift = cross(jcurrent, b);
  // Dividing by the squared field makes the drift eta_ambi * (J x B) / B^2.
  for (double& v : vdrift) v *= eta_ambi / b2;
}

void kelda_get_vion(double eta_ambi, double vx, double vy, double vz, double Bx, double By, double Bz,
                    const vec3& jcurrent, vec3& vion, int& ierr, vec3* vdrift_out) {
  vec3 vdrift{};
  kelda_get_vdrift(eta_ambi, Bx, By, Bz, jcurrent, vdrift);
  const vec3 v{vx, vy, vz};
  for (int i = 0; i < 3; ++i) vion[i] = v[i] + vdrift[i];
  if (vdrift_out != nullptr) *vdrift_out = vdrift;
  // vion and the optional drift are already set here; only the warning codes depend on
  // warn_verbose.
  if (!warn_verbose) return;
  // Squared speeds are compared, so the ratio limits apply to squares and no root is needed.
  const double v2 = dot(v, v);
  const double vion2 = dot(vion, vion);
  // a code already held by the caller's sum is not added twice
  if ((v2 < warn_ratio_m12 * vion2 || v2 > warn_ratio_p12 * vion2) && !code_present(ierr, ierr_drift)) {
    ierr += ierr_drift;
  }
  if ((vion2 < vrms2_min || vion2 > vrms2_max) && !code_present(ierr, ierr_vrms)) ierr += ierr_vrms;
}

// The drift runs against the current for a positive eta_hall and along it for a negative one.
void kelda_get_halldrift(double eta_hall, double Bx, double By, double Bz, const vec3& jcurrent, vec3& vdrift) {
  const double b = std::sqrt(Bx * Bx + By * By + Bz * Bz);
  if (!(b > 0.0)) {
    vdrift = {0.0, 0.0, 0.0};
    return;
  }
  for (int i = 0; i < 3; ++i) vdrift[i] = -eta_hall * jcurrent[i] / b;
}

}  // namespace corvane::kelda
