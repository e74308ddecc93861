#pragma once
// Poynting-Robertson drag (external force 4, "prdrag"): the gravity of a central star reduced
// by its radiation pressure, and the drag the radiation exerts on moving gas. The strength of
// the radiation at a point is lumin_nsdisc::beta. Three multipliers scale the three terms.
// The force assumes G = 1 and c = 1 in code units; the formulas keep both explicit.
#include <span>
#include <string_view>

#include "main/option_keys.hpp"

namespace corvane::extern_prdrag {

// The defaults of the multipliers, stated once: the variables below start at them.
struct default_values {
  double k0 = 1.0;
  double k1 = 1.0;
  double k2 = 1.0;
};
inline constexpr default_values defaults{};

inline constinit double k0 = defaults.k0;  // radiation pressure against gravity
inline constinit double k1 = defaults.k1;  // drag along the radius from the radial velocity (redshift)
inline constinit double k2 = defaults.k2;  // drag along the velocity (transverse)

// Subtracts the gravity-with-radiation force G M (1 - k0 beta) x/r^3 from the outputs and sets
// phi = -G M (1 - k0 beta)/r; nothing changes at r^2 <= epsilon.
void get_prdrag_spatial_force(double xi, double yi, double zi, double mstar, double& fextxi,
                              double& fextyi, double& fextzi, double& phi);
// Sets fexti to the drag -(beta G M/(c r^2)) (k2 v + k1 (v.rhat) rhat); zero at the centre.
void get_prdrag_vdependent_force(std::span<const double, 3> xyzi, std::span<const double, 3> vel,
                                 double mstar, std::span<double, 3> fexti);
// Solves v = vhalf + dt/2 (f + f_drag(v)) for the end-of-step drag in closed form, returns it in
// fexti and adds it to (fxi, fyi, fzi). The half-step velocity is not changed.
void update_prdrag_leapfrog(double vhalfx, double vhalfy, double vhalfz, double& fxi, double& fyi,
                            double& fzi, std::span<double, 3> fexti, double dt, double xi,
                            double yi, double zi, double mstar);

// The block of force 4, followed by the neutron-star disc block. Its own keys are the three
// multipliers.
std::span<const infile_utils::option_key> option_keys_prdrag();
void read_options_prdrag(std::string_view name, std::string_view valstring, bool& imatch,
                         bool& igotall, int& ierr);
void write_options_prdrag(int iunit);
// Starts a new file read: clears the count of multipliers seen.
void reset_read_counts_prdrag();

}  // namespace corvane::extern_prdrag
