#pragma once
// Build capacities, physics switches and the run-time bounds of the per-particle arrays.
// The capacities are fixed when the system is built; the bounds are set from the number of
// particles when memory is allocated (update_max_sizes) and are 0 before that.
#include <string>
#include <string_view>

// The particle and sink capacities are build settings (CMake cache entries of these names).
#if !defined(CORVANE_MAXP) || !defined(CORVANE_MAXPTMASS)
#error "CORVANE_MAXP and CORVANE_MAXPTMASS come from the build (CMake cache settings)"
#endif

namespace corvane::dim {

// ---- capacities ----
inline constexpr int maxp_hard = CORVANE_MAXP;       // most particles the system accepts
inline constexpr int maxptmass = CORVANE_MAXPTMASS;  // sink particles
// The settings that fix them, named in the messages that ask for more.
inline constexpr std::string_view maxp_setting = "CORVANE_MAXP";
inline constexpr std::string_view maxptmass_setting = "CORVANE_MAXPTMASS";
// The build hint of a capacity message: "rebuild with cmake -DCORVANE_MAXP=<at least>", or
// "<larger number>" when the count needed is not known (at_least 0).
inline std::string rebuild_hint(std::string_view setting, long at_least) {
  return "rebuild with cmake -D" + std::string(setting) + "=" +
         (at_least > 0 ? std::to_string(at_least) : std::string("<larger number>"));
}
inline constexpr int nsinkproperties = 17; // rows of the sink array
inline constexpr int maxtypes = 8;         // particle types
inline constexpr int maxvxyzu = 3;         // rows of the velocity array (no thermal energy)
inline constexpr int ndim = 3;
inline constexpr int maxdustsmall = 1;
inline constexpr int maxdustlarge = 1;
inline constexpr int maxdusttypes = maxdustsmall + maxdustlarge;
inline constexpr int minpart = 10;         // most particles in one tree leaf
inline constexpr int maxprocs = 32;
inline constexpr int stacksize = 200000;   // cell stacks of the density and force loops
inline constexpr int maxneigh = 1200000;   // capacity of a neighbour list
inline constexpr int nalpha = 1;
inline constexpr int ndivcurlv = 1;
inline constexpr int ndivcurlb = 4;
inline constexpr int maxbevol = 4;
inline constexpr int ngradh = 1;
inline constexpr int nabundances = 5;
inline constexpr int maxrhosum = 42;
inline constexpr int maxxpartvecidens = 15;
inline constexpr int fsumvars = 20;
inline constexpr int fsumarrs = 5;
inline constexpr int maxfsum = 26;
inline constexpr int maxxpartvecvars = 57;
inline constexpr int maxxpartvecgr = 33;
inline constexpr int maxxpartvecarrs = 2;
inline constexpr int maxxpartveciforce = 99;
inline constexpr int radensumden = 3;
inline constexpr int radenxpartvetden = 1;
inline constexpr int radensumforce = 1;
inline constexpr int radenxpartvecforce = 7;

// ---- physics switches of this build (all off) ----
inline constexpr bool mhd = false;
inline constexpr bool mhd_nonideal = false;
inline constexpr bool gravity = false;
inline constexpr bool gr = false;
inline constexpr bool periodic = false;
inline constexpr bool use_dust = false;
inline constexpr bool use_dustgrowth = false;
inline constexpr bool h2chemistry = false;
inline constexpr bool use_krome = false;
inline constexpr bool do_radiation = false;
inline constexpr bool sink_radiation = false;
inline constexpr bool store_temperature = false;
inline constexpr bool store_dust_temperature = false;
inline constexpr bool store_gamma = false;
inline constexpr bool lightcurve = false;
inline constexpr bool gws = false;
inline constexpr bool particles_are_injected = false;
inline constexpr bool use_cmacionize = false;

// ---- version ----
inline constexpr int corvane_version_major = 2021;
inline constexpr int corvane_version_minor = 0;
inline constexpr int corvane_version_micro = 0;
inline constexpr std::string_view corvane_version_string = "2021.0.0";

// ---- run-time bounds (0 until memory is allocated) ----
inline int maxp = 0;       // per-particle arrays
inline int maxan = 0;      // derivative, predictor and timestep-bin arrays
inline int maxphase = 0;   // particle types
inline int maxgradh = 0;   // grad-h term
inline int maxdvdx = 0;    // velocity gradient
inline int ncellsmax = 0;  // tree cells (arrays hold ncellsmax + 1 entries)
inline int maxalpha = 0;   // viscosity switch (not stored in this build)
inline int maxmhdan = 0;
inline int maxdustan = 0;
inline int maxgran = 0;
// bounds of switched-off features: never set, always 0
inline int maxmhd = 0;
inline int maxmhdni = 0;
inline int maxne = 0;
inline int maxp_dustfrac = 0;
inline int maxp_growth = 0;
inline int maxgr = 0;
inline int maxgrav = 0;
inline int maxlum = 0;
inline int maxp_h2 = 0;
inline int maxp_krome = 0;
inline int maxprad = 0;
inline int maxtdust = 0;
inline int maxsp = 0;
inline int maxtemp = 0;
inline int maxsts = 1;  // super-timestepping arrays, never changed
inline bool windcooling = false;

// Sets the run-time bounds for n particles (n = 0 sets them all to 0).
void update_max_sizes(int n);

}  // namespace corvane::dim
