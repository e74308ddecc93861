#include "setup/setflyby.hpp"

#include <array>
#include <cmath>

#include "main/fort/fort.hpp"
#include "main/io.hpp"
#include "main/vectorutils.hpp"

namespace corvane::setflyby {

namespace {
void say(std::string_view text) { fort::write(io::iprint, "(1x,a)", text); }
}  // namespace

void set_flyby(double m1, double m2, double minimum_approach, double initial_dist,
               double accretion_radius1, double accretion_radius2,
               fort::cols<double, 17>& xyzmh_ptmass, fort::cols<double, 3>& vxyz_ptmass,
               int& nptmass, int& ierr, const flyby_opts& opts) {
  const double posang_ascnode = opts.posang_ascnode.value_or(0.0);
  const double inclination = opts.inclination.value_or(0.0);
  const double mtot = m1 + m2;
  const double reducedmass = m1 * m2 / mtot;
  if (opts.verbose.value_or(true)) {
    fort::write(io::iprint, "(/,2x,a)", "---------- flyby parameters ----------- ");
    fort::write(io::iprint, "(8(2x,a,g12.3,/),2x,a,g12.3)", "primary mass            :", m1,
                "secondary mass          :", m2, "mass ratio              :", m2 / m1,
                "reduced mass            :", reducedmass, "dist of min. app.       :", minimum_approach,
                "pos. angle ascen. node  :", posang_ascnode, "inclination             :", inclination,
                "eccentricity            :", 1.0);
  }
  // Every check runs before the sink arrays or nptmass are touched; ierr is the last failure.
  ierr = 0;
  if (!(m1 > 0.0)) {
    say("ERROR: set_flyby: primary mass <= 0");
    ierr = ierr_m1;
  }
  if (!(m2 > 0.0)) {
    say("ERROR: set_flyby: secondary mass <= 0");
    ierr = ierr_m2;
  }
  if (!(minimum_approach > 0.0)) {
    say("ERROR: set_flyby: distance of min approach <= 0");
    ierr = ierr_peri;
  }
  // The parabola reaches no distance below its pericentre.
  if (!(initial_dist >= 1.0)) {
    say("ERROR: set_flyby: initial distance must be at least the distance of min approach");
    ierr = ierr_dist;
  }
  if (ierr == 0 && (nptmass < 0 || nptmass + 2 > xyzmh_ptmass.size2())) {
    say("ERROR: set_flyby: no room for two more sinks in the sink arrays");
    ierr = ierr_room;
  }
  if (ierr != 0) return;
  const int i1 = nptmass + 1;
  const int i2 = nptmass + 2;
  nptmass += 2;

  // Parabola of pericentre distance d with its pericentre on the +y axis.
  const double d = minimum_approach;
  const double n0 = initial_dist;
  const double x0 = -2.0 * d * std::sqrt(n0 - 1.0);
  const double y0 = d * (1.0 - (x0 / (2.0 * d)) * (x0 / (2.0 * d)));
  const double r0 = std::sqrt(x0 * x0 + y0 * y0);
  const double u = std::sqrt(mtot / (2.0 * d));
  std::array<double, 3> xp{x0, y0, 0.0};
  std::array<double, 3> vp{u * (1.0 + y0 / r0), -u * x0 / r0, 0.0};

  for (int j = 1; j <= 17; ++j) {
    xyzmh_ptmass(j, i1) = 0.0;
    xyzmh_ptmass(j, i2) = 0.0;
  }
  for (int j = 1; j <= 3; ++j) {
    vxyz_ptmass(j, i1) = 0.0;
    vxyz_ptmass(j, i2) = 0.0;
  }
  xyzmh_ptmass(4, i1) = m1;
  xyzmh_ptmass(5, i1) = accretion_radius1;
  xyzmh_ptmass(4, i2) = m2;
  xyzmh_ptmass(5, i2) = accretion_radius2;

  // Orientation: a turn by pi - inclination about the axis (sin O, -cos O, 0). The primary,
  // at rest at the origin, is unchanged by it.
  const double big_o = posang_ascnode * pi / 180.0;
  const double theta = pi - inclination * pi / 180.0;
  const std::array<double, 3> axis{std::sin(big_o), -std::cos(big_o), 0.0};
  vectorutils::rotatevec(xp, axis, theta);
  vectorutils::rotatevec(vp, axis, theta);
  for (int j = 1; j <= 3; ++j) {
    xyzmh_ptmass(j, i2) = xp[static_cast<std::size_t>(j - 1)];
    vxyz_ptmass(j, i2) = vp[static_cast<std::size_t>(j - 1)];
  }
}

double get_t_flyby(double m1, double m2, double dma, double n0) {
  const double p = 2.0 * dma;
  const double s = 2.0 * dma * std::sqrt(n0 - 1.0);
  const double c = dma * (1.0 - (s / (2.0 * dma)) * (s / (2.0 * dma)));
  // True anomaly at distance n0 dma: its cosine is c / (n0 dma), positive below n0 = 2.
  const double nu0 = c > 0.0 ? std::atan(std::abs(s / c)) : pi - std::atan(std::abs(s / c));
  const double h = 0.5 * nu0;
  const double d0 = std::tan(h);
  const double d1 = std::tan(-h);
  return ((d0 * d0 * d0 / 3.0 + d0) - d1 - d1 * d1 * d1 / 3.0) * std::sqrt(p * p * p / (m1 + m2)) / 2.0;
}

}  // namespace corvane::setflyby
