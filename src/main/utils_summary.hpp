#pragma once
// The run summary: counts and statistics, between two printouts, of the events that limit
// or disturb a calculation (timestep limiters, super-timestepping, external-force sub-steps,
// dust regimes, non-converged velocity iterations, woken particles, restricted h jumps,
// failed sink candidates, sink accretion and failed accretion), printed as one boxed table
// of 78-character lines. Every procedure works on module state and must be called outside
// parallel regions; the sink accretion adds to rows 1 and 2 of iosum_ptmass with atomic
// updates from its own parallel loop.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "main/fort/arrays.hpp"

namespace corvane::io_summary {

// Summary entries.
inline constexpr int iosumdtf = 1;     // force limits the timestep, gas
inline constexpr int iosumdtfng = 2;   // force limits the timestep, non-gas
inline constexpr int iosumdtd = 3;     // drag, gas
inline constexpr int iosumdtdd = 4;    // drag, dust
inline constexpr int iosumdtv = 5;     // physical viscosity
inline constexpr int iosumdtc = 6;     // cooling
inline constexpr int iosumdto = 7;     // Ohmic resistivity
inline constexpr int iosumdth = 8;     // Hall effect
inline constexpr int iosumdta = 9;     // ambipolar diffusion
inline constexpr int iosumdte = 10;    // dust diffusion
inline constexpr int iosumdtr = 11;    // radiation
inline constexpr int iosumdtb = 12;    // magnetic divergence cleaning
inline constexpr int iosumdge = 13;    // dust in the Epstein regime
inline constexpr int iosumdgs = 14;    // dust in the Stokes regime
inline constexpr int iosumdgr = 15;    // h larger than sound speed times stopping time
inline constexpr int iosumstse = 16;   // super-timestepping "Nsts": N used
inline constexpr int iosumsts = 17;    //   N real
inline constexpr int iosumstsi = 18;   //   N via ibin
inline constexpr int iosumstsm = 19;   // "NstsNmega": N used
inline constexpr int iosumstsr = 20;   //   N real
inline constexpr int iosumstsri = 21;  //   N via ibin
inline constexpr int iosumstsd = 22;   // "Off N=N_s": N real
inline constexpr int iosumstsdi = 23;  //   N via ibin
inline constexpr int iosumstso = 24;   // "Off N=N_b": N real
inline constexpr int iosumstsoi = 25;  //   N via ibin
inline constexpr int iosumstsnn = 26;  // particle numbers of the four rows
inline constexpr int iosumstsnm = 27;
inline constexpr int iosumstsns = 28;
inline constexpr int iosumstsnl = 29;
inline constexpr int iosumextr = 30;   // external-force sub-steps and dthydro/dtextf
inline constexpr int iosumextt = 31;   // external-force timestep (maximum of its inverse)
inline constexpr int iosumhup = 32;    // h jump restricted upwards
inline constexpr int iosumhdn = 33;    // h jump restricted downwards
inline constexpr int iosumtvi = 34;    // velocity iterations of a non-converged step
inline constexpr int iosumtve = 35;    // largest velocity error
inline constexpr int iosumtvv = 36;    // mean velocity
inline constexpr int iowake = 37;      // particles woken
inline constexpr int iosum_nreal = 38; // steps since the last summary
inline constexpr int iosum_nsts = 39;  // not printed
inline constexpr int maxiosum = 39;

// Reasons why a sink candidate failed.
inline constexpr int inosink_notgas = 1;
inline constexpr int inosink_divv = 2;
inline constexpr int inosink_h = 3;
inline constexpr int inosink_active = 4;
inline constexpr int inosink_therm = 5;
inline constexpr int inosink_grav = 6;
inline constexpr int inosink_etot = 7;
inline constexpr int inosink_poten = 8;
inline constexpr int inosink_max = 8;

inline constexpr int maxrhomx = 32;  // sink candidates per period
inline constexpr int maxisink = 5;   // sinks with their own accretion column

// Per-entry sums; counters 40 and 41 are only cleared.
inline fort::arr<std::int32_t, maxiosum + 2> iosum_nstep{};  // events
inline fort::arr<std::int64_t, maxiosum> iosum_npart{};      // particle counts
inline fort::arr<double, maxiosum> iosum_ave{};              // mean values
inline fort::arr<double, maxiosum> iosum_max{};              // largest value

// Each flag means that its box is to be printed.
inline constinit bool print_dt = false;
inline constinit bool print_sts = false;
inline constinit bool print_ext = false;
inline constinit bool print_dust = false;
inline constinit bool print_tolv = false;
inline constinit bool print_h = false;
inline constinit bool print_wake = false;
inline constinit bool print_acc = false;
inline constinit bool print_afail = false;
inline constinit bool print_early = false;
inline constinit float dtsum_wall = 0.0f;  // wall-clock seconds of the period
inline constinit int iosum_print = 0;      // print interval in steps, 0 = never by interval

// Sink-creation candidates.
inline fort::arr<std::int32_t, maxrhomx> iosum_rxi{};            // particle number
inline fort::arr<std::int32_t, maxrhomx> iosum_rxp{};            // times it was the density maximum
inline fort::arr<double, maxrhomx> iosum_rxa{};                  // summed densities
inline fort::arr<double, maxrhomx> iosum_rxx{};                  // largest density
inline fort::array2<std::int32_t> iosum_rxf(inosink_max, maxrhomx);  // failures per reason
inline constinit int nrhomax = 0;      // candidates in use
inline constinit int iosum_isink = 0;  // slot of the candidate being tested
// Labels of the failure reasons, 19 characters each (the 9th is blank).
inline fort::arr<std::string, inosink_max + 1> freason{};

// Sink accretion per sink (5, 5): (1) accreted in the current step, (2) accreted
// unconditionally, (3) total over the period, (4) most in one step, (5) steps with
// accretion. With more than 5 sinks every sink counts into column 1.
inline fort::array2<std::int32_t> iosum_ptmass(maxisink, maxisink);
// Accretion failures: (1) steps with failures, (2) total, (3) most in one step.
inline fort::arr<std::int32_t, 3> accretefail{};

void summary_initialise();
void summary_reset();
void summary_counter(int ival, std::optional<float> dtstep_wall = {});
struct summary_variable_opts {
  std::optional<double> maxvalue = {};
  std::optional<bool> addnval = {};  // true: the event adds nval + 1 particles but no step
};
void summary_variable(std::string_view cval, int ival, int nval, double meanvalue,
                      const summary_variable_opts& opts = {});
void summary_variable_rhomax(int ipart, double inrho, int iprint, int nptmass);
void summary_ptmass_fail(int ifail);
void summary_accrete(int nptmass);
void summary_accrete_fail(int nfail);
bool summary_printnow();
// Prints the summary on unit iprint when steps have been counted, then clears it.
void summary_printout(int iprint, int nptmass);

}  // namespace corvane::io_summary
