#pragma once
// Parameters of the disc set-up: central objects, up to four discs, a planet with a surface
// and an atmosphere, up to nine planets, the resolution, the units and the output timing.
// Every call of the set-up starts from the defaults below (set_default_central_objects and
// set_default_discs); the .setup file or the interactive questions then overwrite them, and
// the driver and the placement routines read them.
//
// Per-disc parameters are arrays over the four disc slots, indexed 1 to 4 in the order of
// disctype; per-planet parameters are arrays over the nine planet slots.
// Text parameters hold their text without trailing blanks.
#include <cstdint>
#include <string>
#include <string_view>

#include "main/fort/arrays.hpp"

namespace corvane::setup {

inline constexpr int maxdiscs = 4;
inline constexpr int maxplanets = 9;
// Dust species carried by the dust-disc companions of the disc parameters.
inline constexpr int maxdustspecies = 2;

// Kind of each disc slot: circumbinary (about the origin), circumprimary (about sink 1),
// circumsecondary (about sink 2), circumtriple (about the origin). Used as key suffix, in
// messages and in the names of the .discparams files.
inline constexpr fort::arr<std::string_view, maxdiscs> disctype{{"binary", "primary", "secondary", "triple"}};
// Labels of the planet slots, used as key suffix.
inline constexpr fort::arr<std::string_view, maxplanets> planets{{"1", "2", "3", "4", "5", "6", "7", "8", "9"}};

// ---------------------------------------------------------------------------------------
// Defaults, stated once: the scalar parameters below start at them, and
// set_default_central_objects and set_default_discs put every parameter back to them (the
// per-slot arrays start at zero and take theirs there).
// ---------------------------------------------------------------------------------------
struct default_values {
  // resolution, units and timing
  int np = 1000000;
  std::string_view dist_unit = "au";
  std::string_view mass_unit = "solarm";
  int norbits = 100;
  double deltat = 0.1;
  double tinitial = 0.0;
  // central objects
  int icentral = 1;
  int ipotential = 1;
  int nsinks = 1;
  int ibinary = 0;
  double m1 = 1.0;
  double m2 = 1.0;
  double accr1 = 1.0;
  double accr2 = 1.0;
  bool einst_prec = false;
  double bhspin = 1.0;
  double bhspinangle = 0.0;
  double binary_a = 10.0;
  double binary_e = 0.0;
  double binary_i = 0.0;
  double binary_o = 0.0;
  double binary_w = 270.0;
  double binary_f = 180.0;
  double flyby_a = 200.0;
  double flyby_d = 10.0;
  double flyby_o = 0.0;
  double flyby_i = 0.0;
  // planet with a surface and an atmosphere
  double rho_core_cgs = 5.0;
  double ratm_in = 1.0;
  double ratm_out = 3.0;
  int atm_type = 1;
  double natmfrac = 0.0;
  // discs: the number built, and the value of every slot (slot 1 alone is used at first)
  int ndiscs = 1;
  bool use_global_iso = false;
  double alphass = 0.005;
  int isetgas = 0;
  std::int8_t itapergas = 0;
  int itapersetgas = 0;
  std::int8_t ismoothgas = 1;
  std::int8_t iwarp = 0;
  double r_in = 1.0;
  double r_out = 150.0;
  double r_ref = 1.0;
  double r_c = 150.0;
  double r_warp = 0.0;
  double h_warp = 0.0;
  double pindex = 1.0;
  double qindex = 0.25;
  double h_r = 0.05;
  double posangl = 0.0;
  double incl = 0.0;
  double disc_m = 0.05;
  double annulus_m = 0.05;
  double r_inann = 1.0;
  double r_outann = 150.0;
  double sig_norm = 0.01;
  double sig_ref = 0.01;
  double q_min = 1.0;
  int np_dust = 200000;
  // planets: the count, and the value of every slot (planet i orbits at rplanet_spacing * i)
  int setplanets = 0;
  int nplanets = 0;
  bool questplanets = false;
  double mplanet = 1.0;
  double rplanet_spacing = 10.0;
  double inclplan = 0.0;
  double accrplanet = 0.25;
};
inline constexpr default_values defaults{};

// ---------------------------------------------------------------------------------------
// Resolution, units and timing
// ---------------------------------------------------------------------------------------

inline constinit int np = defaults.np;                 // gas particles of all discs together
inline std::string dist_unit{defaults.dist_unit};      // length unit, a name of the unit table (20 characters)
inline std::string mass_unit{defaults.mass_unit};      // mass unit (20 characters)
inline constinit int norbits = defaults.norbits;  // run length in orbits (negative: inner-binary orbits of a triple)
inline constinit double deltat = defaults.deltat;  // dump interval in orbits (negative: of the inner binary of a triple)
inline constinit double tinitial = defaults.tinitial;  // start time handed back to the main program

// ---------------------------------------------------------------------------------------
// Central objects
// ---------------------------------------------------------------------------------------
inline constinit int icentral = defaults.icentral;           // 0 external potential, 1 sink particles
inline constinit int ipotential = defaults.ipotential;       // 1 point mass, 2 binary potential, 3 spinning black hole
inline constinit int nsinks = defaults.nsinks;               // 1 single star, 2 binary or flyby, 3 hierarchical triple
inline constinit int ibinary = defaults.ibinary;             // 0 bound orbit, 1 unbound (flyby)
inline constinit double m1 = defaults.m1;                    // primary mass
inline constinit double m2 = defaults.m2;                    // secondary mass
inline constinit double accr1 = defaults.accr1;              // accretion radius of the primary
inline constinit double accr2 = defaults.accr2;              // accretion radius of the secondary
inline constinit bool einst_prec = defaults.einst_prec;      // Einstein precession in the black-hole potential
inline constinit double bhspin = defaults.bhspin;            // dimensionless black-hole spin
inline constinit double bhspinangle = defaults.bhspinangle;  // angle of the black-hole spin (degrees)
// Binary, or the wide binary of a triple: semi-major axis, eccentricity, inclination,
// position angle of the ascending node, argument of periapsis, true anomaly (degrees).
inline constinit double binary_a = defaults.binary_a;
inline constinit double binary_e = defaults.binary_e;
inline constinit double binary_i = defaults.binary_i;
inline constinit double binary_o = defaults.binary_o;
inline constinit double binary_w = defaults.binary_w;
inline constinit double binary_f = defaults.binary_f;
// The tight binary of a triple (not reset by the defaults).
inline constinit double binary2_a = 0.0;
inline constinit double binary2_e = 0.0;
inline constinit double binary2_i = 0.0;
inline constinit double binary2_o = 0.0;
inline constinit double binary2_w = 0.0;
inline constinit double binary2_f = 0.0;
inline constinit double q2 = 0.0;     // mass ratio of the tight binary
inline constinit int subst = 0;       // star of the wide binary replaced by the tight binary
inline constinit double m2a = 0.0;    // masses of the tight pair (interactive questions only)
inline constinit double m2b = 0.0;
inline constinit double accr2a = 0.0;  // accretion radii of the tight pair
inline constinit double accr2b = 0.0;
// Flyby: closest approach, initial distance in units of it, position angle of the ascending
// node and inclination (degrees).
inline constinit double flyby_a = defaults.flyby_a;
inline constinit double flyby_d = defaults.flyby_d;
inline constinit double flyby_o = defaults.flyby_o;
inline constinit double flyby_i = defaults.flyby_i;
inline constinit double mcentral = 0.0;  // total central mass used for orbital periods

// ---------------------------------------------------------------------------------------
// Planet with a surface and an atmosphere (binary potential only)
// ---------------------------------------------------------------------------------------
inline constinit double rho_core_cgs = defaults.rho_core_cgs;  // mean core density (g/cm^3)
inline constinit double ratm_in = defaults.ratm_in;  // inner atmosphere radius (planet radii, then code units)
inline constinit double ratm_out = defaults.ratm_out;          // outer atmosphere radius
inline constinit int atm_type = defaults.atm_type;             // density law: 1 r^-3, 2 r^(-1/(gamma-1))
inline constinit double natmfrac = defaults.natmfrac;          // fraction of np given to the atmosphere
inline constinit int npart_planet_atm = 0;   // atmosphere particles

// ---------------------------------------------------------------------------------------
// Discs, one element per slot
// ---------------------------------------------------------------------------------------
template <class T>
using discarr = fort::arr<T, maxdiscs>;

inline discarr<std::int8_t> iuse_disc{};     // build this slot's disc
inline constinit int ndiscs = defaults.ndiscs;  // discs built
inline constinit int onlydisc = 0;           // slot of the single disc, else 0
inline constinit bool use_global_iso = defaults.use_global_iso;  // several discs: globally isothermal
inline discarr<int> isetgas{};               // gas mass from: 0 disc mass, 1 annulus mass,
                                             // 2 normalisation, 3 sigma at R_ref, 4 minimum Q
inline discarr<std::int8_t> itapergas{};     // taper the outer disc
inline discarr<int> itapersetgas{};          // 0 exp[-(R/R_c)^(2-p)], 1 [1-exp(R-R_out)]
inline discarr<std::int8_t> ismoothgas{};    // smooth the inner edge with (1 - sqrt(R_in/R))
inline discarr<std::int8_t> iwarp{};         // warp the disc
inline discarr<double> r_in{};               // inner radius
inline discarr<double> r_out{};              // outer radius
inline discarr<double> r_ref{};              // reference radius of the power laws
inline discarr<double> r_c{};                // characteristic radius of the exponential taper
inline discarr<double> r_warp{};             // warp radius
inline discarr<double> h_warp{};             // warp half-width
inline discarr<double> pindex{};             // surface density ~ R^-p
inline discarr<double> qindex{};             // sound speed ~ R^-q
inline discarr<double> h_r{};                // H/R at R_ref
inline discarr<double> posangl{};            // position angle (degrees, radians once placed)
inline discarr<double> incl{};               // inclination (degrees, radians once placed)
inline discarr<double> disc_m{};             // total disc mass (isetgas 0)
inline discarr<double> annulus_m{};          // mass within the annulus (isetgas 1)
inline discarr<double> r_inann{};            // annulus radii
inline discarr<double> r_outann{};
inline discarr<double> sig_norm{};           // surface-density normalisation (isetgas 2)
inline discarr<double> sig_ref{};            // surface density at R_ref (isetgas 3)
inline discarr<double> q_min{};              // minimum Toomre Q (isetgas 4)
inline discarr<int> sigmaprofilegas{};       // surface-density profile code of each slot
inline discarr<double> star_m{};             // central mass of each disc
inline constinit double totmass_gas = 0.0;   // gas mass of all discs
inline constinit double alphass = defaults.alphass;  // requested Shakura-Sunyaev alpha (all discs)
inline std::string disclabel;                // slot kind used as key suffix while reading/writing
inline std::string filename;                 // .setup file being read or written (100 characters)

// Dust-disc companions of the disc parameters, (slot, species). This configuration has no
// dust: they keep their defaults and are not read, written or used.
template <class T>
using dustarr = fort::arr<fort::arr<T, maxdustspecies>, maxdiscs>;
inline dustarr<double> r_indust{};
inline dustarr<double> r_outdust{};
inline dustarr<double> pindex_dust{};
inline dustarr<double> qindex_dust{};
inline dustarr<double> h_rdust{};
inline dustarr<std::int8_t> itaperdust{};
inline dustarr<int> itapersetdust{};
inline dustarr<std::int8_t> ismoothdust{};
inline dustarr<double> r_cdust{};
inline constinit int np_dust = defaults.np_dust;

// ---------------------------------------------------------------------------------------
// Planets, one element per planet slot
// ---------------------------------------------------------------------------------------
template <class T>
using planetarr = fort::arr<T, maxplanets>;

inline constinit int setplanets = defaults.setplanets;       // 1 add planets
inline constinit int nplanets = defaults.nplanets;           // number of planets, at most maxplanets
inline constinit bool questplanets = defaults.questplanets;  // answer to the interactive planet question
inline planetarr<double> mplanet{};        // mass (Jupiter masses)
inline planetarr<double> rplanet{};        // orbital radius
inline planetarr<double> inclplan{};       // orbital inclination (degrees), key "inclplanet"
inline planetarr<double> accrplanet{};     // accretion radius (Hill radii)
inline constinit double period_planet_longest = 0.0;  // longest planet orbital period

// ---------------------------------------------------------------------------------------
// Default setters
// ---------------------------------------------------------------------------------------
// The defaults of the central objects, the planet surface and atmosphere, the resolution,
// units and timing, and the values the set-up gives other modules (the external-force
// choice 1, no planet surface, the grain-growth parameters).
void set_default_central_objects();
// The defaults of the discs, their dust companions and the planets.
void set_default_discs();
// Both, in the order of the set-up (central objects first). The driver, which also sets the
// dust set-up options, calls them with those in between.
void set_setup_defaults();

}  // namespace corvane::setup
