#pragma once
// Parameters of the disc set-up: central objects, up to four discs, a planet with a surface
// and an atmosphere, up to nine planets, the resolution, the units and the output timing.
// Every call of the set-up starts from the defaults below (set_setup_defaults); the .setup
// file or the interactive questions then overwrite them, and the driver and the placement
// routines read them.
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
// Resolution, units and timing
// ---------------------------------------------------------------------------------------
inline constinit int np = 1000000;      // gas particles of all discs together
inline std::string dist_unit = "au";    // length unit, a name of the unit table (20 characters)
inline std::string mass_unit = "solarm";  // mass unit (20 characters)
inline constinit int norbits = 100;     // run length in orbits (negative: inner-binary orbits of a triple)
inline constinit double deltat = 0.1;   // dump interval in orbits (negative: of the inner binary of a triple)
inline constinit double tinitial = 0.0;  // start time handed back to the main program

// ---------------------------------------------------------------------------------------
// Central objects
// ---------------------------------------------------------------------------------------
inline constinit int icentral = 1;    // 0 external potential, 1 sink particles
inline constinit int ipotential = 1;  // 1 point mass, 2 binary potential, 3 spinning black hole
inline constinit int nsinks = 1;      // 1 single star, 2 binary or flyby, 3 hierarchical triple
inline constinit int ibinary = 0;     // 0 bound orbit, 1 unbound (flyby)
inline constinit double m1 = 1.0;     // primary mass
inline constinit double m2 = 1.0;     // secondary mass
inline constinit double accr1 = 1.0;  // accretion radius of the primary
inline constinit double accr2 = 1.0;  // accretion radius of the secondary
inline constinit bool einst_prec = false;  // Einstein precession in the black-hole potential
inline constinit double bhspin = 1.0;       // dimensionless black-hole spin
inline constinit double bhspinangle = 0.0;  // angle of the black-hole spin (degrees)
// Binary, or the wide binary of a triple: semi-major axis, eccentricity, inclination,
// position angle of the ascending node, argument of periapsis, true anomaly (degrees).
inline constinit double binary_a = 10.0;
inline constinit double binary_e = 0.0;
inline constinit double binary_i = 0.0;
inline constinit double binary_o = 0.0;
inline constinit double binary_w = 270.0;
inline constinit double binary_f = 180.0;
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
inline constinit double flyby_a = 200.0;
inline constinit double flyby_d = 10.0;
inline constinit double flyby_o = 0.0;
inline constinit double flyby_i = 0.0;
inline constinit double mcentral = 0.0;  // total central mass used for orbital periods

// ---------------------------------------------------------------------------------------
// Planet with a surface and an atmosphere (binary potential only)
// ---------------------------------------------------------------------------------------
inline constinit double rho_core_cgs = 5.0;  // mean core density (g/cm^3)
inline constinit double ratm_in = 1.0;       // inner atmosphere radius (planet radii, then code units)
inline constinit double ratm_out = 3.0;      // outer atmosphere radius
inline constinit int atm_type = 1;           // density law: 1 r^-3, 2 r^(-1/(gamma-1))
inline constinit double natmfrac = 0.0;      // fraction of np given to the atmosphere
inline constinit int npart_planet_atm = 0;   // atmosphere particles

// ---------------------------------------------------------------------------------------
// Discs, one element per slot
// ---------------------------------------------------------------------------------------
template <class T>
using discarr = fort::arr<T, maxdiscs>;

inline discarr<std::int8_t> iuse_disc{};     // build this slot's disc
inline constinit int ndiscs = 1;             // discs built
inline constinit int onlydisc = 0;           // slot of the single disc, else 0
inline constinit bool use_global_iso = false;  // several discs: globally isothermal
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
inline constinit double alphass = 0.005;     // requested Shakura-Sunyaev alpha (all discs)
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
inline constinit int np_dust = 0;

// ---------------------------------------------------------------------------------------
// Planets, one element per planet slot
// ---------------------------------------------------------------------------------------
template <class T>
using planetarr = fort::arr<T, maxplanets>;

inline constinit int setplanets = 0;       // 1 add planets
inline constinit int nplanets = 0;         // number of planets, at most maxplanets
inline constinit bool questplanets = false;  // answer to the interactive planet question
inline planetarr<double> mplanet{};        // mass (Jupiter masses)
inline planetarr<double> rplanet{};        // orbital radius
inline planetarr<double> inclplan{};       // orbital inclination (degrees), key "inclplanet"
inline planetarr<double> accrplanet{};     // accretion radius (Hill radii)
inline constinit double period_planet_longest = 0.0;  // longest planet orbital period

// ---------------------------------------------------------------------------------------
// Defaults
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
