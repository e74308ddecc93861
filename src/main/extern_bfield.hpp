#pragma once
// Imposed magnetic field with a current, confined to a torus of major radius Rtorus about the
// z axis (a tokamak field): a poloidal field made by a toroidal current whose density falls off
// with distance from the torus ring, plus an optional toroidal field. On a gas particle it
// exerts the Lorentz acceleration (current x field)/density.
#include <span>
#include <string_view>

#include "main/option_keys.hpp"

namespace corvane::extern_bfield {

// The defaults, stated once: the variables below start at them and
// set_defaults_externb puts them back.
struct default_values {
  int itype_externb = 0;
  double rtorus = 1.0;
  double a_on_rtorus = 0.2;
  int nutorus = 2;
  double currj0 = 1.0;
  double bphi = 0.0;
};
inline constexpr default_values defaults{};

inline constinit int itype_externb = defaults.itype_externb;  // 0 no field, 1 Wesson torus, 2 Gaussian torus
inline constinit double rtorus = defaults.rtorus;             // major radius R0 of the torus
inline constinit double a_on_rtorus = defaults.a_on_rtorus;   // minor radius over major radius
inline constinit int nutorus = defaults.nutorus;              // exponent of the Wesson current profile
inline constinit double currj0 = defaults.currj0;             // current density on the torus ring
inline constinit double bphi = defaults.bphi;                 // toroidal field at the ring
inline constinit double atorus = 0.0;         // minor radius a = a_on_rtorus * rtorus
inline constinit double da2 = 0.0;            // 1/a^2

// Acceleration of the imposed field on a particle of density rhoi (the "fext" mode of the
// full form with zero velocity, field and current). hi is not used.
void get_externalb_force(double xi, double yi, double zi, double hi, double rhoi, double& fextx,
                         double& fexty, double& fextz);

// The full form. mode is "Bfield" (imposed field bext), "fext" (acceleration of the imposed
// current on the imposed field) or "all" (bext, the acceleration including the coupling to the
// particle's own field bint and current currjint, and the advection term v.grad(bext)).
void externbfield(double xi, double yi, double zi, double hi, double vxi, double vyi, double vzi,
                  double rhoi, double bintx, double binty, double bintz, double currjintx,
                  double currjinty, double currjintz, double& bextx, double& bexty,
                  double& bextz, double& fextx, double& fexty, double& fextz,
                  double& vdotgradbx, double& vdotgradby, double& vdotgradbz,
                  std::string_view mode);

// Cartesian components of a vector given along e_r, e_theta, e_phi of the torus coordinates,
// and the inverse.
void vec_rthetaphi_to_xyz(double vr, double vtheta, double vphi, double& vx, double& vy,
                          double& vz, double costheta, double sintheta, double cosphi,
                          double sinphi);
void vec_xyz_to_rthetaphi(double& vr, double& vtheta, double& vphi, double vx, double vy,
                          double vz, double costheta, double sintheta, double cosphi,
                          double sinphi);

// Start-of-run check: sets the minor radius; ierr = 1 when it is not positive.
void check_externb_settings(int& ierr);

// The keys of the block: the field type, the torus and its current, the toroidal field.
std::span<const infile_utils::option_key> option_keys_externb();
void read_options_externb(std::string_view name, std::string_view valstring, bool& imatch,
                          bool& igotall, int& ierr);
void write_options_externb(int iunit);
// Puts the options and the ring field back to their defaults.
void set_defaults_externb();
// Starts a new file read: clears the count of keys seen and the mark that Rtorus was read.
void reset_read_counts_externb();

}  // namespace corvane::extern_bfield
