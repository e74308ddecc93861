#pragma once
// Physical constants and unit factors in cgs.
namespace corvane::physcon {

inline constexpr double pi = 3.1415926536;
inline constexpr double twopi = 6.2831853072;
inline constexpr double fourpi = 12.5663706144;
// pi and 2 pi to double precision, for the procedures that use them so
inline constexpr double pi_double = 3.141592653589793;
inline constexpr double twopi_double = 6.283185307179586;
// Degrees to radians as the disc set-up, the option blocks and the external forces convert
// angles: pi/180 rounded to 0.01745329252, the rounded pi above over 180 (the exact quotient
// is 0.017453292519943295). These digits are the ones the files were written with: an angle
// read from an option file and written back goes through them.
inline constexpr double deg_to_rad = 0.01745329252;
// The reciprocal of deg_to_rad, for angles written back in degrees: 57.29577951289617, not
// 180/pi; the pair is not an exact inverse in floating point.
inline constexpr double rad_to_deg = 57.29577951289617;
// 4 pi^2, the factor of Kepler's third law for orbital periods in code units (G = 1):
// from the rounded pi above (4 x 3.1415926536^2 = 39.47841760461396) for the disc set-up's
// output times, and from pi to double precision for the binary orbits.
inline constexpr double fourpi2 = 39.47841760461396;
inline constexpr double fourpi2_double = 39.47841760435743;
// pi/180 to double precision, for the orbital elements of the binary placements.
inline constexpr double deg_to_rad_double = pi_double / 180.0;
inline constexpr double piontwo = 1.5707963268;
inline constexpr double rpiontwo = 1.2533141373;  // sqrt(pi/2)
inline constexpr double roottwo = 1.4142135624;
inline constexpr double c = 2.997924e10;          // speed of light, cm/s
inline constexpr double gg = 6.672041e-8;         // gravitational constant
inline constexpr double kboltz = 1.38066e-16;     // erg/K
inline constexpr double mass_proton_cgs = 1.67262158e-24;
inline constexpr double mass_electron_cgs = 9.10938291e-28;
inline constexpr double atomic_mass_unit = 1.660538921e-24;
inline constexpr double kb_on_mh = 82544672.1786287;
inline constexpr double avogadro = 6.0221408577e23;
inline constexpr double rg = 8.314e7;             // gas constant, erg/K/mol
inline constexpr double planckh = 6.6260755e-27;
inline constexpr double planckhbar = 1.05457266e-27;
inline constexpr double qe = 4.8032068e-10;       // elementary charge, esu
inline constexpr double ev = 1.60219e-12;
inline constexpr double evtok = 11604.519;
inline constexpr double finestr = 0.0072974;
inline constexpr double steboltz = 5.67051e-5;
inline constexpr double radconst = 7.5646e-15;
inline constexpr double thomcs = 6.6525e-25;      // Thomson cross-section, cm^2
inline constexpr double cross_section_h2_cgs = 2.367e-15;
inline constexpr double cgsmu0 = 12.5663706144;   // vacuum permeability in cgs (4 pi)
inline constexpr double ro = 3.0;
inline constexpr double solarm = 1.9891e33;
inline constexpr double solarr = 6.9595e10;
inline constexpr double solarl = 3.9e33;
inline constexpr double earthm = 5.979e27;
inline constexpr double earthr = 6.371315e8;
inline constexpr double jupiterm = 1.89813e30;
inline constexpr double ceresm = 8.958e23;
inline constexpr double au = 1.496e13;
inline constexpr double pc = 3.086e18;
inline constexpr double kpc = 3.086e21;
inline constexpr double mpc = 3.086e24;
inline constexpr double ly = 9.4605e17;
inline constexpr double km = 1e5;
inline constexpr double cm = 1.0;
inline constexpr double mm = 0.1;
inline constexpr double micron = 1e-4;
inline constexpr double nm = 1e-7;
inline constexpr double angstrom = 1e-8;
inline constexpr double gram = 1.0;
inline constexpr double seconds = 1.0;
inline constexpr double minutes = 60.0;
inline constexpr double hours = 3600.0;
inline constexpr double days = 86400.0;
inline constexpr double years = 31556926.0;

}  // namespace corvane::physcon
