#include "main/part.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "main/allocutils.hpp"
#include "main/dim.hpp"
#include "main/io.hpp"

namespace corvane::part {

namespace {

// An optional per-particle array is stored when its run-time bound equals dim::maxp.
bool stored(int bound) { return bound == dim::maxp; }

// ---------------------------------------------------------------------------------------
// The arrays of the store, one row each, in the order of allocation and of the memory
// report: the report name, what the store does with the array besides allocating and
// releasing it, and its extents (fixed numbers, or pointers to the run-time bounds of dim,
// read when the store is allocated). Allocation, the first touch, release, the two particle
// copies and the reordering all run over this table; a new array is one more row.
// ---------------------------------------------------------------------------------------
enum array_use : unsigned {
  touched = 1u,     // pages first touched by the threads when allocated
  copied = 2u,      // copied by copy_particle (the quantities the evolution carries)
  copied_all = 4u,  // copied by copy_particle_all
  permuted = 8u,    // permuted by reorder_particles
};

struct extent {
  int fixed = 0;
  const int* bound = nullptr;
  bool bounded = false;  // the extent follows a run-time bound (known without comparing addresses)
  constexpr extent() = default;
  constexpr extent(int n) : fixed(n) {}
  constexpr extent(const int* b) : bound(b), bounded(true) {}
  long value() const { return bound ? *bound : fixed; }
};

struct store_array {
  std::string_view name;
  unsigned use = 0;
  std::array<extent, 4> ext{};
  const int* particles = nullptr;  // bound of the particle index; none for the sink arrays
  void (*allocate)(const store_array&) = nullptr;
  void (*release)() = nullptr;
  std::span<std::byte> (*memory)() = nullptr;
  void (*copy)(int src, int dst) = nullptr;
  void (*permute)(std::span<const std::int32_t> iorder, int np) = nullptr;

