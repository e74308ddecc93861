#include "main/centreofmass.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "main/fort/fort.hpp"
#include "main/io.hpp"
#include "main/mpiutils.hpp"
#include "main/omputils.hpp"
#include "main/part.hpp"

namespace corvane::centreofmass {

namespace {

constexpr double tiny = fort::tiny8;  // smallest positive normal double

// The particle sums are split into this many contiguous blocks, whatever the thread count;
// each block is summed in particle order and the block sums are added in block order, so the
// totals do not depend on how the blocks are shared among threads.
constexpr long nblocks = 256;

// Mass of particle i of the store: the mass of its type when the type array is stored and the
// type is one of 1..8, else the gas mass. The type masses and the type array are read once,
// before the particle loops, into a table of the mass for every value a stored type byte can
// take, so that the per-particle look-up is a load and a table index.
struct particle_masses {
  const std::int8_t* iphase = nullptr;  // iphase(1) at iphase[0]
  unsigned long ntyped = 0;             // particles 1..ntyped have a stored type
  double gas_mass = 0.0;
  std::array<double, 256> mass_of_byte{};  // indexed by the type byte as an unsigned value

  explicit particle_masses(bool stored) {
    if (stored) {
      ntyped = static_cast<unsigned long>(std::max(part::iphase.size(), 0L));
      iphase = ntyped > 0 ? &part::iphase(1) : nullptr;
    }
    gas_mass = part::massoftype(1);
    for (int b = 0; b < 256; ++b) {
      const int itype = part::iamtype(static_cast<std::int8_t>(static_cast<std::uint8_t>(b)));
      mass_of_byte[static_cast<std::size_t>(b)] =
          itype >= 1 && itype <= part::maxtypes ? part::massoftype(itype) : gas_mass;
    }
  }
  double operator()(long i) const {
    // i - 1 as unsigned: below 1 it wraps beyond every count
    if (static_cast<unsigned long>(i - 1) < ntyped)
      return mass_of_byte[static_cast<std::uint8_t>(iphase[i - 1])];
    return gas_mass;
  }
};

// The type array is stored when it has one entry per slot of the position array of the store.
bool types_are_stored() {
  return part::iphase.size() > 0 && part::iphase.size() == part::xyzh.size2();
}

// Sums NS quantities over particles lo..hi (1-based) in fixed blocks; add(i, acc) adds
// particle i's contributions to acc.
template <int NS, class Add>
std::array<double, NS> blocked_sum(long lo, long hi, Add add) {
  std::array<double, NS> total{};
  const long n = hi - lo + 1;
  if (n <= 0) return total;
  const long nb = std::min(nblocks, n);
  double sums[nblocks][NS] = {};
#pragma omp parallel for schedule(static) default(none) shared(sums, add) firstprivate(lo, n, nb)
  for (long b = 0; b < nb; ++b) {
    const long i1 = lo - 1 + omputils::block_first(n, nb, b);
    const long i2 = lo - 1 + omputils::block_last(n, nb, b);
    std::array<double, NS> acc{};
    for (long i = i1; i <= i2; ++i) add(i, acc);
    for (int k = 0; k < NS; ++k) sums[b][k] = acc[static_cast<std::size_t>(k)];
  }
  for (long b = 0; b < nb; ++b)
    for (int k = 0; k < NS; ++k) total[static_cast<std::size_t>(k)] += sums[b][k];
  return total;
}

// Adds the sums of all processes.
template <std::size_t N>
void sum_over_processes(std::array<double, N>& s) {
  const std::vector<double> total = mpiutils::reduceall_mpi_realarr("+", s);
  std::copy(total.begin(), total.end(), s.begin());
}

}  // namespace

template <int NV>
void get_centreofmass(std::array<double, 3>& xcom, std::array<double, 3>& vcom, int npart,
                      const fort::cols<double, 4>& xyzh, const fort::cols<double, NV>& vxyzu,
                      const com_opts& opts) {
  const long first = opts.first.value_or(1);
  const particle_masses particle_mass(types_are_stored());
  // sums: mass, m x (3), m v (3)
  auto add = [&](long i, std::array<double, 7>& s) {
    const double hi = xyzh(4, i);
    if (part::isdead_or_accreted(hi)) return;
    const double pmassi = particle_mass(i);
    s[0] += pmassi;
    s[1] += pmassi * xyzh(1, i);
    s[2] += pmassi * xyzh(2, i);
    s[3] += pmassi * xyzh(3, i);
    s[4] += pmassi * vxyzu(1, i);
    s[5] += pmassi * vxyzu(2, i);
    s[6] += pmassi * vxyzu(3, i);
  };
  std::array<double, 7> s = blocked_sum<7>(first, first + npart - 1, add);

  if (io::id == io::master && opts.nptmass && opts.xyzmh_ptmass && opts.vxyz_ptmass) {
    const auto& xyzmh = *opts.xyzmh_ptmass;
    const auto& vxyz = *opts.vxyz_ptmass;
    for (long k = 1; k <= *opts.nptmass; ++k) {
      const double pmassi = xyzmh(4, k);
      s[0] += pmassi;
      for (int j = 1; j <= 3; ++j) {
        s[static_cast<std::size_t>(j)] += pmassi * xyzmh(j, k);
        s[static_cast<std::size_t>(3 + j)] += pmassi * vxyz(j, k);
      }
    }
  }
  sum_over_processes(s);
  const double totmass = s[0];
  if (totmass > tiny) {
    xcom = {s[1] / totmass, s[2] / totmass, s[3] / totmass};
    vcom = {s[4] / totmass, s[5] / totmass, s[6] / totmass};
  } else {
    xcom = {0.0, 0.0, 0.0};
    vcom = {0.0, 0.0, 0.0};
  }
  if (opts.mass) *opts.mass = totmass;
}

template <int NV>
void reset_centreofmass(int npart, fort::cols<double, 4>& xyzh, fort::cols<double, NV>& vxyzu,
                        const reset_opts& opts) {
  const bool with_sinks = opts.nptmass && opts.xyzmh_ptmass && opts.vxyz_ptmass;
  const com_opts copts{.nptmass = with_sinks ? opts.nptmass : std::nullopt,
                       .xyzmh_ptmass = opts.xyzmh_ptmass,
                       .vxyz_ptmass = opts.vxyz_ptmass};
  std::array<double, 3> xcom{}, vcom{};
  get_centreofmass(xcom, vcom, npart, xyzh, vxyzu, copts);
  const std::array<double, 3> xcomold = xcom;

#pragma omp parallel for schedule(static) default(none) shared(xyzh, vxyzu, xcom, vcom) firstprivate(npart)
  for (long i = 1; i <= npart; ++i) {
    for (int j = 1; j <= 3; ++j) {
      xyzh(j, i) -= xcom[static_cast<std::size_t>(j - 1)];
      vxyzu(j, i) -= vcom[static_cast<std::size_t>(j - 1)];
    }
  }
  if (with_sinks) {
    auto& xyzmh = *opts.xyzmh_ptmass;
    auto& vxyz = *opts.vxyz_ptmass;
    for (long k = 1; k <= *opts.nptmass; ++k) {
      for (int j = 1; j <= 3; ++j) {
        xyzmh(j, k) -= xcom[static_cast<std::size_t>(j - 1)];
        vxyz(j, k) -= vcom[static_cast<std::size_t>(j - 1)];
      }
    }
  }
  get_centreofmass(xcom, vcom, npart, xyzh, vxyzu, copts);
  fort::write(io::iprint, "(' reset CofM: (',3(es9.2,1x),') -> (',3(es9.2,1x),')')", xcomold, xcom);
}

void correct_bulk_motion() {
  const int npart = part::npart;
  const int nptmass = part::nptmass;
  const particle_masses particle_mass(types_are_stored());
  const bool have_accel = part::fxyzu.size2() >= npart;
  const auto& xyzh = part::xyzh;
  const auto& vxyzu = part::vxyzu;
  const auto& fxyzu = part::fxyzu;
  // sums: mass, m v (3), m a (3)
  auto add = [&](long i, std::array<double, 7>& s) {
    if (part::isdead_or_accreted(xyzh(4, i))) return;
    const double pmassi = particle_mass(i);
    s[0] += pmassi;
    for (int j = 1; j <= 3; ++j) {
      s[static_cast<std::size_t>(j)] += pmassi * vxyzu(j, i);
      if (have_accel) s[static_cast<std::size_t>(3 + j)] += pmassi * fxyzu(j, i);
    }
  };
  std::array<double, 7> s = blocked_sum<7>(1, npart, add);
  for (long k = 1; k <= nptmass; ++k) {
    const double pmassi = part::xyzmh_ptmass(4, k);
    s[0] += pmassi;
    for (int j = 1; j <= 3; ++j) s[static_cast<std::size_t>(j)] += pmassi * part::vxyz_ptmass(j, k);
  }
  sum_over_processes(s);
  const double totmass = s[0];
  // A set without mass has no mean motion to remove.
  if (!(totmass > tiny)) return;
  const std::array<double, 3> vmean{s[1] / totmass, s[2] / totmass, s[3] / totmass};
  const std::array<double, 3> amean{s[4] / totmass, s[5] / totmass, s[6] / totmass};
  if (io::id == io::master && io::iverbose > 1) {
    fort::write_list(io::iprint, " correcting bulk motion ", vmean);
  }
  auto& v = part::vxyzu;
  auto& f = part::fxyzu;
#pragma omp parallel for schedule(static) default(none) shared(xyzh, v, f, vmean, amean) firstprivate(npart, have_accel)
  for (long i = 1; i <= npart; ++i) {
    if (part::isdead_or_accreted(xyzh(4, i))) continue;
    for (int j = 1; j <= 3; ++j) {
      v(j, i) -= vmean[static_cast<std::size_t>(j - 1)];
      if (have_accel) f(j, i) -= amean[static_cast<std::size_t>(j - 1)];
    }
  }
  for (long k = 1; k <= nptmass; ++k)
    for (int j = 1; j <= 3; ++j) part::vxyz_ptmass(j, k) -= vmean[static_cast<std::size_t>(j - 1)];
}

template <int NV>
void get_total_angular_momentum(const fort::cols<double, 4>& xyzh,
                                const fort::cols<double, NV>& vxyz, int npart,
                                std::array<double, 3>& l_tot, const angmom_opts& opts) {
  const long first = opts.first.value_or(1);
  const particle_masses particle_mass(types_are_stored());
  auto add = [&](long i, std::array<double, 3>& l) {
    if (part::isdead_or_accreted(xyzh(4, i))) return;
    const double pmassi = particle_mass(i);
    const double x = xyzh(1, i), y = xyzh(2, i), z = xyzh(3, i);
    const double vx = vxyz(1, i), vy = vxyz(2, i), vz = vxyz(3, i);
    l[0] += pmassi * (y * vz - z * vy);
    l[1] += pmassi * (z * vx - x * vz);
    l[2] += pmassi * (x * vy - y * vx);
  };
  l_tot = blocked_sum<3>(first, first + npart - 1, add);
  if (opts.npart_ptmass && opts.xyzmh_ptmass && opts.vxyz_ptmass) {
    const auto& xyzmh = *opts.xyzmh_ptmass;
    const auto& vxyzp = *opts.vxyz_ptmass;
    for (long k = 1; k <= *opts.npart_ptmass; ++k) {
      const double pmassi = xyzmh(4, k);
      const double x = xyzmh(1, k), y = xyzmh(2, k), z = xyzmh(3, k);
      const double vx = vxyzp(1, k), vy = vxyzp(2, k), vz = vxyzp(3, k);
      l_tot[0] += pmassi * (y * vz - z * vy);
      l_tot[1] += pmassi * (z * vx - x * vz);
      l_tot[2] += pmassi * (x * vy - y * vx);
    }
  }
  sum_over_processes(l_tot);
}

template void get_centreofmass<3>(std::array<double, 3>&, std::array<double, 3>&, int,
                                  const fort::cols<double, 4>&, const fort::cols<double, 3>&,
                                  const com_opts&);
template void get_centreofmass<4>(std::array<double, 3>&, std::array<double, 3>&, int,
                                  const fort::cols<double, 4>&, const fort::cols<double, 4>&,
                                  const com_opts&);
template void reset_centreofmass<3>(int, fort::cols<double, 4>&, fort::cols<double, 3>&,
                                    const reset_opts&);
template void reset_centreofmass<4>(int, fort::cols<double, 4>&, fort::cols<double, 4>&,
                                    const reset_opts&);
template void get_total_angular_momentum<3>(const fort::cols<double, 4>&,
                                            const fort::cols<double, 3>&, int,
                                            std::array<double, 3>&, const angmom_opts&);
template void get_total_angular_momentum<4>(const fort::cols<double, 4>&,
                                            const fort::cols<double, 4>&, int,
                                            std::array<double, 3>&, const angmom_opts&);

}  // namespace corvane::centreofmass
