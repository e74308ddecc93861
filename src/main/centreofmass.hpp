#pragma once
// Mass-weighted global quantities of the particles and sinks: centre of mass and its velocity,
// the move to the centre-of-mass frame at rest, removal of bulk motion, and the total angular
// momentum. Dead and accreted particles (h < tiny) are left out of every sum. The sums are
// taken over fixed blocks of particles and the block sums added in block order, so the results
// are the same bit for bit whatever the number of threads.
#include <array>
#include <optional>

#include "main/fort/arrays.hpp"

namespace corvane::centreofmass {

struct com_opts {
  std::optional<int> nptmass{};
  const fort::cols<double, 17>* xyzmh_ptmass = nullptr;
  const fort::cols<double, 3>* vxyz_ptmass = nullptr;
  double* mass = nullptr;      // receives the total mass
  std::optional<long> first{};   // particles first..first+npart-1 of the arrays (default 1)
};

// Centre of mass xcom and its velocity vcom of live particles 1..npart and, when nptmass and
// both sink arrays are given, of sinks 1..nptmass. A total mass not above tiny gives zeros.
// Particle masses come from part::massoftype and the types in part::iphase.
template <int NV>
void get_centreofmass(std::array<double, 3>& xcom, std::array<double, 3>& vcom, int npart,
                      const fort::cols<double, 4>& xyzh, const fort::cols<double, NV>& vxyzu,
                      const com_opts& opts = {});

struct reset_opts {
  std::optional<int> nptmass{};
  fort::cols<double, 17>* xyzmh_ptmass = nullptr;
  fort::cols<double, 3>* vxyz_ptmass = nullptr;
};

// Shifts particles 1..npart (live or not) and the sinks to the centre-of-mass frame at rest
// and prints the centre of mass before and after on the log unit.
template <int NV>
void reset_centreofmass(int npart, fort::cols<double, 4>& xyzh, fort::cols<double, NV>& vxyzu,
                        const reset_opts& opts = {});

// Removes the mean velocity and mean acceleration from the particles of the store and the mean
// velocity from its sinks. A set without mass is left unchanged.
void correct_bulk_motion();

struct angmom_opts {
  const fort::cols<double, 17>* xyzmh_ptmass = nullptr;
  const fort::cols<double, 3>* vxyz_ptmass = nullptr;
  std::optional<int> npart_ptmass{};
  std::optional<long> first{};  // particles first..first+npart-1 of the arrays (default 1)
};

// Total angular momentum of live particles 1..npart and, when npart_ptmass and both sink
// arrays are given, of sinks 1..npart_ptmass.
template <int NV>
void get_total_angular_momentum(const fort::cols<double, 4>& xyzh,
                                const fort::cols<double, NV>& vxyz, int npart,
                                std::array<double, 3>& l_tot, const angmom_opts& opts = {});

extern template void get_centreofmass<3>(std::array<double, 3>&, std::array<double, 3>&, int,
                                         const fort::cols<double, 4>&,
                                         const fort::cols<double, 3>&, const com_opts&);
extern template void get_centreofmass<4>(std::array<double, 3>&, std::array<double, 3>&, int,
                                         const fort::cols<double, 4>&,
                                         const fort::cols<double, 4>&, const com_opts&);
extern template void reset_centreofmass<3>(int, fort::cols<double, 4>&, fort::cols<double, 3>&,
                                           const reset_opts&);
extern template void reset_centreofmass<4>(int, fort::cols<double, 4>&, fort::cols<double, 4>&,
                                           const reset_opts&);
extern template void get_total_angular_momentum<3>(const fort::cols<double, 4>&,
                                                   const fort::cols<double, 3>&, int,
                                                   std::array<double, 3>&, const angmom_opts&);
extern template void get_total_angular_momentum<4>(const fort::cols<double, 4>&,
                                                   const fort::cols<double, 4>&, int,
                                                   std::array<double, 3>&, const angmom_opts&);

}  // namespace corvane::centreofmass
