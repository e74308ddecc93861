// Physical viscosity: the shear coefficient of each choice and its time-step limit.
#include "main/viscosity.hpp"

#include <cmath>
#include <limits>

#include "main/dim.hpp"
#include "main/eos.hpp"
#include "main/fort/fort.hpp"
#include "main/io.hpp"
#include "main/part.hpp"
#include "main/timestep.hpp"

namespace corvane::viscosity {

void set_defaults_viscosity() {
  irealvisc = defaults.irealvisc;
  shearparam = defaults.shearparam;
  bulkvisc = defaults.bulkvisc;
}

double shearfunc(double xi, double yi, double zi, double spsoundi) {
  switch (irealvisc) {
    case 0:
      return 0.0;
    case 1:
      return shearparam;
    case 2:
      // The power 0.75 acts on the squared distance from the origin, so this is alpha cs^2 r^1.5,
      // and r^1.5 is 1/Omega of a Keplerian orbit with GM = 1 in code units. At r = 4 the factor
      // is 16^0.75 = 8.
      return shearparam * spsoundi * spsoundi * std::pow(xi * xi + yi * yi + zi * zi, 0.75);
    case 3: {
      // alpha_SS about the nearer star of a binary; a tie goes to sink 1
      auto dist = [&](int n) {
        const double dx = xi - part::xyzmh_ptmass(1, n);
        const double dy = yi - part::xyzmh_ptmass(2, n);
        const double dz = zi - part::xyzmh_ptmass(3, n);
        return std::sqrt(dx * dx + dy * dy + dz * dz);
      };
      const double r1 = dist(1);
      const double r2 = dist(2);
      const double rmin = r1 <= r2 ? r1 : r2;
      // Of the two sound speeds in the alpha law, one is the caller's and the other is sqrt(polyk)
      // r^-qfacdisc about the nearer star, folded into the exponent: qfacdisc = 0.25 leaves
      // rmin^1.25.
      return shearparam * spsoundi * std::sqrt(eos::polyk) * std::pow(rmin, 1.5 - eos::qfacdisc);
    }
    default:
      // bad input ends the run with status 1, the message in the log and on the error stream
      fort::write_list(io::iprint, "invalid choice for physical viscosity");
      if (io::iprint != io::istderr) fort::write_list(io::istderr, "invalid choice for physical viscosity");
      fort::stop_anywhere(1);
  }
}

double dt_viscosity(double xi, double yi, double zi, double hi, double spsoundi) {
  const double nu = shearfunc(xi, yi, zi, spsoundi);
  // This is the diffusion time h^2/nu times a numerical factor, so halving h quarters the step.
  // The test keeps zero and subnormal nu out of the division and returns bignumber for them
  // instead.
  if (nu > std::numeric_limits<double>::min()) return 0.4 * timestep::c_force * hi * hi / nu;
  return timestep::bignumber;
}

void viscinfo(int ivisc, int iprint) {
  const char* text = nullptr;
  switch (ivisc) {
    case 0:
      return;
    case 1:
      text = " Constant physical viscosity, nu = ";
      break;
    case 2:
      text = " Shakura-Sunyaev viscosity, alpha_SS = ";
      break;
    case 3:
      text = " Shakura-Sunyaev viscosity for binary systems, alpha_SS = ";
      break;
    default:
      // An unknown choice is only named in the report here, while shearfunc ends the run on it.
      text = " Unknown setting for physical viscosity, nu = ";
      break;
  }
  fort::write(iprint, "(a,es10.3)", text, shearparam);
  if (dim::maxdvdx == dim::maxp) {
    fort::write(iprint, "(a,/)", " (computed using two first derivatives)");
  } else {
    fort::write(iprint, "(a,/)", " (computed using direct second derivatives)");
  }
}

}  // namespace corvane::viscosity
