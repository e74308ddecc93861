#pragma once
// Dust choices of a set-up: method, dust-to-gas ratio, grain species with their sizes and
// material densities, bin fractions, flux limiter and the dust density profile.
#include <string_view>
#include <vector>

#include "main/fort/arrays.hpp"

#include "main/infile_utils.hpp"

namespace corvane::set_dust_options {

inline constexpr int nslots = 2;  // species slots (dim::maxdusttypes)

inline int dust_method = 2;  // 1 one fluid, 2 two fluid, 3 hybrid
inline double dust_to_gas = 0.01;
inline int ndusttypesinp = 1;
inline int ndustsmallinp = 0;
inline int ndustlargeinp = 1;
inline bool ilimitdustfluxinp = false;
inline int igrainsize = 0;
inline int igraindens = 0;
inline int igrainsizesmall = 0;
inline int igrainsizelarge = 0;
inline int igraindenssmall = 0;
inline int igraindenslarge = 0;
inline int isetdust = 0;
inline fort::arr<double, nslots> grainsizeinp{{1.0, 1.0}};
inline fort::arr<double, nslots> graindensinp{{3.0, 3.0}};
inline fort::arr<double, nslots> dustbinfrac{{1.0, 0.0}};
inline double smincgs = 1.0e-4;
inline double smaxcgs = 1.0;
inline double sindex = 3.5;
inline double sminsmallcgs = 0.0;
inline double smaxsmallcgs = 0.0;
inline double sindexsmall = 0.0;
inline double sminlargecgs = 0.0;
inline double smaxlargecgs = 0.0;
inline double sindexlarge = 0.0;
inline double kdrag = 1000.0;

void set_dust_default_options();
// Checks the chosen method against the particle set (Stokes numbers of one-fluid dust);
// may switch one fluid to two fluid and says so in ichange_method.
void check_dust_method(int& dust_method_io, bool& ichange_method);
void write_dust_setup_options(int iunit);
void read_dust_setup_options(infile_utils::inopts_db& db, int& nerr);
void set_dust_interactively();

}  // namespace corvane::set_dust_options
