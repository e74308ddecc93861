#pragma once
// Coordinate systems: Cartesian, cylindrical, spherical, toroidal, rotated Cartesian, flared
// cylindrical and log-flared cylindrical, with the transforms of positions, of vector
// components, of box limits and of the coordinate ranges covered by a small sphere.
// Every transform goes through Cartesian coordinates: a non-Cartesian input always comes back
// in Cartesian coordinates, only a Cartesian input is converted to another system.
#include <array>
#include <optional>
#include <span>
#include <string_view>

#include "main/physcon.hpp"

namespace corvane::geometry {

inline constexpr int igeom_cartesian = 1;
inline constexpr int igeom_cylindrical = 2;
inline constexpr int igeom_spherical = 3;
inline constexpr int igeom_toroidal = 4;
inline constexpr int igeom_rotated = 5;
inline constexpr int igeom_flaredcyl = 6;
inline constexpr int igeom_logflared = 7;
inline constexpr int maxcoordsys = 7;

// pi to ten decimals: the angle limits of the two limit operations use it.
using physcon::pi;
// Radius of the ring about which toroidal coordinates are measured.
inline constexpr double rtorus = 1.0;
// Floor of the cylindrical radius in the flared systems.
inline constexpr double small_number = 1e-15;

inline constexpr int ierr_invalid_dimsin = 1;
inline constexpr int ierr_invalid_dimsout = 2;
inline constexpr int ierr_invalid_dims = 3;
inline constexpr int ierr_warning_assuming_cartesian = -1;

// The start values of the parameters below, stated once.
struct default_values {
  double xref = 1.0, beta = 1.5;
  double sina = 0.6666666666666666, cosa = 0.7453559924999299;
  double sinb = 0.8944271909999159, cosb = 0.4472135954999579;
};
inline constexpr default_values defaults{};

// Reference radius and flaring index of the flared systems: zdash = z (xref/R)^beta.
inline double xref = defaults.xref;
inline double beta = defaults.beta;
// Sines and cosines of the two angles of the rotated system.
inline double sina = defaults.sina;
inline double cosa = defaults.cosa;
inline double sinb = defaults.sinb;
inline double cosb = defaults.cosb;

// Name of system igeom (24 characters, blank padded); "" outside 1..7.
std::string_view labelcoordsys(int igeom);
// Label of coordinate ix of system igeom (6 characters, blank padded); "" outside the table.
std::string_view labelcoord(int ix, int igeom);

// Position xin(1:ndimin) in system itypein to xout(1:ndimout) in system itypeout. err, when
// given, receives 0, -1 (neither system Cartesian: the result is Cartesian) or a dimension
// error (xout untouched); a transform between equal systems copies and leaves err alone.
void coord_transform(std::span<const double> xin, int ndimin, int itypein, std::span<double> xout,
                     int ndimout, int itypeout, int* err = nullptr);

// Components vecin(1:ndimin) of a vector located at xin (coordinates of itypein) to vecout.
void vector_transform(std::span<const double> xin, std::span<const double> vecin, int ndimin,
                      int itypein, std::span<double> vecout, int ndimout, int itypeout,
                      int* err = nullptr);

// Replaces the box limits xmin(1:ndim), xmax(1:ndim) by limits in the other system.
void coord_transform_limits(std::span<double> xmin, std::span<double> xmax, int itypein,
                            int itypeout, int ndim);

// Position xin (Cartesian) in system itypein, and the range of each coordinate that the sphere
// of radius rad about xin covers.
void get_coord_limits(double rad, const std::array<double, 3>& xin, std::array<double, 3>& xout,
                      std::array<double, 3>& xmin, std::array<double, 3>& xmax, int itypein);

void set_flaring_index(double r_ref, double findex);

struct rotation_opts {
  std::optional<double> a{};
  std::optional<double> b{};
  std::optional<double> sin_a{};
  std::optional<double> sin_b{};
  std::optional<double> cos_a{};
  std::optional<double> cos_b{};
};
// Sets the two angles of the rotated system (radians, or their sines and cosines).
void set_rotation_angles(const rotation_opts& opts = {});

// Prints the message of an error code of the transforms on the log unit.
void print_error(int ierr);

bool coord_is_periodic(int ix, int igeom);
bool coord_is_length(int ix, int igeom);

}  // namespace corvane::geometry
