#pragma once
// Spheres, spherical shells and ellipsoids of particles on top of the uniform lattices: a
// lattice cut to the shell, a search over the spacing that reaches a requested particle count
// (exactly, or else the smallest count above it), or random points in mirrored pairs.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "main/fort/arrays.hpp"
#include "setup/stretchmap.hpp"
#include "setup/unifdis.hpp"

namespace corvane::spherical {

inline constexpr int ierr_notinrange = 1;
inline constexpr int ierr_not_converged = 2;
inline constexpr int ierr_unknown = 3;
inline constexpr int ierr_notashape = 4;

// Trials of the count search.
inline constexpr int maxits = 100;
// Seed of the random mode.
inline constexpr int iseed_mc = -1978;

struct sphere_opts {
  stretchmap::density_func rhofunc = nullptr;
  std::optional<std::span<const double>> rhotab{};  // density table ...
  std::optional<std::span<const double>> rtab{};    // ... at these radii
  std::optional<std::array<double, 3>> xyz_origin{};
  std::int64_t* nptot = nullptr;
  std::optional<int> dir{};
  std::optional<bool> exactn{};
  std::optional<int> np_requested{};
  unifdis::mask_func mask = nullptr;
  int* ierr = nullptr;  // receives the code of the count search (0 when it is not used)
};

// Places particles in the shell rmin..rmax about the origin (shifted to xyz_origin at the end),
// appended after particle np; delta comes back as the spacing used by the count search.
void set_sphere(std::string_view lattice, int id, int master, double rmin, double rmax,
                double& delta, double hfact, int& np, fort::cols<double, 4>& xyzh,
                const sphere_opts& opts = {});

// Fills the ellipsoid of semi-axes r_ellipsoid with np_requested particles by the count search.
void set_ellipse(std::string_view lattice, int id, int master,
                 const std::array<double, 3>& r_ellipsoid, double& delta, double hfact,
                 fort::cols<double, 4>& xyzh, int& np, std::int64_t& nptot, int np_requested,
                 unifdis::mask_func mask = nullptr, int* ierr = nullptr);

struct shape_opts {
  std::optional<double> r_sphere{};
  std::optional<std::array<double, 3>> r_ellipsoid{};
  std::optional<bool> in_ellipsoid{};
};

// The count search over the lattice spacing for a sphere of radius r_sphere or an ellipsoid of
// volume v_sphere. ierr: 0, ierr_not_converged, ierr_notashape or ierr_notinrange (a request
// below 8, for which no lattice spacing exists).
void set_unifdis_spheren(std::string_view lattice, int id, int master, double xmin, double xmax,
                         double ymin, double ymax, double zmin, double zmax, double& psep,
                         double hfact, int& npart, int nps_requested,
                         fort::cols<double, 4>& xyzh, double v_sphere,
                         std::int64_t& npart_total, unifdis::mask_func mask, int& ierr,
                         const shape_opts& opts = {});

}  // namespace corvane::spherical
