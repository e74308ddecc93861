#pragma once
// External forces: the single entry point to the fixed, analytic external potentials.
// The choice (options::iexternalforce, 0 = none, 1 to 16) is the first argument of every
// operation. The module keeps the parameters of the central object that several choices
// share (mass, hard accretion radius, Plummer softening); the other potentials keep their
// own parameters in the extern_* modules. All quantities are in code units with G = 1.
#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "main/option_keys.hpp"

namespace corvane::dump_utils {
struct dump_h;
}

namespace corvane::externalforces {

// The sixteen choices (and 0, no external force).
inline constexpr int iext_none = 0;
inline constexpr int iext_star = 1;
inline constexpr int iext_corotate = 2;
inline constexpr int iext_binary = 3;
inline constexpr int iext_prdrag = 4;
inline constexpr int iext_torus = 5;
inline constexpr int iext_toystar = 6;
inline constexpr int iext_externb = 7;
inline constexpr int iext_spiral = 8;
inline constexpr int iext_lensethirring = 9;
inline constexpr int iext_densprofile = 10;
inline constexpr int iext_einsteinprec = 11;
inline constexpr int iext_gnewton = 12;
inline constexpr int iext_staticsine = 13;
inline constexpr int iext_gwinspiral = 14;
inline constexpr int iext_discgravity = 15;
inline constexpr int iext_corot_binary = 16;
inline constexpr int iexternalforce_max = 16;

// Names of the choices, each exactly 21 characters (blank-filled); entry k-1 names choice k.
// They are the names of the rows of choice_table().
inline constexpr std::size_t lenexternalforcetype = 21;
extern const std::array<std::string_view, iexternalforce_max> externalforcetype;

// One row per choice (row k-1 is choice k): what the set-up, the runtime input file, the dump
// header and the start and time update of a run need to know of it. The forces themselves,
// evaluated per particle, are the cases of the switches in externalforce,
// externalforce_vdependent and update_vdependent_extforce_leapfrog. Every function of a row is
// given, a choice with nothing to do there naming the function that does nothing.
enum class unit_check { none, g, g_and_c };  // the code units it needs: G = 1 (and c = 1)
struct choice_row {
  int choice;
  std::string_view name;    // 21 characters, blank-filled
  bool central_object;      // a central mass1 with the accretion radii accradius1, accradius1_hard
  bool eps_soft;            // a point mass with Plummer softening eps_soft
  bool binary_accretor;     // accretes onto the two stars of the fixed binary
  bool velocity_dependent;  // has a velocity-dependent force
  unit_check units;
  void (*initialise)(int& ierr);              // its own start-of-run checks
  void (*update)(double ti, double dmdt);     // brings its time-dependent state to ti
  void (*write_header)(dump_utils::dump_h& hdr, double time, int& ierr);  // values it adds to a dump header
  void (*read_header)(const dump_utils::dump_h& hdr, int nptmass, int& ierr);
  unsigned option_blocks;   // the option blocks it writes: bit b for option_block_table()[b]
};
// An option block of a force module in the runtime input file, written after the keys of the
// central object by the choices whose option_blocks name it.
struct option_block {
  std::string_view name;
  void (*read)(std::string_view name, std::string_view valstring, bool& imatch, bool& igotall, int& ierr);
  void (*write)(int iunit, bool accradius1_written);
  bool (*at_defaults)();     // its options hold their defaults
  void (*set_defaults)();    // puts its options back to their defaults (or keeps them)
  void (*reset_read_counts)();
};
std::span<const choice_row, iexternalforce_max> choice_table();
std::span<const option_block> option_block_table();

// The defaults, stated once: the variables below start at them and
// set_defaults_externalforces puts them back.
struct default_values {
  double mass1 = 1.0;
  double accradius1_hard = 0.0;
  double eps_soft = 0.0;
  double eps2_soft = 0.0;
  double rdisc = 5.0;
};
inline constexpr default_values defaults{};

// Central object of choices 1, 4, 9, 11, 12 and 15 (its soft accretion radius is
// extern_binary::accradius1).
inline constinit double mass1 = defaults.mass1;                      // mass of the central object
inline constinit double accradius1_hard = defaults.accradius1_hard;  // hard accretion radius
inline constinit double eps_soft = defaults.eps_soft;  // Plummer softening length of the central potential
inline constinit double eps2_soft = defaults.eps2_soft;              // eps_soft squared, set whenever eps_soft is read
inline constinit double rdisc = defaults.rdisc;                      // length scale of the disc-gravity choice

// When true, reading a dump takes the external-force choice from its header.
inline constinit bool extract_iextern_from_hdr = false;

// Optional arguments of externalforce: dtf receives a timestep bound when given; ii is the
// particle index (positive for gas, minus the sink number for sinks; used by choice 14).
struct extforce_opts {
  double* dtf = nullptr;
  std::optional<int> ii = {};
};

// Acceleration (fextxi, fextyi, fextzi) and potential per unit mass phi at (xi, yi, zi) and
// time ti; hi is the smoothing length. The outputs are set (not added to). A choice outside
// 1..16 is fatal.
void externalforce(int iexternalforce, double xi, double yi, double zi, double hi, double ti,
                   double& fextxi, double& fextyi, double& fextzi, double& phi,
                   const extforce_opts& opts = {});

// Velocity-dependent acceleration fexti of a particle at xyzi moving with veli; poti is passed
// on to the corotating frame only.
void externalforce_vdependent(int iexternalforce, std::span<const double, 3> xyzi,
                              std::span<const double, 3> veli, std::span<double, 3> fexti,
                              double& poti);

// Implicit part of the second half-kick of the leapfrog: from the half-step velocity and the
// velocity-independent acceleration (fxi, fyi, fzi), fexti receives the velocity-dependent
// acceleration at the end of the step and (fxi, fyi, fzi) has it added. The caller then sets
// v = vhalf + dt/2 (fxi, fyi, fzi). Choices without a velocity-dependent part change nothing.
void update_vdependent_extforce_leapfrog(int iexternalforce, double vhalfx, double vhalfy,
                                         double vhalfz, double& fxi, double& fyi, double& fzi,
                                         std::span<double, 3> fexti, double dt, double xi,
                                         double yi, double zi);

// True for the choices with a velocity-dependent force: 2, 4, 9, 11, 12, 16.
bool is_velocity_dependent(int iexternalforce);

// True when hi < 0 and the choice has an accreting centre (1, 3, 4, 9, 11, 12, 16).
bool was_accreted(int iexternalforce, double hi);

// Accretion test of one particle of mass mi at time ti. Inside the soft radius of a central
// object particle i (when given and types are stored) becomes a boundary particle; inside
// the hard radius, or inside a star of the fixed binary, accreted is true and hi = -|hi|.
// For the binary the mass is added to that star's accreted-mass total; taken inside a parallel
// loop, it is added by the next time update or header write, in an order that does not depend
// on the threads.
void accrete_particles(int iexternalforce, double xi, double yi, double zi, double& hi,
                       double mi, double ti, bool& accreted, std::optional<int> i = {});

// Empty when particles re-typed as boundary particles by accrete_particles keep their mass;
// otherwise the reason they cannot (boundary particles already have a mass other than the
// gas mass), naming both accretion radii.
std::string boundary_mass_refusal(int iexternalforce);

// The same test as accrete_particles for one point, changing nothing: no re-typing, no
// accreted-mass total, no smoothing length. True where accrete_particles would accrete.
bool inside_accretion_boundary(int iexternalforce, double xi, double yi, double zi);

// Brings the time-dependent state of the force to time ti; dmdt is the accretion rate
// (choice 4 only). Call outside parallel regions, before the forces of the step.
void update_externalforce(int iexternalforce, double ti, double dmdt);

// Start-of-run checks of the choice and its code units; ierr = number of problems found.
void initialise_externalforces(int iexternalforce, int& ierr);

// Values the chosen force adds to a dump header (choices 3, 16 and 14) and takes back from a
// header that was read.
void write_headeropts_extern(int iexternalforce, dump_utils::dump_h& hdr, double time, int& ierr);
void read_headeropts_extern(int iexternalforce, const dump_utils::dump_h& hdr, int nptmass,
                            int& ierr);

// The external-force block of the runtime input file. The reader is offered one key at a
// time; keys that are not its own go to the chosen force module's reader. Its own keys are
// the choice (read into the caller's variable) and the central object's mass, accretion radii
// and softening.
std::span<const infile_utils::option_key> option_keys_externalforces();
void read_options_externalforces(std::string_view name, std::string_view valstring, bool& imatch,
                                 bool& igotall, int& ierr, int& iexternalforce);
void write_options_externalforces(int iunit, int iexternalforce);
// Puts the options of the central potential back to their defaults, and those of every force
// module with run-time options but the galactic potential and the radiation drag.
void set_defaults_externalforces();
// Starts a new file read: clears the count of keys seen here and in every force module.
void reset_read_counts_externalforces();

}  // namespace corvane::externalforces
