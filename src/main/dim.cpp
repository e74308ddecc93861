#include "main/dim.hpp"

namespace corvane::dim {

void update_max_sizes(int n) {
  maxp = n;
  maxan = n;
  maxphase = n;
  maxgradh = n;
  maxdvdx = n;
  ncellsmax = 2 * n;
  maxalpha = 0;  // the viscosity switch is not stored in this build
  maxmhdan = maxmhd;
  maxdustan = maxp_dustfrac;
  maxgran = maxgr;
}

}  // namespace corvane::dim
