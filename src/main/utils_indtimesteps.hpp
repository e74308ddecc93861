#pragma once
// Individual (block) timesteps: every particle steps with dtmax/2^ibin for its bin ibin in
// 0..30, and all bins meet again at the end of each dtmax. A particle in bin b is due when
// istepfrac, the number of steps of the deepest bin taken since the start of the current
// dtmax, is a multiple of 2^(nbinmax - b).
//
// Also the reports of the block timesteps: CPU time per bin, the log line of a sub-step,
// the throughput of individual timesteps and the table of particles and time per bin.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "main/fort/arrays.hpp"

namespace corvane::timestep_ind {

inline constexpr int maxbins = 30;

inline constinit std::int8_t nbinmax = 0;  // deepest bin in use
inline constinit int istepfrac = 0;        // steps of the deepest bin since the start of dtmax
inline constinit std::int8_t ibinnow = 0;  // shallowest bin due at istepfrac

// Rows of the integrator's per-bin table (columns are bins 0..maxbins).
inline constexpr int itdt = 1;    // the bin's step dtmax/2^b
inline constexpr int ithdt = 2;   // half of it
inline constexpr int itdt1 = 3;   // its inverse
inline constexpr int ittwas = 4;  // time at the middle of the bin's current step
using bin_table = fort::arr<fort::arr<double, 4>, maxbins + 1, 0>;

struct get_newbin_opts {
  std::optional<bool> allow_decrease = {};        // default true
  std::optional<bool> limit_maxbin = {};          // default true
  std::optional<std::string_view> dtchar = {};    // limiter of the step, shown when it is too short
};
// Updates the bin ibini for the required step dti: deeper at once, shallower by one bin and
// only where that bin is due. A bin beyond maxbins stops the program unless limit_maxbin is
// false; such bins are then kept as computed, up to the largest value of a bin (127).
void get_newbin(double dti, double dtmax, std::int8_t& ibini, const get_newbin_opts& opts = {});

// Rescales istepfrac from nbinmaxprev to the new deepest bin nbinmax_new; dt = dtmax/2^nbinmax_new.
void change_nbinmax(std::int8_t nbinmax_new, std::int8_t nbinmaxprev, int& istepfrac_io, double dtmax, double& dt);

// Marks the live particles that are due active (and the others inactive), counts both,
// sets ibinnow and part::all_active. Boundary particles are put into bin 0.
void set_active_particles(int npart, int& nactive, int& nalive, fort::vec<std::int8_t>& iphase,
                          fort::vec<std::int8_t>& ibin, const fort::cols<double, 4>& xyzh);

// Bins part::ibin and part::ibin_old restored from the stored steps part::dt_in.
void init_ibin(int npart, double dtmax);

// Step of bin ibini: dtmax/2^ibini.
double get_dt(double dtmax, std::int8_t ibini);

// Changes dtmax by the factor dtmax_ifactor (f > 0: dtmax/f; f < 0: |f|*dtmax) and shifts
// the bins of all particles and the columns of ibin_dts to match, so that no particle's step
// grows: a shorter dtmax moves bins up by floor(log2 f), a longer one moves them down by
// ceil(log2 |f|). An increase that would take a bin beyond nbins is refused with a warning.
void decrease_dtmax(int npart, int nbins, double time, int dtmax_ifactor, double& dtmax, fort::vec<std::int8_t>& ibin,
                    fort::vec<std::int8_t>& ibin_wake, fort::vec<std::int8_t>& ibin_sts, bin_table& ibin_dts);

// Records the limiter dtchar_in when dtcheck is still set and its step dtopt equals dti.
void check_dtmin(bool& dtcheck, double dti, double dtopt, double dtrat, int& ndtopt, double& dtoptfacmean,
                 double& dtoptfacmax, std::string& dtchar_out, std::string_view dtchar_in);

// Reports ------------------------------------------------------------------------------

// CPU time per bin, charged to the shallowest bin due at istepfrac (returned in inbin).
void update_time_per_bin(float dtcpu, int istepfrac_in, std::int8_t nbinmax_in, fort::arr<float, maxbins + 1, 0>& timeperbin,
                         int& inbin);
// Particle number printed last by print_dtlog_ind.
inline constinit int nplast = 0;
// One log line of a sub-step.
void print_dtlog_ind(int iprint, int ifrac, int nfrac, double time, double dt, std::int64_t nactive, float tcpu, int np);
// Throughput of individual timesteps against a full step.
void print_dtind_efficiency(int iverbose, std::int64_t nalive, std::int64_t nmoved, float& tall, float tlast, int icall);
// Table of particles (by type, when several types are present) and CPU time per bin.
void write_binsummary(int npart, std::int8_t nbinmax_in, double dtmax, const fort::arr<float, maxbins + 1, 0>& timeperbin,
                      const fort::vec<std::int8_t>& iphase, const fort::vec<std::int8_t>& ibin,
                      const fort::cols<double, 4>& xyzh);

}  // namespace corvane::timestep_ind
