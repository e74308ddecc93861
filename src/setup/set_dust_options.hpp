#pragma once
// Dust choices of a set-up: method, dust-to-gas ratio, grain species with their sizes and
// material densities, bin fractions, flux limiter and the dust density profile.
#include <string_view>
#include <vector>

#include "main/fort/arrays.hpp"

#include "main/infile_utils.hpp"

namespace corvane::set_dust_options {

inline constexpr int nslots = 2;  // species slots (dim::maxdusttypes)

// The defaults of the dust set-up, stated once: the options below start at them and
// set_dust_default_options puts them back.
struct default_values {
  int dust_method = 2;
  double dust_to_gas = 0.01;
  int ndusttypesinp = 1;
  int ndustsmallinp = 0;
  int ndustlargeinp = 1;
  bool ilimitdustfluxinp = false;
  int igrainsize = 0;
  int igraindens = 0;
  int igrainsizesmall = 0;
  int igrainsizelarge = 0;
  int igraindenssmall = 0;
  int igraindenslarge = 0;
  int isetdust = 0;
  fort::arr<double, nslots> grainsizeinp{{1.0, 1.0}};
  fort::arr<double, nslots> graindensinp{{3.0, 3.0}};
  fort::arr<double, nslots> dustbinfrac{{1.0, 0.0}};
  double smincgs = 1.0e-4;
  double smaxcgs = 1.0;
  double sindex = 3.5;
  double kdrag = 1000.0;
};
inline constexpr default_values defaults{};

inline int dust_method = defaults.dust_method;  // 1 one fluid, 2 two fluid, 3 hybrid
inline double dust_to_gas = defaults.dust_to_gas;
inline int ndusttypesinp = defaults.ndusttypesinp;
inline int ndustsmallinp = defaults.ndustsmallinp;
inline int ndustlargeinp = defaults.ndustlargeinp;
inline bool ilimitdustfluxinp = defaults.ilimitdustfluxinp;
inline int igrainsize = defaults.igrainsize;
inline int igraindens = defaults.igraindens;
inline int igrainsizesmall = defaults.igrainsizesmall;
inline int igrainsizelarge = defaults.igrainsizelarge;
inline int igraindenssmall = defaults.igraindenssmall;
inline int igraindenslarge = defaults.igraindenslarge;
inline int isetdust = defaults.isetdust;
inline fort::arr<double, nslots> grainsizeinp = defaults.grainsizeinp;
inline fort::arr<double, nslots> graindensinp = defaults.graindensinp;
inline fort::arr<double, nslots> dustbinfrac = defaults.dustbinfrac;
inline double smincgs = defaults.smincgs;
inline double smaxcgs = defaults.smaxcgs;
inline double sindex = defaults.sindex;
inline double sminsmallcgs = 0.0;
inline double smaxsmallcgs = 0.0;
inline double sindexsmall = 0.0;
inline double sminlargecgs = 0.0;
inline double smaxlargecgs = 0.0;
inline double sindexlarge = 0.0;
inline double kdrag = defaults.kdrag;

void set_dust_default_options();
// Checks the chosen method against the particle set (Stokes numbers of one-fluid dust);
// may switch one fluid to two fluid and says so in ichange_method.
void check_dust_method(int& dust_method_io, bool& ichange_method);
void write_dust_setup_options(int iunit);
void read_dust_setup_options(infile_utils::inopts_db& db, int& nerr);
void set_dust_interactively();

}  // namespace corvane::set_dust_options