  bool has(unsigned u) const { return (use & u) != 0; }
  // The copies and the reordering skip an array whose particle bound is not dim::maxp.
  bool stored_here() const { return particles != nullptr && stored(*particles); }
};

template <auto& A, std::size_t R>
void allocate_op(const store_array& r) {
  [&]<std::size_t... K>(std::index_sequence<K...>) {
    allocutils::allocate_array(r.name, A, r.ext[K].value()...);
  }(std::make_index_sequence<R>{});
}
template <auto& A>
void release_op() {
  A.deallocate();
}
template <auto& A>
std::span<std::byte> memory_op() {
  return std::as_writable_bytes(std::span(A.data(), static_cast<std::size_t>(A.size())));
}
template <auto& A>
void copy_op(int src, int dst) {
  using T = std::remove_reference_t<decltype(A)>;
  if constexpr (requires { T::ncomp; }) {
    std::copy_n(A.col(src).data(), T::ncomp, A.col(dst).data());
  } else if constexpr (requires { A.size1(); }) {
    for (long k = 1; k <= A.size2(); ++k) A(dst, k) = A(src, k);  // particle index first
  } else {
    A(dst) = A(src);
  }
}
template <auto& A>
void permute_op(std::span<const std::int32_t> iorder, int np) {
  copy_array(A, iorder, np);
}

template <auto& A, class... E>
constexpr store_array row(std::string_view name, unsigned use, E... e) {
  store_array r{.name = name,
                .use = use,
                .ext = {extent(e)...},
                .allocate = &allocate_op<A, sizeof...(E)>,
                .release = &release_op<A>,
                .memory = &memory_op<A>,
                .copy = &copy_op<A>};
  // the first run-time bound is the particle index's; compile-time evaluation under the
  // undefined-behaviour sanitizer cannot compare the bounds' addresses, so flags decide
  bool found = false;
  for (const extent& x : r.ext) {
    if (x.bounded && !found) {
      r.particles = x.bound;
      found = true;
    }
  }
  if constexpr (!requires { A.size1(); }) r.permute = &permute_op<A>;
  return r;
}

constexpr unsigned carried = touched | copied | copied_all | permuted;

constexpr std::array store_arrays{
    row<xyzh>("xyzh", carried, 4, &dim::maxp),
    row<xyzh_soa>("xyzh_soa", touched | copied_all, &dim::maxp, 4),
    row<vxyzu>("vxyzu", carried, dim::maxvxyzu, &dim::maxp),
    row<alphaind>("alphaind", copied | copied_all | permuted, dim::nalpha, &dim::maxalpha),
    row<divcurlv>("divcurlv", carried, dim::ndivcurlv, &dim::maxp),
    row<dvdx>("dvdx", touched | copied_all | permuted, 9, &dim::maxdvdx),
    row<divcurlb>("divcurlB", touched | copied_all | permuted, dim::ndivcurlb, &dim::maxp),
    row<bevol>("Bevol", permuted, dim::maxbevol, &dim::maxmhd),
    row<bxyz>("Bxyz", permuted, 3, &dim::maxmhd),
    row<iorig>("iorig", touched | permuted, &dim::maxp),  // copies give identities themselves
    row<dustprop>("dustprop", permuted, 2, &dim::maxp_growth),
    row<dustgasprop>("dustgasprop", permuted, 4, &dim::maxp_growth),
    row<vrelvf>("VrelVf", permuted, &dim::maxp_growth),
    row<eos_vars>("eosvars", carried, maxeosvars, &dim::maxan),
    row<dustfrac>("dustfrac", permuted, dim::maxdusttypes, &dim::maxp_dustfrac),
    row<dustevol>("dustevol", permuted, dim::maxdustsmall, &dim::maxp_dustfrac),
    row<ddustevol>("ddustevol", permuted, dim::maxdustsmall, &dim::maxdustan),
    row<ddustprop>("ddustprop", permuted, 2, &dim::maxp_growth),
    row<deltav>("deltav", permuted, 3, dim::maxdustsmall, &dim::maxp_dustfrac),
    row<pxyzu>("pxyzu", permuted, dim::maxvxyzu, &dim::maxgr),
    row<dens>("dens", permuted, &dim::maxgr),
    row<metrics>("metrics", permuted, 4, 4, 2, &dim::maxgr),
    row<metricderivs>("metricderivs", permuted, 4, 4, 3, &dim::maxgr),
    row<xyzmh_ptmass>("xyzmh_ptmass", touched, dim::nsinkproperties, dim::maxptmass),
    row<vxyz_ptmass>("vxyz_ptmass", touched, 3, dim::maxptmass),
    row<fxyz_ptmass>("fxyz_ptmass", touched, 4, dim::maxptmass),
    row<fxyz_ptmass_sinksink>("fxyz_ptmass_sinksink", touched, 4, dim::maxptmass),
    row<poten>("poten", copied | copied_all | permuted, &dim::maxgrav),
    row<n_r>("n_R", permuted, 4, &dim::maxmhdni),
    row<n_electront>("n_electronT", permuted, &dim::maxne),
    row<eta_nimhd>("eta_nimhd", permuted, 4, &dim::maxmhdni),
    row<luminosity>("luminosity", copied_all | permuted, &dim::maxlum),
    row<fxyzu>("fxyzu", touched | copied_all | permuted, dim::maxvxyzu, &dim::maxan),
    row<dbevol>("dBevol", permuted, dim::maxbevol, &dim::maxmhdan),
    row<divbsymm>("divBsymm", permuted, &dim::maxmhdan),
    row<fext>("fext", carried, 3, &dim::maxan),
    row<vpred>("vpred", touched | copied_all | permuted, dim::maxvxyzu, &dim::maxan),
    row<ppred>("ppred", permuted, dim::maxvxyzu, &dim::maxgran),
    row<dustpred>("dustpred", permuted, dim::maxdustsmall, &dim::maxdustan),
    row<bpred>("Bpred", permuted, dim::maxbevol, &dim::maxmhdan),
    row<dustproppred>("dustproppred", permuted, 2, &dim::maxp_growth),
    row<dust_temp>("dust_temp", permuted, &dim::maxtdust),
    row<rad>("rad", permuted, maxirad, &dim::maxprad),
    row<radpred>("radpred", permuted, maxirad, &dim::maxprad),
    row<drad>("drad", permuted, maxirad, &dim::maxprad),
    row<radprop>("radprop", permuted, maxradprop, &dim::maxprad),
    row<ibin>("ibin", carried, &dim::maxan),
    row<ibin_old>("ibin_old", carried, &dim::maxan),
    row<ibin_wake>("ibin_wake", carried, &dim::maxan),
    row<dt_in>("dt_in", carried, &dim::maxan),
    row<twas>("twas", carried, &dim::maxan),
    row<iphase>("iphase", carried, &dim::maxphase),
    row<iphase_soa>("iphase_soa", touched | copied_all, &dim::maxphase),
    row<gradh>("gradh", carried, dim::ngradh, &dim::maxgradh),
    row<tstop>("tstop", touched | permuted, dim::maxdusttypes, &dim::maxan),
    row<ll>("ll", touched, &dim::maxan),  // the index list itself; the dead list is relinked
    row<ibelong>("ibelong", touched | copied_all | permuted, &dim::maxp),
    row<istsactive>("istsactive", touched | copied_all | permuted, &dim::maxsts),
    row<ibin_sts>("ibin_sts", touched | copied_all | permuted, &dim::maxsts),
    row<abundance>("abundance", copied | copied_all | permuted, dim::nabundances, &dim::maxp_h2),
    row<gamma_chem>("gamma_chem", permuted, &dim::maxp_krome),
    row<mu_chem>("mu_chem", permuted, &dim::maxp_krome),
    row<t_chem>("T_chem", permuted, &dim::maxp_krome),
    row<dudt_chem>("dudt_chem", permuted, &dim::maxp_krome),
};

// Type of slot i as counted in npartoftype: gas when types are not stored or untyped.
int counted_type(int i) {
  if (!stored(dim::maxphase)) return igas;
  const int t = iamtype(iphase(i));
  return t <= 0 ? igas : t;
}

void check_conserved(int np, const char* where) {
  long ntot_types = 0;
  for (int t = 1; t <= maxtypes; ++t) ntot_types += npartoftype(t);
  if (ntot_types != np) io::fatal(where, "particles not conserved");
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Lifecycle
// ---------------------------------------------------------------------------------------
void allocate_part() {
  std::vector<std::span<std::byte>> pages;
  for (const store_array& a : store_arrays) {
    a.allocate(a);
    if (a.has(touched)) pages.push_back(a.memory());
  }
  // The allocator leaves the memory untouched; the pages are placed here, all in one region.
  allocutils::first_touch(pages);
}

void deallocate_part() {
  for (const store_array& a : store_arrays) a.release();
}

void init_part() {
  massoftype.fill(0.0);
  npart = 0;
  nptmass = 0;
  npartoftype.fill(0);
  xyzmh_ptmass.fill(0.0);
  vxyz_ptmass.fill(0.0);
  // The per-particle arrays set to zero (all bits zero is 0 for the reals too) are zeroed by
  // all the threads, each its share of the particles, as the first touch placed them.
  std::vector<std::span<std::byte>> zeroed;
  const auto zero = [&zeroed](auto& a) {
    if (a.size() > 0) zeroed.push_back(std::as_writable_bytes(std::span(a.data(), static_cast<std::size_t>(a.size()))));
  };
  if (dim::maxphase > 0) zero(iphase);
  if (stored(dim::maxalpha)) zero(alphaind);
  zero(divcurlv);
  if (stored(dim::maxdvdx)) zero(dvdx);
  zero(divcurlb);
  if (dim::maxgrav > 0) zero(poten);
  zero(ibin);
  zero(ibin_old);
  zero(ibin_wake);
  allocutils::first_touch(zeroed);
  ndustsmall = 0;
  ndustlarge = 0;
  if (stored(dim::maxp_h2)) {
    abundance.fill(0.0);
    for (long i = 1; i <= abundance.size2(); ++i) abundance(ihi, i) = 1.0;
  }
  ideadhead = 0;
  const int maxp = dim::maxp;
  std::int32_t* ior = iorig.data();
#pragma omp parallel for schedule(static) default(none) shared(ior) firstprivate(maxp)
  for (int i = 1; i <= maxp; ++i) ior[i - 1] = i;
  norig = maxp;
}

// ---------------------------------------------------------------------------------------
// Types
// ---------------------------------------------------------------------------------------
void set_particle_type(int i, int itype) {
  if (stored(dim::maxphase)) {
    iphase(i) = isetphase(itype, true);
  } else if (itype != igas) {
    io::fatal("set_particle_type", "attempt to setup a particle of type > 1, but iphase not allocated");
  }
}

void remove_particle_from_npartoftype(int i, fort::arr<std::int32_t, maxtypes>& npoftype) {
  npoftype(counted_type(i)) -= 1;
}

int get_ntypes(std::span<const std::int32_t> noftype) {
  for (std::size_t k = noftype.size(); k > 0; --k)
    if (noftype[k - 1] > 0) return static_cast<int>(k);
  return 0;
}
int get_ntypes(const fort::arr<std::int32_t, maxtypes>& noftype) { return get_ntypes(noftype.span()); }

double get_pmass(int i, bool use_gas) {
  if (use_gas || iphase(i) == 0) return massoftype(igas);
  return massoftype(iamtype(iphase(i)));
}

// ---------------------------------------------------------------------------------------
// Dead list, killing and compaction
// ---------------------------------------------------------------------------------------
namespace {
void kill_impl(int i, fort::arr<std::int32_t, maxtypes>* npoftype) {
  if (i < 1 || i > npart) return;
  if (isdeadh(xyzh(4, i))) return;
  xyzh(4, i) = 0.0;
  if (npoftype) remove_particle_from_npartoftype(i, *npoftype);
  ll(i) = ideadhead;
  ideadhead = i;
}
}  // namespace

void kill_particle(int i) { kill_impl(i, nullptr); }
void kill_particle(int i, fort::arr<std::int32_t, maxtypes>& npoftype) { kill_impl(i, &npoftype); }

int count_dead_particles() {
  int n = 0;
  for (int i = ideadhead; i > 0; i = ll(i)) ++n;
  return n;
}

bool take_off_dead_list(int i) {
  int prev = 0;
  for (int k = ideadhead; k > 0; prev = k, k = ll(k)) {
    if (k != i) continue;
    if (prev == 0) {
      ideadhead = ll(k);
    } else {
      ll(prev) = ll(k);
    }
    return true;
  }
  return false;
}

void shuffle_part(int& np) {
  while (ideadhead != 0) {
    const int d = ideadhead;
    if (d > np) {
      ideadhead = ll(d);
    } else {
      if (!isdeadh(xyzh(4, np))) {
        copy_particle_all(np, d, false);
        ideadhead = ll(d);
      }
      np -= 1;
    }
    if (np < 0) io::fatal("shuffle", "npart < 0");
  }
}

namespace {
double dist2(const std::array<double, 3>& c, int i) {
  const double dx = xyzh(1, i) - c[0], dy = xyzh(2, i) - c[1], dz = xyzh(3, i) - c[2];
  return dx * dx + dy * dy + dz * dz;
}
}  // namespace

void delete_particles_inside_radius(const std::array<double, 3>& center, double radius, int& np,
                                    fort::arr<std::int32_t, maxtypes>& npoftype) {
  for (int i = 1; i <= np; ++i)
    if (std::sqrt(dist2(center, i)) < radius) kill_particle(i, npoftype);
  shuffle_part(np);
}

void delete_particles_outside_sphere(const std::array<double, 3>& center, double radius, int& np) {
  const double r2 = radius * radius;
  for (int i = 1; i <= np; ++i)
    if (dist2(center, i) > r2) kill_particle(i, npartoftype);
  shuffle_part(np);
  check_conserved(np, "del_part_outside_sphere");
}

void delete_dead_particles_inside_radius(const std::array<double, 3>& center, double radius, int& np) {
  const double r2 = radius * radius;
  for (int i = 1; i <= npart; ++i)
    if (isdead_or_accreted(xyzh(4, i)) && dist2(center, i) > r2) kill_particle(i, npartoftype);
  shuffle_part(np);
  check_conserved(np, "del_dead_part_outside_sphere");
}

void delete_dead_or_accreted_particles(int& np, fort::arr<std::int32_t, maxtypes>& npoftype) {
  for (int i = 1; i <= np; ++i)
    if (isdead_or_accreted(xyzh(4, i))) kill_particle(i, npoftype);
  shuffle_part(np);
}

void delete_particles_outside_cylinder(const std::array<double, 3>& center, double radius, double zmax) {
  for (int i = 1; i <= npart; ++i) {
    const double dx = xyzh(1, i) - center[0], dy = xyzh(2, i) - center[1];
    if (std::sqrt(dx * dx + dy * dy) > radius || std::fabs(xyzh(3, i)) > zmax)
      kill_particle(i, npartoftype);
  }
}

void accrete_particles_outside_sphere(double radius) {
  const double r2 = radius * radius;
  const int n = npart;
  double* x = xyzh.data();
#pragma omp parallel for schedule(static) default(none) shared(x) firstprivate(n, r2)
  for (int i = 0; i < n; ++i) {
    double* p = x + 4L * i;
    if (p[0] * p[0] + p[1] * p[1] + p[2] * p[2] > r2) p[3] = -std::fabs(p[3]);
  }
}

void delete_particles_outside_box(double xmin, double xmax, double ymin, double ymax, double zmin,
                                  double zmax) {
  for (int i = 1; i <= npart; ++i) {
    const double x = xyzh(1, i), y = xyzh(2, i), z = xyzh(3, i);
    if (x < xmin || x > xmax || y < ymin || y > ymax || z < zmin || z > zmax)
      xyzh(4, i) = -std::fabs(xyzh(4, i));
  }
}

int change_status_pos(int np, double x, double y, double z, double h, double vx, double vy, double vz) {
  int slot = 0;
  for (int i = 1; i <= np; ++i) {
    if (isdead_or_accreted(xyzh(4, i))) {
      slot = i;
      break;
    }
  }
  if (slot == 0) return 0;
  // A killed slot leaves the dead list, otherwise the next compaction would fill it with
  // the particle from the end and lose the revived one; it counts in its type again.
  if (isdeadh(xyzh(4, slot)) && take_off_dead_list(slot)) npartoftype(counted_type(slot)) += 1;
  xyzh(1, slot) = x;
  xyzh(2, slot) = y;
  xyzh(3, slot) = z;
  xyzh(4, slot) = h;
  vxyzu(1, slot) = vx;
  vxyzu(2, slot) = vy;
  vxyzu(3, slot) = vz;
  return slot;
}

namespace {
void copy_identity(int src, int dst, bool new_part) {
  if (new_part) {
    norig += 1;
    iorig(dst) = norig;
  } else {
    iorig(dst) = iorig(src);
  }
}
}  // namespace

namespace {
void copy_stored(unsigned use, int src, int dst) {
  for (const store_array& a : store_arrays)
    if (a.has(use) && a.stored_here()) a.copy(src, dst);
}
}  // namespace

void copy_particle(int src, int dst, bool new_part) {
  copy_stored(copied, src, dst);
  copy_identity(src, dst, new_part);
}

void copy_particle_all(int src, int dst, bool new_part) {
  copy_stored(copied_all, src, dst);
  copy_identity(src, dst, new_part);
}

// ---------------------------------------------------------------------------------------
// Reordering
// ---------------------------------------------------------------------------------------
void reorder_particles(const fort::vec<std::int32_t>& iorder, int np) { reorder_particles(iorder.span(), np); }

void reorder_particles(std::span<const std::int32_t> iorder, int np) {
  // Dead slots move with their particles: remember the list before the permutation and
  // relink it at the new slots afterwards (unless the list is the index list itself).
  std::vector<int> deadlist;
  const bool relink = ideadhead != 0 && iorder.data() != ll.data();
  if (relink)
    for (int i = ideadhead; i > 0; i = ll(i)) deadlist.push_back(i);

  for (const store_array& a : store_arrays)
    if (a.has(permuted) && a.stored_here()) a.permute(iorder, np);

  if (relink) {
    std::vector<int> newslot(static_cast<std::size_t>(std::max(np, 0)) + 1, 0);
    for (int k = 1; k <= np; ++k) newslot[static_cast<std::size_t>(iorder[static_cast<std::size_t>(k - 1)])] = k;
    for (int& s : deadlist)
      if (s <= np) s = newslot[static_cast<std::size_t>(s)];
    ideadhead = deadlist.front();
    for (std::size_t k = 0; k < deadlist.size(); ++k)
      ll(deadlist[k]) = k + 1 < deadlist.size() ? deadlist[k + 1] : 0;
  }
}

// ---------------------------------------------------------------------------------------
// Exchange record
// ---------------------------------------------------------------------------------------
namespace {
class packer {
 public:
  explicit packer(std::span<double, ipartbufsize> b) : buf_(b) {}
  void put(double v) {
    if (n_ >= ipartbufsize) io::fatal("fill_sendbuf", "error in send buffer size");
    buf_[static_cast<std::size_t>(n_++)] = v;
  }
  template <class T, int N>
  void put(const fort::cols<T, N>& a, int i) {
    for (int k = 1; k <= N; ++k) put(static_cast<double>(a(k, i)));
  }
  int count() const { return n_; }

 private:
  std::span<double, ipartbufsize> buf_;
  int n_ = 0;
};
}  // namespace

void fill_sendbuf(int i, std::span<double, ipartbufsize> xtemp) {
  if (i < 1) io::fatal("fill_sendbuf", "error in send buffer size");
  packer p(xtemp);
  p.put(xyzh, i);
  p.put(vxyzu, i);
  p.put(vpred, i);
  p.put(fxyzu, i);
  p.put(fext, i);
  p.put(static_cast<double>(divcurlv(1, i)));
  if (stored(dim::maxalpha)) p.put(alphaind, i);
  if (stored(dim::maxgradh)) p.put(gradh, i);
  if (stored(dim::maxphase)) p.put(static_cast<double>(iphase(i)));
  if (stored(dim::maxp_h2) || stored(dim::maxp_krome)) p.put(abundance, i);
  p.put(eos_vars, i);
  if (stored(dim::maxgrav)) p.put(static_cast<double>(poten(i)));
  p.put(static_cast<double>(ibin(i)));
  p.put(static_cast<double>(ibin_old(i)));
  p.put(static_cast<double>(ibin_wake(i)));
  p.put(static_cast<double>(dt_in(i)));
  p.put(twas(i));
  if (p.count() != ipartbufsize) io::fatal("fill_sendbuf", "error in send buffer size");
}

void unfill_buffer(int ipart, std::span<const double, ipartbufsize> xbuf) {
  std::size_t off = 0;
  auto get = [&]() { return xbuf[off++]; };
  auto getcols = [&](auto& a) {
    using A = std::remove_reference_t<decltype(a)>;
    for (int k = 1; k <= A::ncomp; ++k) a(k, ipart) = static_cast<std::remove_reference_t<decltype(a(k, ipart))>>(get());
  };
  auto getint1 = [&]() { return static_cast<std::int8_t>(std::lround(get())); };
  getcols(xyzh);
  getcols(vxyzu);
  getcols(vpred);
  getcols(fxyzu);
  getcols(fext);
  divcurlv(1, ipart) = static_cast<float>(get());
  if (stored(dim::maxalpha)) getcols(alphaind);
  if (stored(dim::maxgradh)) getcols(gradh);
  if (stored(dim::maxphase)) iphase(ipart) = getint1();
  if (stored(dim::maxp_h2) || stored(dim::maxp_krome)) getcols(abundance);
  getcols(eos_vars);
  if (stored(dim::maxgrav)) poten(ipart) = static_cast<float>(get());
  ibin(ipart) = getint1();
  ibin_old(ipart) = getint1();
  ibin_wake(ipart) = getint1();
  dt_in(ipart) = static_cast<float>(get());
  twas(ipart) = get();
}

// ---------------------------------------------------------------------------------------
// Derived quantities
// ---------------------------------------------------------------------------------------
std::array<double, 6> strain_from_dvdx(std::span<const double, 9> d) {
  return {2.0 * d[0], d[1] + d[3], d[2] + d[6], 2.0 * d[4], d[5] + d[7], 2.0 * d[8]};
}

double omega_k(int i) {
  const double x = xyzh(1, i), y = xyzh(2, i), z = xyzh(3, i);
  double r = 0.0, m = 0.0;
  auto fallback = [&]() { return this_is_a_test ? std::pow(r, -1.5) : 0.0; };
  if (this_is_a_flyby) {
    const double dx = x - xyzmh_ptmass(1, 1), dy = y - xyzmh_ptmass(2, 1), dz = z - xyzmh_ptmass(3, 1);
    r = std::sqrt(dx * dx + dy * dy + dz * dz);
    m = xyzmh_ptmass(4, 1);
  } else {
    r = std::sqrt(x * x + y * y + z * z);
    if (nptmass < 1) return fallback();
    for (int j = 1; j <= nptmass; ++j) m += xyzmh_ptmass(4, j);
  }
  if (r > 0.0 && m > 0.0) return std::sqrt(m / r) / r;
  return fallback();
}

bool sinks_have_luminosity(int nsinks, const fort::cols<double, 17>& xyzmh) {
  for (int j = 1; j <= nsinks; ++j)
    if (xyzmh(iteff, j) > 0.0 && xyzmh(ilum, j) > 0.0) return true;
  return false;
}

}  // namespace corvane::part
