/*
 * Turns terminal answers into a magnetic field in stages: a strength bzero in code units, then
 * components from the chosen geometry, then a printed summary. Each way of giving the strength is
 * reduced to bzero first, so the geometry step works from that one number. Mean density and radius
 * are read from setup_params, so the particle set-up has to fill them beforehand. A density or
 * radius that is unusable is asked for in the branch that needs it and stored back in that shared
 * state.
 */
#include "setup/setbfield.hpp"

#include <array>
#include <cmath>
#include <string>
#include <string_view>

#include "main/fort/fort.hpp"
#include "main/io.hpp"
#include "main/setup_params.hpp"
#include "main/units.hpp"
#include "utils/prompting.hpp"

namespace corvane::setbfield {

namespace {
constexpr double tiny = fort::tiny8;  // smallest positive normal double
}

void set_bfield(int npart, const fort::arr<std::int32_t, part::maxtypes>& /*npartoftype*/, const fort::cols<double, 4>& xyzh,
                const fort::arr<double, part::maxtypes>& massoftype, const fort::cols<double, 3>& /*vxyzu*/, double polyk,
                fort::cols<double, 3>& Bxyz, double& Bextx, double& Bexty, double& Bextz) {
  const int iprint = io::iprint;
  fort::write(iprint, "(/,a,/)", " --- MAGNETIC FIELD SETUP --- ");
  fort::write(iprint, "(2(/,a))", " 1) uniform cartesian field ", " 2) uniform toroidal field  ");
  int igeom = 1;
  prompting::integer_prompt("Choose initial magnetic field geometry ", igeom, {.min = 1, .max = 2});

  // The type 1 mass is applied to all npart particles, so the total holds only for a set of equal
  // masses.
  const double totmass = npart * massoftype(1);
  // Isothermal pressure, P = polyk * rho.
  double przero = polyk * setup_params::rhozero;
  double area = pi * setup_params::rmax * setup_params::rmax;

  fort::write(iprint,
              "(/,' Do you want to enter: ',/,'         magnetic field strength in Gauss (m)',/,"
              "' or magnetic field strength in code units (c)',/,'            or Alfven speed in code units (a)',/,"
              "'                      or mean plasma beta (b)',/,'                or the mass-to-flux ratio (f)?')");
  std::string ians = "m";
  static constexpr std::array<std::string_view, 5> answers{"m", "c", "a", "b", "f"};
  prompting::string_prompt("Enter your selection ", ians, {.noblank = true, .list = std::span<const std::string_view>(answers)});

  // Stays zero, meaning no field, unless a branch below sets it.
  double bzero = 0.0;
  if (ians == "m") {
    fort::write_list(iprint, " Code units of mag flux density = ", units::unit_bfield);
    double gauss = 0.0;
    prompting::double_prompt("Enter mag field strength in Gauss ", gauss);
    bzero = gauss / units::unit_bfield;
  } else if (ians == "c") {
    fort::write_list(iprint, " Enter mag field strength in units of ", units::unit_bfield);
    const std::string unit = fort::trim(fort::adjustl(fort::format("(es10.3)", units::unit_bfield)));
    prompting::double_prompt("Enter mag field strength in units of " + unit + " G", bzero);
  } else if (ians == "a") {
    if (setup_params::rhozero <= 0.0) {
      fort::write_list(iprint, " ERROR: rhozero = ", setup_params::rhozero, " from particle setup");
      setup_params::rhozero = 1.0;
      prompting::double_prompt("Enter density in code units used to compute the Alfven speed", setup_params::rhozero,
                               {.min = 0.0});
    }
    double valfven = 0.0;
    prompting::double_prompt("Enter Alfven speed in code units ", valfven, {.min = 0.0});
    // In code units the Alfven speed is B / sqrt(rho), solved here for B: density 4 and speed 3
    // give B = 6.
    bzero = std::sqrt(setup_params::rhozero) * valfven;
  } else if (ians == "b") {
    if (przero <= 0.0) {
      fort::write_list(iprint, " ERROR: przero = ", przero, " from particle setup");
      przero = 1.0;
      prompting::double_prompt("Enter gas pressure in code units used to compute the plasma beta", przero,
                               {.min = 0.0});
    }
    fort::write_list(iprint, " mean gas pressure = ", przero);
    double beta = 0.0;
    prompting::double_prompt("Enter mean plasma beta assuming uniform rho, T (0=hydro)", beta, {.min = 0.0});
    // Beta is P / (B^2 / 2), solved for B: pressure 2 and beta 1 give B = 2. Zero stands for no
    // field and must not reach the division.
    bzero = std::abs(beta) < tiny ? 0.0 : std::sqrt(2.0 * przero / beta);
  } else if (ians == "f") {
    // A radius outside (0, 1000] counts as not set. The area was computed from the old radius, so
    // it has to be recomputed with the new one.
    if (setup_params::rmax <= 0.0 || setup_params::rmax > 1000.0) {
      setup_params::rmax = 0.0;
      prompting::double_prompt("enter rmax for mass-to-flux ratio calculation ", setup_params::rmax, {.min = 0.0});
      area = pi * setup_params::rmax * setup_params::rmax;
    }
    fort::write_list(iprint, " critical mass-to-flux ratio (code units) = ", rmasstoflux_crit);
    fort::write(iprint, "('  < 1 = subcritical,',/,'    1 = critical,',/,'  > 1 = supercritical, ',/,'    0=inf=hydro )')");
    double ratio = 0.0;
    prompting::double_prompt("Enter spherical mass-to-flux ratio ", ratio, {.min = 0.0});
    // Solves ratio = (M / (area * B)) / critical for B. With mass 1, radius 1 and ratio 1, B = 1 /
    // (3.1416 * 0.44575) = 0.714. An entered 0 means an infinite ratio, hence no field.
    bzero = std::abs(ratio) < tiny ? 0.0 : totmass / (ratio * area * rmasstoflux_crit);
  } else {
    fort::write_list(iprint, " error: unknown setting for B, setting B = 0");
  }

  double bxzero = 0.0, byzero = 0.0, bzzero = 0.0;
  if (igeom == 1) {
    fort::write(iprint, "(a)", " Enter Bx:By:Bz ratio");
    double fracx = 1.0, fracy = 0.0, fracz = 0.0;
    prompting::double_prompt(" Enter Bx fraction ", fracx, {.min = 0.0});
    prompting::double_prompt(" Enter By fraction ", fracy, {.min = 0.0});
    prompting::double_prompt(" Enter Bz fraction ", fracz, {.min = 0.0});
    // Dividing by the length of the ratio vector keeps the total strength at bzero: 3:4:0 has
    // length 5 and gives 0.6 and 0.8 of bzero.
    double fractot = std::sqrt(fracx * fracx + fracy * fracy + fracz * fracz);
    // With all fractions zero, a divisor of 1 gives zero components instead of NaN.
    if (fractot < tiny) fractot = 1.0;
    bxzero = fracx * bzero / fractot;
    byzero = fracy * bzero / fractot;
    bzzero = fracz * bzero / fractot;
    fort::write(iprint, "(' Bx_0 = ',es14.5,/,' By_0 = ',es14.5,/,' Bz_0 = ',es14.5)", bxzero, byzero, bzzero);
    for (int i = 1; i <= npart; ++i) {
      Bxyz(1, i) = bxzero;
      Bxyz(2, i) = byzero;
      Bxyz(3, i) = bzzero;
    }
  } else if (igeom == 2) {
    bool reverse_field_dir = false;
    prompting::logical_prompt("Set field in clockwise direction? (discs in Corvane rotate anti-clockwise)",
                              reverse_field_dir);
    // Positive bzero is clockwise in the formulas below: at theta = 0 the field points along -y.
    // The sign is flipped only when it disagrees with the answer, so a negative strength entered
    // earlier also ends up in the requested direction.
    if (reverse_field_dir != (bzero > 0.0)) bzero = -bzero;
    for (int i = 1; i <= npart; ++i) {
      // Only the angle in the x-y plane enters, so the strength is the same at every radius and
      // height.
      const double theta = std::atan2(xyzh(2, i), xyzh(1, i));
      Bxyz(1, i) = bzero * std::sin(theta);
      Bxyz(2, i) = -bzero * std::cos(theta);
      Bxyz(3, i) = 0.0;
    }
  } else {
    io::fatal("set_Bfield", "unknown field geometry");
  }

  if (setup_params::rhozero > 0.0 && przero > 0.0) {
    const double valfven = std::sqrt(bzero * bzero / setup_params::rhozero);
    // Without a field beta would be infinite; it is printed as 0, matching the meaning of 0 at the
    // beta prompt.
    const double beta = bzero * bzero > 0.0 ? przero / (0.5 * bzero * bzero) : 0.0;
    fort::write(iprint, "(' Alfven speed = ',es12.4,/,' Plasma beta  = ',es12.4)", valfven, beta);
  }
  if (area >= tiny) {
    const std::array<double, 3> b{bxzero, byzero, bzzero};
    const std::array<std::string_view, 3> label{"x", "y", "z"};
    for (std::size_t k = 0; k < 3; ++k) {
      // Skips components that would divide by zero; a toroidal field leaves all three at zero and
      // prints no ratio.
      if (b[k] <= tiny) continue;
      const double ratio = totmass / (area * b[k]);
      fort::write(iprint, "(' Mass to flux ratio (',a1,') = ',es12.4,' r/rcrit = ',f9.4)", label[k], ratio,
                  ratio / rmasstoflux_crit);
    }
  }
  fort::write(iprint, "(' Initial field strength (Bzero) = ',es12.4,' G',' (',es12.4,' in code units)')",
              bzero * units::unit_bfield, bzero);
  // Still zero for the toroidal geometry, which therefore gets no external field.
  Bextx = bxzero;
  Bexty = byzero;
  Bextz = bzzero;
  fort::write(iprint, "(' Setting external B field = ',3(es12.4,2x),//)", Bextx, Bexty, Bextz);
}

}  // namespace corvane::setbfield
