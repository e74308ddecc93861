#pragma once
// Binaries of sink particles from Keplerian orbital elements (G = 1, angles in degrees),
// hierarchical multiples built one binary at a time with their record in the file HIERARCHY,
// and small orbit formulas.
#include <array>
#include <optional>
#include <string_view>

#include "main/fort/arrays.hpp"
#include "main/physcon.hpp"

namespace corvane::setbinary {

inline constexpr int ierr_m1 = 1;          // primary mass not positive
inline constexpr int ierr_m2 = 2;          // secondary mass not positive
inline constexpr int ierr_ecc = 3;         // eccentricity outside [0, 1)
inline constexpr int ierr_semi = 4;        // semi-major axis not positive
inline constexpr int ierr_hier1 = 5;       // HIERARCHY file unreadable, too long or inconsistent
inline constexpr int ierr_hier2 = 6;       // no HIERARCHY file for a substitution
inline constexpr int ierr_subststar = 7;   // star already substituted
inline constexpr int ierr_omegasubst = 8;  // substituted star has a non-zero node angle
inline constexpr int ierr_missstar = 9;    // star not present in HIERARCHY
inline constexpr int ierr_room = 10;       // no room for two more sinks in the sink arrays

inline constexpr double pi = physcon::pi_double;

// The record of a hierarchical system, in the working directory.
inline constexpr std::string_view hierarchy_file = "HIERARCHY";
// Unit on which HIERARCHY is read and written.
inline constexpr int ihierarchy = 72;
// Lines of HIERARCHY that the table of stars holds.
inline constexpr int maxhierlines = 24;

// Angles (degrees) handed to set_binary by set_multiple; kept from one call to the next.
inline double rel_posang_ascnode = 0.0;
inline double rel_arg_peri = 0.0;
inline double rel_incl = 0.0;

struct binary_opts {
  double* omega_corotate = nullptr;      // receives the mean angular speed; corotating velocities
  std::optional<double> posang_ascnode{};  // position angle of the ascending node
  std::optional<double> arg_peri{};        // argument of pericentre
  std::optional<double> incl{};            // inclination
  std::optional<double> f{};               // true anomaly (default: apocentre)
  std::optional<bool> verbose{};
};

// Appends a primary (mass m1) and a secondary (m2) at sink columns nptmass+1 and nptmass+2,
// orbiting their common centre of mass at the origin at rest, and raises nptmass by 2.
// ierr: 0, or the code of a rejected element or of missing room; on error nothing is changed.
void set_binary(double m1, double m2, double semimajoraxis, double eccentricity,
                double accretion_radius1, double accretion_radius2,
                fort::cols<double, 17>& xyzmh_ptmass, fort::cols<double, 3>& vxyz_ptmass,
                int& nptmass, int& ierr, const binary_opts& opts = {});

struct multiple_opts {
  double* omega_corotate = nullptr;  // accepted, not used
  std::optional<double> posang_ascnode{};
  std::optional<double> arg_peri{};
  std::optional<double> incl{};
  std::optional<double> f{};
  std::optional<bool> verbose{};       // accepted, not used
  // Label of the star to replace by a binary: negative for angles referred to the sky,
  // positive for angles referred to the orbital plane of the replaced star.
  std::optional<int> subst{};
};

// Without subst: places the outermost binary and starts a new HIERARCHY. With subst: replaces
// star |subst| of HIERARCHY by a binary of the same total mass (masses in the ratio m2/m1) and
// appends its two stars to the record.
void set_multiple(double m1, double m2, double semimajoraxis, double eccentricity,
                  double accretion_radius1, double accretion_radius2,
                  fort::cols<double, 17>& xyzmh_ptmass, fort::cols<double, 3>& vxyz_ptmass,
                  int& nptmass, int& ierr, const multiple_opts& opts = {});

// Eggleton's Roche-lobe radius of the star of mass m2 in a binary of separation sep.
double rochelobe_estimate(double m1, double m2, double sep);
// Semi-major axis of a binary of the given masses and period.
double get_a_from_period(double m1, double m2, double period);
// Distance of the inner Lagrange point from the star whose mass over the other's is qinv, in
// units of the separation.
double l1_point(double qinv);

std::array<double, 3> get_eccentricity_vector(double m1, double m2,
                                              const std::array<double, 3>& x1,
                                              const std::array<double, 3>& x2,
                                              const std::array<double, 3>& v1,
                                              const std::array<double, 3>& v2);
// Eccentricity vector of sinks i1 and i2; the zero vector when a column number is not positive.
std::array<double, 3> get_eccentricity_vector_sinks(const fort::cols<double, 17>& xyzmh_ptmass,
                                                    const fort::cols<double, 3>& vxyz_ptmass,
                                                    int i1, int i2);

// Mean of r x v over columns 1..n (rows 1-3 of both arrays); the zero vector when n < 1.
template <int NX, int NV>
std::array<double, 3> get_mean_angmom_vector(int n, const fort::cols<double, NX>& xyz,
                                             const fort::cols<double, NV>& vxyz) {
  static_assert(NX >= 3 && NV >= 3);
  std::array<double, 3> l{0.0, 0.0, 0.0};
  if (n < 1) return l;
  for (long i = 1; i <= n; ++i) {
    const double x = xyz(1, i), y = xyz(2, i), z = xyz(3, i);
    const double vx = vxyz(1, i), vy = vxyz(2, i), vz = vxyz(3, i);
    l[0] += y * vz - z * vy;
    l[1] += z * vx - x * vz;
    l[2] += x * vy - y * vx;
  }
  for (auto& c : l) c /= n;
  return l;
}

}  // namespace corvane::setbinary
