/*
 * Sizes a thin box in z to a set number of particle layers, makes it the program's boundary, and
 * fills it from those stored limits through set_unifdis.
 */
#include "setup/slab.hpp"

#include <string>

#include "main/boundary.hpp"
#include "main/domain.hpp"
#include "main/fort/fort.hpp"
#include "setup/unifdis.hpp"

namespace corvane::slab {

void set_slab(int id, int master, int nx, double xmini, double xmaxi, double ymini, double ymaxi,
              double& deltax, double hfact, int& np, fort::cols<double, 4>& xyzh,
              std::optional<std::string_view> lattice) {
  const std::string latticetype = fort::fixed(lattice.value_or("closepacked"), 20);
  // Half the thickness, since the box runs from -zmax to zmax: a cubic lattice with nx = 60 on
  // unit width gets zmax = 0.1 and twelve layers.
  double zmax = 0.0;
  if (unifdis::is_closepacked(latticetype)) {
    // twelve close-packed layers of a box of unit width
    zmax = 9.797958971132712 / nx;
  } else {
    deltax = (xmaxi - xmini) / nx;
    zmax = 6.0 * deltax;
  }
  boundary::set_boundary({.x_min = xmini, .x_max = xmaxi, .y_min = ymini, .y_max = ymaxi, .z_min = -zmax, .z_max = zmax});
  // dxbound and the limits below come from the boundary module, so set_boundary has to run first.
  deltax = boundary::dxbound / nx;
  unifdis::set_unifdis(latticetype, id, master, boundary::xmin, boundary::xmax, boundary::ymin, boundary::ymax,
                       boundary::zmin, boundary::zmax, deltax, hfact, np, xyzh, true, {.mask = domain::i_belong});
}

}  // namespace corvane::slab
