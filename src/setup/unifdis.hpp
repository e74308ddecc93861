#pragma once
// Uniform particle distributions in a box: simple cubic, close-packed (three-layer and
// two-layer repeat) and uniform random, cut to spherical shells, cylinders and ellipsoids,
// filtered by an ownership mask, and optionally stretched to a density profile.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "main/fort/arrays.hpp"
#include "setup/stretchmap.hpp"

namespace corvane::unifdis {

// Ownership test on the running count of candidate points that passed the cuts.
using mask_func = bool (*)(std::int64_t);

inline constexpr int default_seed = -43587;

struct unifdis_opts {
  std::optional<double> rmin{};
  std::optional<double> rmax{};
  std::optional<double> rcylmin{};
  std::optional<double> rcylmax{};
  std::optional<std::array<double, 3>> rellipsoid{};  // semi-axes along x, y, z
  std::optional<bool> in_ellipsoid{};                 // keep the inside (true) or outside
  std::int64_t* nptot = nullptr;                    // in/out running total of candidates
  std::optional<int> npy{};                           // rows of "closepacked" when > 0
  std::optional<int> npz{};                           // layers of "closepacked" when > 0
  stretchmap::density_func rhofunc = nullptr;
  std::optional<int> inputiseed{};
  std::optional<bool> verbose{};
  std::optional<bool> centre{};
  std::optional<int> dir{};   // coordinate index of the stretch
  std::optional<int> geom{};  // coordinate system of the stretch
  mask_func mask = nullptr;
  int* err = nullptr;       // receives a positive stretch-mapping error code
};

// Appends the lattice points of the box that pass the cuts and the mask after particle np of
// xyzh (capacity: xyzh.size2()), with h = hfact times the spacing; np comes back increased.
// An unknown lattice name, a spacing or smoothing factor that is not positive, or a box whose
// maximum is not above its minimum stop the program with status 1.
void set_unifdis(std::string_view lattice, int id, int master, double xmin, double xmax,
                 double ymin, double ymax, double zmin, double zmax, double delta, double hfact,
                 int& np, fort::cols<double, 4>& xyzh, bool periodic,
                 const unifdis_opts& opts = {});

bool mask_true(std::int64_t ip);
bool is_closepacked(std::string_view latticetype);
bool is_valid_lattice(std::string_view latticetype);
// Row and layer counts of a "closepacked" lattice that repeats across the box faces.
void get_ny_nz_closepacked(double delta, double ymin, double ymax, double zmin, double zmax,
                           int& ny, int& nz);
bool in_range(double x, double xmin, double xmax);

}  // namespace corvane::unifdis
