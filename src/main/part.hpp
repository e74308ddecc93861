#pragma once
// The particle store: every per-particle array of the simulation, the sink-particle arrays,
// the particle counts and the mass of each particle type, the encoding of type and activity
// in one signed byte per particle, and the labels that name the rows of the arrays in dumps.
//
// Per-particle arrays have the particle index last and 1-based: xyzh(4, i) is the smoothing
// length of particle i. Their extents are the run-time bounds of module dim (dim::maxp,
// dim::maxan, ...), set when memory is allocated. An optional array counts as stored when
// its bound equals dim::maxp; arrays of switched-off features have bound 0 and are empty.
//
// The sign of the smoothing length is the particle's state: h > 0 alive, h < 0 accreted
// (position and |h| kept), h = 0 dead (its slot is on the dead list until the store is
// compacted by shuffle_part).
#include <array>
#include <cmath>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "main/dim.hpp"
#include "main/fort/arrays.hpp"
#include "main/kernel.hpp"

namespace corvane::part {

// ---------------------------------------------------------------------------------------
// Per-particle arrays stored in this configuration
// ---------------------------------------------------------------------------------------
inline fort::cols<double, 4> xyzh;        // x, y, z, h
inline fort::array2<double> xyzh_soa;     // (maxp, 4): the same, particle index first (tree copy)
inline fort::cols<double, 3> vxyzu;       // vx, vy, vz (no thermal-energy row)
inline fort::cols<float, 1> divcurlv;     // velocity divergence (row idivv)
inline fort::cols<float, 9> dvdx;         // velocity gradient, rows as dvdx_label
inline fort::cols<float, 4> divcurlb;     // div B and curl B
inline fort::vec<std::int32_t> iorig;     // identity number
inline fort::vec<std::int32_t> ibelong;   // owning process
inline fort::cols<double, 4> eos_vars;    // pressure, sound speed, temperature, mu  (maxan)
inline fort::cols<double, 3> fxyzu;       // accelerations                          (maxan)
inline fort::cols<double, 3> fext;        // external accelerations                 (maxan)
inline fort::cols<double, 3> vpred;       // predicted velocities                   (maxan)
inline fort::vec<std::int8_t> ibin;       // individual-timestep bin                (maxan)
inline fort::vec<std::int8_t> ibin_old;   // previous timestep bin                  (maxan)
inline fort::vec<std::int8_t> ibin_wake;  // bin to wake the particle to            (maxan)
inline fort::vec<float> dt_in;            // timestep kept in dumps                 (maxan)
inline fort::vec<double> twas;            // time of the individual-timestep scheme (maxan)
inline fort::cols<double, 2> tstop;       // dust stopping time per dust species    (maxan)
inline fort::vec<std::int32_t> ll;        // link array: cell lists, dead list, sort index (maxan)
inline fort::vec<std::int8_t> iphase;     // type and activity                      (maxphase)
inline fort::vec<std::int8_t> iphase_soa; // iphase in the tree's particle order    (maxphase)
inline fort::cols<float, 1> gradh;        // grad-h correction term                 (maxgradh)

// ---------------------------------------------------------------------------------------
// Per-particle arrays of switched-off features (bound 0: allocated empty and never indexed;
// the two super-timestepping arrays have bound dim::maxsts = 1 and belong to no particle).
// Arrays of rank 3 or 4 keep all the leading extents of one particle together in one column:
// deltav(3, 1, i) is column i of 3 values, metrics(4, 4, 2, i) a column of 32 and
// metricderivs(4, 4, 3, i) a column of 48, first index fastest.
// ---------------------------------------------------------------------------------------
inline fort::vec<std::int8_t> istsactive;
inline fort::vec<std::int8_t> ibin_sts;
inline fort::cols<float, 1> alphaind;
inline fort::cols<double, 4> bevol;
inline fort::cols<double, 3> bxyz;
inline fort::cols<double, 4> dbevol;
inline fort::vec<float> divbsymm;
inline fort::cols<double, 4> bpred;
inline fort::cols<double, 4> n_r;
inline fort::vec<double> n_electront;
inline fort::cols<double, 4> eta_nimhd;
inline fort::cols<double, 2> dustfrac;
inline fort::cols<double, 1> dustevol;
inline fort::cols<double, 3> deltav;
inline fort::cols<double, 1> ddustevol;
inline fort::cols<double, 1> dustpred;
inline fort::cols<double, 2> dustprop;
inline fort::cols<double, 2> ddustprop;
inline fort::cols<double, 2> dustproppred;
inline fort::cols<double, 4> dustgasprop;
inline fort::vec<double> vrelvf;
inline fort::cols<double, 3> pxyzu;
inline fort::vec<double> dens;
inline fort::cols<double, 32> metrics;
inline fort::cols<double, 48> metricderivs;
inline fort::cols<double, 3> ppred;
inline fort::vec<float> poten;
inline fort::vec<float> luminosity;
inline fort::vec<double> dust_temp;
inline fort::cols<double, 1> rad;
inline fort::cols<double, 1> radpred;
inline fort::cols<double, 1> drad;
inline fort::cols<double, 8> radprop;
inline fort::cols<double, 5> abundance;
inline fort::vec<double> gamma_chem;
inline fort::vec<double> mu_chem;
inline fort::vec<double> t_chem;
inline fort::vec<double> dudt_chem;

// ---------------------------------------------------------------------------------------
// Sink particles: capacity of 1000 sinks, one column per sink, nptmass columns in use.
// ---------------------------------------------------------------------------------------
inline constexpr int nsinkproperties = 17;
inline constexpr int maxptmass = dim::maxptmass;
inline fort::cols<double, 17> xyzmh_ptmass;         // rows: see ihacc ... i_mlast
inline fort::cols<double, 3> vxyz_ptmass;           // sink velocities
inline fort::cols<double, 4> fxyz_ptmass;           // acceleration (1-3) and potential (4)
inline fort::cols<double, 4> fxyz_ptmass_sinksink;  // the part of the same due to other sinks

// Rows of xyzmh_ptmass (1-3 position, 4 mass).
inline constexpr int ihacc = 5;     // accretion radius
inline constexpr int ihsoft = 6;    // softening length
inline constexpr int imacc = 7;     // mass accreted
inline constexpr int ispinx = 8;
inline constexpr int ispiny = 9;
inline constexpr int ispinz = 10;
inline constexpr int i_tlast = 11;  // a time kept by the sink code
inline constexpr int ilum = 12;     // luminosity
inline constexpr int iteff = 13;    // effective temperature
inline constexpr int ireff = 14;    // effective radius
inline constexpr int imloss = 15;   // mass-loss rate
inline constexpr int imdotav = 16;  // averaged accretion rate
inline constexpr int i_mlast = 17;  // previous mass

// Other named rows.
inline constexpr int igasp = 1, ics = 2, itemp = 3, imu = 4;
inline constexpr int maxeosvars = 4;
inline constexpr int idivv = 1, icurlvx = 2, icurlvy = 3, icurlvz = 4;
inline constexpr int idivb = 1, icurlbx = 2, icurlby = 3, icurlbz = 4;
inline constexpr int ih2ratio = 1, ihi = 2, iproton = 3, ielectron = 4, ico = 5;
inline constexpr int iohm = 1, ihall = 2, iambi = 3, iion = 4;
inline constexpr int ifluxx = 1, ifluxy = 2, ifluxz = 3, ikappa = 4, ithick = 5, inumph = 6,
                     ivorcl = 7, iradp = 8;
inline constexpr int maxradprop = 8;
inline constexpr int iradxi = 1;
inline constexpr int maxirad = 1;

// ---------------------------------------------------------------------------------------
// Counts, masses and scalars
// ---------------------------------------------------------------------------------------
inline constexpr int maxtypes = dim::maxtypes;
inline constinit int npart = 0;
inline constinit int nptmass = 0;
inline fort::arr<std::int32_t, maxtypes> npartoftype{};
inline fort::arr<double, maxtypes> massoftype{};
// The smoothing-length factor and the external magnetic field of a new run, stated once:
// the variables start at them and options::set_default_options puts them back.
struct default_values {
  double hfact = kernel::hfact_default;
  double bextx = 0.0;
  double bexty = 0.0;
  double bextz = 0.0;
};
inline constexpr default_values defaults{};
inline constinit double hfact = defaults.hfact;
inline constinit int ideadhead = 0;
inline constinit int norig = 0;
inline constinit std::int64_t ntot = 0;
inline constinit int ndusttypes = 0;
inline constinit int ndustsmall = 0;
inline constinit int ndustlarge = 0;
inline fort::arr<double, 2> grainsize{};
inline fort::arr<double, 2> graindens{};
inline constinit double bextx = defaults.bextx;
inline constinit double bexty = defaults.bexty;
inline constinit double bextz = defaults.bextz;
inline constinit double epot_sinksink = 0.0;
inline fort::arr<double, 3> dxi{};
inline constinit bool all_active = true;
inline constinit bool set_boundaries_to_active = true;
inline constinit bool this_is_a_test = false;
inline constinit bool this_is_a_flyby = false;

// ---------------------------------------------------------------------------------------
// Particle types
// ---------------------------------------------------------------------------------------
inline constexpr int iunknown = 0;
inline constexpr int igas = 1;
inline constexpr int iboundary = 3;
inline constexpr int istar = 4;
inline constexpr int idarkmatter = 5;
inline constexpr int ibulge = 6;
inline constexpr int idust = 7;
inline constexpr int idustlast = 7;
inline constexpr int idustbound = 8;
inline constexpr int idustboundl = 8;

// Type names, 7 characters each, indexed by type number 1..8.
inline constexpr fort::arr<std::string_view, maxtypes> labeltype{
    {"gas    ", "empty  ", "bound  ", "star   ", "darkm  ", "bulge  ", "dust   ", "dustbnd"}};

// ---------------------------------------------------------------------------------------
// Row labels of the arrays in dump files (blank-padded to the length of their table)
// ---------------------------------------------------------------------------------------
inline constexpr fort::arr<std::string_view, 4> xyzh_label{{"x", "y", "z", "h"}};
inline constexpr fort::arr<std::string_view, 4> vxyzu_label{{"vx", "vy", "vz", "u "}};
inline constexpr fort::arr<std::string_view, 3> vxyz_ptmass_label{{"vx", "vy", "vz"}};
inline constexpr fort::arr<std::string_view, 17> xyzmh_ptmass_label{
    {"x        ", "y        ", "z        ", "m        ", "h        ", "hsoft    ", "maccreted",
     "spinx    ", "spiny    ", "spinz    ", "tlast    ", "lum      ", "Teff     ", "Reff     ",
     "mdotloss ", "mdotav   ", "mprev    "}};
inline constexpr fort::arr<std::string_view, 4> eos_vars_label{
    {"pressure   ", "sound speed", "temperature", "mu         "}};
inline constexpr fort::arr<std::string_view, 9> dvdx_label{
    {"dvxdx", "dvxdy", "dvxdz", "dvydx", "dvydy", "dvydz", "dvzdx", "dvzdy", "dvzdz"}};
inline constexpr fort::arr<std::string_view, 4> divcurlv_label{
    {"divv  ", "curlvx", "curlvy", "curlvz"}};
inline constexpr fort::arr<std::string_view, 4> divcurlb_label{
    {"divB  ", "curlBx", "curlBy", "curlBz"}};
inline constexpr fort::arr<std::string_view, 3> bxyz_label{{"Bx", "By", "Bz"}};
inline constexpr fort::arr<std::string_view, 2> dustfrac_label{{"dustfrac", "dustfrac"}};
inline constexpr fort::arr<std::string_view, 2> tstop_label{{"tstop", "tstop"}};
inline constexpr fort::arr<std::string_view, 3> deltav_label{{"deltavx", "deltavy", "deltavz"}};
inline constexpr fort::arr<std::string_view, 2> dustprop_label{{"grainsize", "graindens"}};
inline constexpr fort::arr<std::string_view, 2> ddustprop_label{{" ds/dt ", "drho/dt"}};
inline constexpr fort::arr<std::string_view, 4> dustgasprop_label{
    {"csound", "rhogas", "St    ", "dv    "}};
inline constexpr fort::arr<std::string_view, 1> vrelvf_label{{"Vrel/Vfrag"}};
inline constexpr fort::arr<std::string_view, 4> pxyzu_label{{"px     ", "py     ", "pz     ", "entropy"}};
inline constexpr fort::arr<std::string_view, 1> rad_label{{"xi"}};
inline constexpr fort::arr<std::string_view, 8> radprop_label{
    {"radFx", "radFy", "radFz", "kappa", "thick", "numph", "vorcl", "radP "}};
inline constexpr fort::arr<std::string_view, 5> abundance_label{
    {"h2ratio", "abHIq  ", "abhpq  ", "abeq   ", "abco   "}};

// ---------------------------------------------------------------------------------------
// Store lifecycle
// ---------------------------------------------------------------------------------------
// Allocates every array above through the allocator (report names and order as in the
// memory report) with the current run-time bounds of dim, then zeroes the arrays in use in
// one parallel region, each thread its share of every array, so that each thread's pages
// lie in the memory it later works on.
void allocate_part();
// Releases every allocated array; the allocator's byte counter is left to memory.
void deallocate_part();
// Empties the store: counts, masses, sinks, types, bins, dead list, identities.
// Positions, velocities and the other arrays keep their contents.
void init_part();

// ---------------------------------------------------------------------------------------
// Type and activity encoding: |iphase| is the type, the sign is the activity
// (positive = active this step); 0 = no type assigned (type 0, inactive).
// ---------------------------------------------------------------------------------------
constexpr int iamtype(std::int8_t iphasei) { return iphasei < 0 ? -iphasei : iphasei; }
constexpr std::int8_t iamtype_int1(std::int8_t iphasei) {
  return static_cast<std::int8_t>(iamtype(iphasei));
}
constexpr std::int8_t iamtype_int11(std::int8_t iphasei) { return iamtype_int1(iphasei); }
constexpr bool iamgas(std::int8_t iphasei) { return iamtype(iphasei) == igas; }
constexpr bool iamdust(std::int8_t iphasei) { return iamtype(iphasei) == idust; }
constexpr bool iactive(std::int8_t iphasei) { return iphasei > 0; }
constexpr bool iamboundary(int itype) { return itype == iboundary || itype == idustbound; }
constexpr int ibasetype(int itype) {
  return itype == iboundary ? igas : itype == idustbound ? idust : itype;
}
constexpr bool is_accretable(int itype) { return itype == igas || itype == idust; }

// iphase value of a particle of type itype with activity iactive; boundary particles are
// stored positive when set_boundaries_to_active is true, negative otherwise.
inline std::int8_t isetphase(int itype, bool iactive_in) {
  const int a = itype < 0 ? -itype : itype;
  bool active = iactive_in;
  if (iamboundary(itype)) active = set_boundaries_to_active;
  return static_cast<std::int8_t>(active ? itype : -a);
}

// Decodes one iphase value: boundary types report as their base type and active when
// boundaries count as active, else as themselves and inactive. No dust is evolved here.
inline void get_partinfo(std::int8_t iphasei, bool& isactive, bool& isgas, bool& isdust, int& itype) {
  itype = iamtype(iphasei);
  isactive = iphasei > 0;
  isdust = false;
  isgas = itype == igas || itype == iboundary;
  if (iamboundary(itype)) {
    if (set_boundaries_to_active) {
      isactive = true;
      itype = ibasetype(itype);
    } else {
      isactive = false;
    }
  }
}

// Gives particle i the type itype (active). Without stored types only gas is allowed.
void set_particle_type(int i, int itype);
// Decrements npoftype of the type of particle i (gas when types are not stored or untyped).
void remove_particle_from_npartoftype(int i, fort::arr<std::int32_t, maxtypes>& npoftype);
// Highest type number with a count above 0, or 0 when there is none.
int get_ntypes(const fort::arr<std::int32_t, maxtypes>& noftype);
int get_ntypes(std::span<const std::int32_t> noftype);
// Mass of particle i: the gas mass when use_gas is true or the slot is untyped. Reads
// iphase(i), so it serves only where types are stored.
double get_pmass(int i, bool use_gas);

// ---------------------------------------------------------------------------------------
// Smoothing-length state. tiny is the smallest positive normal 8-byte real.
// ---------------------------------------------------------------------------------------
inline constexpr double tiny_h = 2.2250738585072014e-308;
constexpr bool isdead_or_accreted(double hi) { return hi < tiny_h; }
constexpr bool isdeadh(double hi) { return (hi < 0 ? -hi : hi) < tiny_h; }
inline bool isdead(int i) { return isdeadh(xyzh(4, i)); }

// ---------------------------------------------------------------------------------------
// Store operations: killing, compaction, region deletes and accretion, copies
// ---------------------------------------------------------------------------------------
// Kills slot i (1..npart, not dead already): h = 0, the type's count in npoftype decremented
// when given, the slot pushed on the dead list.
void kill_particle(int i);
void kill_particle(int i, fort::arr<std::int32_t, maxtypes>& npoftype);
// Length of the dead list.
int count_dead_particles();
// Takes slot i off the dead list and returns true when it was on it; h and the counts are left
// alone. A killed slot that is written again as a live particle must leave the list, or the
// next compaction fills it with the particle from the end and the new one is lost.
bool take_off_dead_list(int i);
// Fills the holes of the dead list below np with particles from the end; np becomes the
// new count and the dead list is empty afterwards.
void shuffle_part(int& np);
void delete_particles_inside_radius(const std::array<double, 3>& center, double radius, int& np,
                                    fort::arr<std::int32_t, maxtypes>& npoftype);
void delete_particles_outside_sphere(const std::array<double, 3>& center, double radius, int& np);
void delete_dead_particles_inside_radius(const std::array<double, 3>& center, double radius, int& np);
void delete_dead_or_accreted_particles(int& np, fort::arr<std::int32_t, maxtypes>& npoftype);
void delete_particles_outside_cylinder(const std::array<double, 3>& center, double radius, double zmax);
void accrete_particles_outside_sphere(double radius);
void delete_particles_outside_box(double xmin, double xmax, double ymin, double ymax, double zmin,
                                  double zmax);
// Writes a particle into the first dead or accreted slot of 1..np. A slot taken from the dead
// list leaves it and counts again in its type. Returns the slot used, or 0 (nothing written)
// when no slot of 1..np is free.
int change_status_pos(int np, double x, double y, double z, double h, double vx, double vy, double vz);
// Copies the evolution quantities (copy_particle) or every stored quantity (copy_particle_all)
// of slot src into slot dst; new_part gives dst a new identity number.
void copy_particle(int src, int dst, bool new_part);
void copy_particle_all(int src, int dst, bool new_part);

// ---------------------------------------------------------------------------------------
// Reordering and the per-particle exchange record
// ---------------------------------------------------------------------------------------
// After the call slot k holds what slot iorder(k) held, k = 1..np, in every stored
// per-particle array.
void reorder_particles(const fort::vec<std::int32_t>& iorder, int np);
void reorder_particles(std::span<const std::int32_t> iorder, int np);
// Permutes columns 1..np of one array by iorder(1..np), row by row through one scratch
// vector of np elements: the extra memory is one row of one array, not a copy of the store.
template <class T, int N>
void copy_array(fort::cols<T, N>& array, std::span<const std::int32_t> iorder, int np) {
  std::vector<T> scratch(static_cast<std::size_t>(np > 0 ? np : 1));
  for (int r = 1; r <= N; ++r) {
    for (int k = 1; k <= np; ++k) scratch[static_cast<std::size_t>(k - 1)] = array(r, iorder[static_cast<std::size_t>(k - 1)]);
    for (int k = 1; k <= np; ++k) array(r, k) = scratch[static_cast<std::size_t>(k - 1)];
  }
}
template <class T>
void copy_array(fort::vec<T>& array, std::span<const std::int32_t> iorder, int np) {
  std::vector<T> scratch(static_cast<std::size_t>(np > 0 ? np : 1));
  for (int k = 1; k <= np; ++k) scratch[static_cast<std::size_t>(k - 1)] = array(iorder[static_cast<std::size_t>(k - 1)]);
  for (int k = 1; k <= np; ++k) array(k) = scratch[static_cast<std::size_t>(k - 1)];
}
template <int N>
void copy_arrayr4(fort::cols<float, N>& array, std::span<const std::int32_t> iorder, int np) {
  copy_array(array, iorder, np);
}
inline void copy_array1(fort::vec<float>& array, std::span<const std::int32_t> iorder, int np) {
  copy_array(array, iorder, np);
}
inline void copy_arrayint1(fort::vec<std::int8_t>& array, std::span<const std::int32_t> iorder, int np) {
  copy_array(array, iorder, np);
}

// Length of the exchange record of one particle: the values of the arrays stored in this
// configuration (positions 1-4 xyzh, 5-7 v, 8-10 vpred, 11-13 fxyzu, 14-16 fext, 17 divv,
// 18 gradh, 19 iphase, 20-23 eos_vars, 24-26 bins, 27 dt_in, 28 twas).
inline constexpr int ipartbufsize = 28;
void fill_sendbuf(int i, std::span<double, ipartbufsize> xtemp);
void unfill_buffer(int ipart, std::span<const double, ipartbufsize> xbuf);

// ---------------------------------------------------------------------------------------
// Density and smoothing length: rho = m (hfact/|h|)^3, h = hfact (m/|rho|)^(1/3)
// ---------------------------------------------------------------------------------------
inline double rhoh(double hi, double pmassi) {
  const double b = hfact / std::fabs(hi);
  return b * b * b * pmassi;
}
inline double dhdrho(double hi, double pmassi) { return -hi / (3.0 * rhoh(hi, pmassi)); }
inline void rhoanddhdrho(double hi, double pmassi, double& hi1, double& rhoi, double& rho1i,
                         double& dhdrhoi) {
  constexpr double third = 1.0 / 3.0;
  hi1 = 1.0 / std::fabs(hi);
  const double b = hfact * hi1;
  rhoi = b * b * b * pmassi;
  rho1i = 1.0 / rhoi;
  dhdrhoi = -(hi * third) * rho1i;
}
inline constexpr double third_power = 0.3333333333333333;
inline double hrho8_pmass(double rhoi, double pmassi) {
  return hfact * std::pow(pmassi / std::fabs(rhoi), third_power);
}
inline double hrho8(double rhoi) { return hrho8_pmass(rhoi, massoftype(1)); }
inline float hrho4(float rhoi) {
  return static_cast<float>(hfact * std::pow(massoftype(1) / std::fabs(static_cast<double>(rhoi)), third_power));
}
inline float hrho4_pmass(float rhoi, float pmassi) {
  const double q = static_cast<double>(pmassi / std::fabs(rhoi));
  return static_cast<float>(hfact * std::pow(q, third_power));
}
inline double hrhomixed_pmass(double rhoi, float pmassi) {
  return hfact * std::pow(static_cast<double>(pmassi) / std::fabs(rhoi), third_power);
}
// The one generic name, chosen by the kinds of density and mass.
inline double hrho(double rhoi) { return hrho8(rhoi); }
inline float hrho(float rhoi) { return hrho4(rhoi); }
inline double hrho(double rhoi, double pmassi) { return hrho8_pmass(rhoi, pmassi); }
inline float hrho(float rhoi, float pmassi) { return hrho4_pmass(rhoi, pmassi); }
inline double hrho(double rhoi, float pmassi) { return hrhomixed_pmass(rhoi, pmassi); }

// Twice the symmetric strain-rate tensor (xx, xy, xz, yy, yz, zz) from the nine velocity
// gradient components in the order of dvdx_label.
std::array<double, 6> strain_from_dvdx(std::span<const double, 9> dvdxi);
// Keplerian angular frequency at particle i about the sinks (sink 1 alone for a fly-by).
double omega_k(int i);
// True when a sink in 1..nsinks has both a positive effective temperature and luminosity.
bool sinks_have_luminosity(int nsinks, const fort::cols<double, 17>& xyzmh);

}  // namespace corvane::part
