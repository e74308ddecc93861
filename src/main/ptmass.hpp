#pragma once
// Sink particles: run-time options and their block of the runtime input file; sink-gas and
// sink-sink gravity and the sink leapfrog; accretion of gas onto sinks; the sink output files.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "main/fort/arrays.hpp"
#include "main/option_keys.hpp"

namespace corvane::ptmass {

// The option defaults, stated once: the options below start at them and
// set_defaults_ptmass puts them back.
struct default_values {
  int icreate_sinks = 0;
  double rho_crit_cgs = 1.0e-10;
  double r_crit = 5.0e-3;
  double h_acc = 1.0e-3;
  double h_soft_sinkgas = 0.0;
  double h_soft_sinksink = 0.0;
  double f_acc = 0.8;
};
inline constexpr default_values defaults{};

inline constinit int icreate_sinks = defaults.icreate_sinks;         // > 0: sinks may be created during a run
inline constinit double rho_crit_cgs = defaults.rho_crit_cgs;        // density threshold of sink creation (g/cm^3)
inline constinit double r_crit = defaults.r_crit;                    // critical radius of sink creation
inline constinit double h_acc = defaults.h_acc;                      // accretion radius of created sinks
inline constinit double h_soft_sinkgas = defaults.h_soft_sinkgas;    // softening of created sinks, 0 = none
inline constinit double h_soft_sinksink = defaults.h_soft_sinksink;  // softening between sinks, 0 = Newtonian
inline constinit double f_acc = defaults.f_acc;  // particles inside f_acc*h_acc accreted without checks
inline constinit int ipart_rhomax = 0;         // densest particle, a sink candidate (0 = none)

// The keys of the sink block, in the order they are written.
std::span<const infile_utils::option_key> option_keys_ptmass();
void write_options_ptmass(int iunit);
void read_options_ptmass(std::string_view name, std::string_view valstring, bool& imatch, bool& igotall,
                         int& ierr);
// Puts the sink options back to their defaults.
void set_defaults_ptmass();
// Sets the count of sink keys seen back to 0 (at the start of each file read).
void reset_read_counts_ptmass();

// ---- gravity and the kick-drift ----
inline constexpr double dtfacphi = 0.05;                   // factor of the sink-sink timestep bound
inline constexpr double dtfacphi2 = dtfacphi * dtfacphi;  // factor of the sink-gas timestep bound
inline constexpr double epsilon_sep = 2.220446049250313e-16;  // floor added to every squared separation

struct sink_gas_opts {
  std::optional<double> pmassi = {};              // the gas particle's mass
  fort::cols<double, 4>* fxyz_ptmass = nullptr;   // receives the reaction on the sinks
  double* fonrmax = nullptr;                      // largest force over separation
  double* dtphi2 = nullptr;                       // squared timestep bound from the sinks
};
// Gravity of sinks 1..nptmass on one gas particle: added to (fxi, fyi, fzi); phi is set to the
// particle's potential per unit mass. The reaction and fonrmax come only when pmassi,
// fxyz_ptmass and fonrmax are all given; dtphi2 whenever it is given.
void get_accel_sink_gas(int nptmass, double xi, double yi, double zi, double hi, const fort::cols<double, 17>& xyzmh_ptmass,
                        double& fxi, double& fyi, double& fzi, double& phi, const sink_gas_opts& opt = {});
// Gravity between the sinks and the external force on them: fxyz_ptmass is overwritten (rows
// 1-3 acceleration, row 4 potential), phitot is the potential energy, dtsinksink its bound.
void get_accel_sink_sink(int nptmass, const fort::cols<double, 17>& xyzmh_ptmass, fort::cols<double, 4>& fxyz_ptmass,
                         double& phitot, double& dtsinksink, int iexternalforce, double ti);
// First half kick and full drift of the sinks.
void ptmass_predictor(int nptmass, double dt, fort::cols<double, 17>& xyzmh_ptmass, fort::cols<double, 3>& vxyz_ptmass,
                      const fort::cols<double, 4>& fxyz_ptmass);
// Second half kick of the sinks (implicit for velocity-dependent external forces, whose part at
// the end of the step is then added to rows 1-3 of fxyz_ptmass for the next first half kick).
void ptmass_corrector(int nptmass, double dt, fort::cols<double, 3>& vxyz_ptmass, fort::cols<double, 4>& fxyz_ptmass,
                      const fort::cols<double, 17>& xyzmh_ptmass, int iexternalforce);
bool ptmass_not_obscured(double xj, double yj, double zj, double xsink, double ysink, double zsink, double r_sink);

// ---- accretion ----
// Rows of the accretion accumulator dptmass (16, nptmass): per sink the accreted mass-weighted
// position, mass, spin, momentum and acceleration, and the pull the accreted gas had on it.
inline constexpr int ndptmass = 16;
inline constexpr int idxmsi = 1, idymsi = 2, idzmsi = 3, idmsi = 4, idspinxsi = 5, idspinysi = 6, idspinzsi = 7,
                     idvxmsi = 8, idvymsi = 9, idvzmsi = 10, idfxmsi = 11, idfymsi = 12, idfzmsi = 13,
                     idpullxsi = 14, idpullysi = 15, idpullzsi = 16;
// Outcome codes of one accretion test.
inline constexpr int iacc_unconditional = -1, iacc_checked = -2, inacc_outside = 1, inacc_angmom = 2,
                     inacc_unbound = 3, inacc_morebound = 4, inacc_type = 5;
// Tests one particle against sinks is..nptmass; an accepted particle adds to the accumulator
// column of its sink (under that sink's lock) and gets a negative h.
void ptmass_accrete(int is, int nptmass, double xi, double yi, double zi, double& hi, double vxi, double vyi,
                    double vzi, double fxi, double fyi, double fzi, int itypei, double pmassi,
                    const fort::cols<double, 17>& xyzmh_ptmass, const fort::cols<double, 3>& vxyz_ptmass,
                    bool& accreted, fort::cols<double, ndptmass>& dptmass, double time, double facc,
                    std::int8_t nbinmax, std::int8_t& ibin_wakei, int* nfaili = nullptr);
// Applies the accumulators of sinks 1..nptmass: mass, momentum and angular momentum conserved.
void update_ptmass(const fort::cols<double, ndptmass>& dptmass, fort::cols<double, 17>& xyzmh_ptmass,
                   fort::cols<double, 3>& vxyz_ptmass, fort::cols<double, 4>& fxyz_ptmass, int nptmass);
// After update_ptmass: when anything was accreted, the acceleration of every sink becomes the
// sink-sink and external acceleration at the sinks' new positions and masses (fxyz_sinksink
// holds the one before the accretion) plus the pull of the gas that is left. Nothing changes
// when nothing was accreted, nor with one sink and no external force, where the merged
// acceleration of update_ptmass is that already.
void reevaluate_after_accretion(const fort::cols<double, ndptmass>& dptmass, const fort::cols<double, 17>& xyzmh_ptmass,
                                fort::cols<double, 4>& fxyz_ptmass, const fort::cols<double, 4>& fxyz_sinksink,
                                int nptmass, int iexternalforce, double ti);
// Mean accretion rate of every sink since the previous call.
void calculate_mdot(int nptmass, double time, fort::cols<double, 17>& xyzmh_ptmass);

// ---- creation ----
// Tests whether gas particle itest becomes a new sink and, if so, makes it from the particles
// within h_acc. Refusals are counted by reason in the run summary. The neighbour tree must be
// current.
void ptmass_create(int& nptmass, int npart, int itest, fort::cols<double, 4>& xyzh, const fort::cols<double, 3>& vxyzu,
                   const fort::cols<double, 3>& fxyzu, const fort::cols<double, 3>& fext,
                   const fort::cols<float, 1>& divcurlv, const fort::vec<float>& poten,
                   const fort::arr<double, 8>& massoftype, fort::cols<double, 17>& xyzmh_ptmass,
                   fort::cols<double, 3>& vxyz_ptmass, fort::cols<double, 4>& fxyz_ptmass, double time);

// ---- output files ----
inline constexpr std::size_t len_ptfix = 50;      // capacity of the prefix and the suffix
inline std::string pt_prefix = "Sink";            // first part of the file names
inline std::string pt_suffix = "00.sink";         // last part of the file names
inline constinit bool write_one_ptfile = true;    // one file for all sinks, or one per sink
// Sets the file names from the log and dump names and opens the files of the sinks 1..nptmass
// that exist (or the shared file). A run that starts at a time after 0 continues from a dump:
// its files are appended to, never replaced.
void init_ptmass(int nptmass, std::string_view logfile, std::string_view dumpfile, double time = 0.0);
// Opens the file of sink num (or the shared file) and writes its header lines.
void pt_open_sinkev(int num);
// Appends one row for every sink at time; a sink whose file is not open yet gets it opened.
void pt_write_sinkev(int nptmass, double time, const fort::cols<double, 17>& xyzmh_ptmass,
                     const fort::cols<double, 3>& vxyz_ptmass, const fort::cols<double, 4>& fxyz_ptmass,
                     const fort::cols<double, 4>& fxyz_ptmass_sinksink);
void pt_close_sinkev(int nptmass);
void finish_ptmass(int nptmass);
// Name of the file of sink num (the shared file when write_one_ptfile is true).
std::string sink_file_name(int num);

}  // namespace corvane::ptmass
