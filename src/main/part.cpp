#include "main/part.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "main/allocutils.hpp"
#include "main/dim.hpp"
#include "main/io.hpp"

namespace corvane::part {

namespace {

// An optional per-particle array is stored when its run-time bound equals dim::maxp.
bool stored(int bound) { return bound == dim::maxp; }

// Writes zeros over a freshly allocated array with the threads, each on a contiguous block,
// so that the pages are first touched (and placed) by the threads that later use them.
template <class T>
void first_touch(T* p, long n) {
#pragma omp parallel for schedule(static) default(none) shared(p) firstprivate(n) if (n > 32768)
  for (long k = 0; k < n; ++k) p[k] = T{};
}
template <class A>
void touch(A& a) {
  first_touch(a.data(), a.size());
}

template <class T, int N>
void copy_col(fort::cols<T, N>& a, int src, int dst) {
  std::copy_n(a.col(src).data(), N, a.col(dst).data());
}
template <class T>
void copy_el(fort::vec<T>& a, int src, int dst) {
  a(dst) = a(src);
}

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
  using allocutils::allocate_array;
  const int maxp = dim::maxp, maxan = dim::maxan;
  allocate_array("xyzh", xyzh, 4, maxp);
  allocate_array("xyzh_soa", xyzh_soa, maxp, 4);
  allocate_array("vxyzu", vxyzu, dim::maxvxyzu, maxp);
  allocate_array("alphaind", alphaind, dim::nalpha, dim::maxalpha);
  allocate_array("divcurlv", divcurlv, dim::ndivcurlv, maxp);
  allocate_array("dvdx", dvdx, 9, dim::maxdvdx);
  allocate_array("divcurlB", divcurlb, dim::ndivcurlb, maxp);
  allocate_array("Bevol", bevol, dim::maxbevol, dim::maxmhd);
  allocate_array("Bxyz", bxyz, 3, dim::maxmhd);
  allocate_array("iorig", iorig, maxp);
  allocate_array("dustprop", dustprop, 2, dim::maxp_growth);
  allocate_array("dustgasprop", dustgasprop, 4, dim::maxp_growth);
  allocate_array("VrelVf", vrelvf, dim::maxp_growth);
  allocate_array("eosvars", eos_vars, maxeosvars, maxan);
  allocate_array("dustfrac", dustfrac, dim::maxdusttypes, dim::maxp_dustfrac);
  allocate_array("dustevol", dustevol, dim::maxdustsmall, dim::maxp_dustfrac);
  allocate_array("ddustevol", ddustevol, dim::maxdustsmall, dim::maxdustan);
  allocate_array("ddustprop", ddustprop, 2, dim::maxp_growth);
  allocate_array("deltav", deltav, 3, dim::maxdustsmall, dim::maxp_dustfrac);
  allocate_array("pxyzu", pxyzu, dim::maxvxyzu, dim::maxgr);
  allocate_array("dens", dens, dim::maxgr);
  allocate_array("metrics", metrics, 4, 4, 2, dim::maxgr);
  allocate_array("metricderivs", metricderivs, 4, 4, 3, dim::maxgr);
  allocate_array("xyzmh_ptmass", xyzmh_ptmass, dim::nsinkproperties, dim::maxptmass);
  allocate_array("vxyz_ptmass", vxyz_ptmass, 3, dim::maxptmass);
  allocate_array("fxyz_ptmass", fxyz_ptmass, 4, dim::maxptmass);
  allocate_array("fxyz_ptmass_sinksink", fxyz_ptmass_sinksink, 4, dim::maxptmass);
  allocate_array("poten", poten, dim::maxgrav);
  allocate_array("n_R", n_r, 4, dim::maxmhdni);
  allocate_array("n_electronT", n_electront, dim::maxne);
  allocate_array("eta_nimhd", eta_nimhd, 4, dim::maxmhdni);
  allocate_array("luminosity", luminosity, dim::maxlum);
  allocate_array("fxyzu", fxyzu, dim::maxvxyzu, maxan);
  allocate_array("dBevol", dbevol, dim::maxbevol, dim::maxmhdan);
  allocate_array("divBsymm", divbsymm, dim::maxmhdan);
  allocate_array("fext", fext, 3, maxan);
  allocate_array("vpred", vpred, dim::maxvxyzu, maxan);
  allocate_array("ppred", ppred, dim::maxvxyzu, dim::maxgran);
  allocate_array("dustpred", dustpred, dim::maxdustsmall, dim::maxdustan);
  allocate_array("Bpred", bpred, dim::maxbevol, dim::maxmhdan);
  allocate_array("dustproppred", dustproppred, 2, dim::maxp_growth);
  allocate_array("dust_temp", dust_temp, dim::maxtdust);
  allocate_array("rad", rad, maxirad, dim::maxprad);
  allocate_array("radpred", radpred, maxirad, dim::maxprad);
  allocate_array("drad", drad, maxirad, dim::maxprad);
  allocate_array("radprop", radprop, maxradprop, dim::maxprad);
  allocate_array("ibin", ibin, maxan);
  allocate_array("ibin_old", ibin_old, maxan);
  allocate_array("ibin_wake", ibin_wake, maxan);
  allocate_array("dt_in", dt_in, maxan);
  allocate_array("twas", twas, maxan);
  allocate_array("iphase", iphase, dim::maxphase);
  allocate_array("iphase_soa", iphase_soa, dim::maxphase);
  allocate_array("gradh", gradh, dim::ngradh, dim::maxgradh);
  allocate_array("tstop", tstop, dim::maxdusttypes, maxan);
  allocate_array("ll", ll, maxan);
  allocate_array("ibelong", ibelong, maxp);
  allocate_array("istsactive", istsactive, dim::maxsts);
  allocate_array("ibin_sts", ibin_sts, dim::maxsts);
  allocate_array("abundance", abundance, dim::nabundances, dim::maxp_h2);
  allocate_array("gamma_chem", gamma_chem, dim::maxp_krome);
  allocate_array("mu_chem", mu_chem, dim::maxp_krome);
  allocate_array("T_chem", t_chem, dim::maxp_krome);
  allocate_array("dudt_chem", dudt_chem, dim::maxp_krome);

  // The allocator leaves the memory untouched; the pages of the large arrays are placed here.
  touch(xyzh);
  touch(xyzh_soa);
  touch(vxyzu);
  touch(divcurlv);
  touch(dvdx);
  touch(divcurlb);
  touch(iorig);
  touch(eos_vars);
  touch(fxyzu);
  touch(fext);
  touch(vpred);
  touch(ibin);
  touch(ibin_old);
  touch(ibin_wake);
  touch(dt_in);
  touch(twas);
  touch(iphase);
  touch(iphase_soa);
  touch(gradh);
  touch(tstop);
  touch(ll);
  touch(ibelong);
  touch(xyzmh_ptmass);
  touch(vxyz_ptmass);
  touch(fxyz_ptmass);
  touch(fxyz_ptmass_sinksink);
  touch(istsactive);
  touch(ibin_sts);
}

void deallocate_part() {
  xyzh.deallocate();
  xyzh_soa.deallocate();
  vxyzu.deallocate();
  alphaind.deallocate();
  divcurlv.deallocate();
  dvdx.deallocate();
  divcurlb.deallocate();
  bevol.deallocate();
  bxyz.deallocate();
  iorig.deallocate();
  dustprop.deallocate();
  dustgasprop.deallocate();
  vrelvf.deallocate();
  eos_vars.deallocate();
  dustfrac.deallocate();
  dustevol.deallocate();
  ddustevol.deallocate();
  ddustprop.deallocate();
  deltav.deallocate();
  pxyzu.deallocate();
  dens.deallocate();
  metrics.deallocate();
  metricderivs.deallocate();
  xyzmh_ptmass.deallocate();
  vxyz_ptmass.deallocate();
  fxyz_ptmass.deallocate();
  fxyz_ptmass_sinksink.deallocate();
  poten.deallocate();
  n_r.deallocate();
  n_electront.deallocate();
  eta_nimhd.deallocate();
  luminosity.deallocate();
  fxyzu.deallocate();
  dbevol.deallocate();
  divbsymm.deallocate();
  fext.deallocate();
  vpred.deallocate();
  ppred.deallocate();
  dustpred.deallocate();
  bpred.deallocate();
  dustproppred.deallocate();
  dust_temp.deallocate();
  rad.deallocate();
  radpred.deallocate();
  drad.deallocate();
  radprop.deallocate();
  ibin.deallocate();
  ibin_old.deallocate();
  ibin_wake.deallocate();
  dt_in.deallocate();
  twas.deallocate();
  iphase.deallocate();
  iphase_soa.deallocate();
  gradh.deallocate();
  tstop.deallocate();
  ll.deallocate();
  ibelong.deallocate();
  istsactive.deallocate();
  ibin_sts.deallocate();
  abundance.deallocate();
  gamma_chem.deallocate();
  mu_chem.deallocate();
  t_chem.deallocate();
  dudt_chem.deallocate();
}

void init_part() {
  massoftype.fill(0.0);
  npart = 0;
  nptmass = 0;
  npartoftype.fill(0);
  xyzmh_ptmass.fill(0.0);
  vxyz_ptmass.fill(0.0);
  if (dim::maxphase > 0) iphase.fill(0);
  if (stored(dim::maxalpha)) alphaind.fill(0.0f);
  divcurlv.fill(0.0f);
  if (stored(dim::maxdvdx)) dvdx.fill(0.0f);
  divcurlb.fill(0.0f);
  if (dim::maxgrav > 0) poten.fill(0.0f);
  ndustsmall = 0;
  ndustlarge = 0;
  if (stored(dim::maxp_h2)) {
    abundance.fill(0.0);
    for (long i = 1; i <= abundance.size2(); ++i) abundance(ihi, i) = 1.0;
  }
  ibin.fill(0);
  ibin_old.fill(0);
  ibin_wake.fill(0);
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
  if (isdeadh(xyzh(4, slot))) {
    int prev = 0;
    for (int k = ideadhead; k > 0; prev = k, k = ll(k)) {
      if (k != slot) continue;
      if (prev == 0) {
        ideadhead = ll(k);
      } else {
        ll(prev) = ll(k);
      }
      npartoftype(counted_type(slot)) += 1;
      break;
    }
  }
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

void copy_particle(int src, int dst, bool new_part) {
  copy_col(xyzh, src, dst);
  copy_col(vxyzu, src, dst);
  copy_col(fext, src, dst);
  copy_col(divcurlv, src, dst);
  if (stored(dim::maxalpha)) copy_col(alphaind, src, dst);
  if (stored(dim::maxgradh)) copy_col(gradh, src, dst);
  if (stored(dim::maxphase)) copy_el(iphase, src, dst);
  if (stored(dim::maxgrav)) copy_el(poten, src, dst);
  copy_el(ibin, src, dst);
  copy_el(ibin_old, src, dst);
  copy_el(ibin_wake, src, dst);
  copy_el(twas, src, dst);
  copy_el(dt_in, src, dst);
  if (stored(dim::maxp_h2) || stored(dim::maxp_krome)) copy_col(abundance, src, dst);
  copy_col(eos_vars, src, dst);
  copy_identity(src, dst, new_part);
}

void copy_particle_all(int src, int dst, bool new_part) {
  copy_col(xyzh, src, dst);
  for (int k = 1; k <= 4; ++k) xyzh_soa(dst, k) = xyzh_soa(src, k);
  copy_col(vxyzu, src, dst);
  if (dim::maxan == dim::maxp) {
    copy_col(vpred, src, dst);
    copy_col(fxyzu, src, dst);
    copy_col(fext, src, dst);
  }
  copy_col(divcurlv, src, dst);
  copy_col(divcurlb, src, dst);
  if (stored(dim::maxdvdx)) copy_col(dvdx, src, dst);
  if (stored(dim::maxalpha)) copy_col(alphaind, src, dst);
  if (stored(dim::maxgradh)) copy_col(gradh, src, dst);
  if (stored(dim::maxphase)) {
    copy_el(iphase, src, dst);
    copy_el(iphase_soa, src, dst);
  }
  if (stored(dim::maxgrav)) copy_el(poten, src, dst);
  if (stored(dim::maxlum)) copy_el(luminosity, src, dst);
  if (dim::maxan == dim::maxp) {
    copy_el(ibin, src, dst);
    copy_el(ibin_old, src, dst);
    copy_el(ibin_wake, src, dst);
    copy_el(dt_in, src, dst);
    copy_el(twas, src, dst);
  }
  if (stored(dim::maxp_h2) || stored(dim::maxp_krome)) copy_col(abundance, src, dst);
  copy_col(eos_vars, src, dst);
  copy_el(ibelong, src, dst);
  if (stored(dim::maxsts)) {
    copy_el(istsactive, src, dst);
    copy_el(ibin_sts, src, dst);
  }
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

  auto perm = [&](auto& a, bool cond) {
    if (cond) copy_array(a, iorder, np);
  };
  const bool an = stored(dim::maxan);
  perm(xyzh, true);
  perm(vxyzu, true);
  perm(fext, an);
  perm(fxyzu, an);
  perm(vpred, an);
  perm(divcurlv, true);
  perm(dvdx, stored(dim::maxdvdx));
  perm(divcurlb, true);
  perm(alphaind, stored(dim::maxalpha));
  perm(gradh, stored(dim::maxgradh));
  perm(iphase, stored(dim::maxphase));
  perm(poten, stored(dim::maxgrav));
  perm(luminosity, stored(dim::maxlum));
  perm(ibin, an);
  perm(ibin_old, an);
  perm(ibin_wake, an);
  perm(dt_in, an);
  perm(twas, an);
  perm(tstop, an);
  perm(eos_vars, an);
  perm(iorig, true);
  perm(ibelong, true);
  perm(istsactive, stored(dim::maxsts));
  perm(ibin_sts, stored(dim::maxsts));
  perm(abundance, stored(dim::maxp_h2));
  perm(bevol, stored(dim::maxmhd));
  perm(bxyz, stored(dim::maxmhd));
  perm(dbevol, stored(dim::maxmhdan));
  perm(divbsymm, stored(dim::maxmhdan));
  perm(bpred, stored(dim::maxmhdan));
  perm(n_r, stored(dim::maxmhdni));
  perm(eta_nimhd, stored(dim::maxmhdni));
  perm(n_electront, stored(dim::maxne));
  perm(dustfrac, stored(dim::maxp_dustfrac));
  perm(dustevol, stored(dim::maxp_dustfrac));
  perm(deltav, stored(dim::maxp_dustfrac));
  perm(ddustevol, stored(dim::maxdustan));
  perm(dustpred, stored(dim::maxdustan));
  perm(dustprop, stored(dim::maxp_growth));
  perm(ddustprop, stored(dim::maxp_growth));
  perm(dustproppred, stored(dim::maxp_growth));
  perm(dustgasprop, stored(dim::maxp_growth));
  perm(vrelvf, stored(dim::maxp_growth));
  perm(pxyzu, stored(dim::maxgr));
  perm(dens, stored(dim::maxgr));
  perm(metrics, stored(dim::maxgr));
  perm(metricderivs, stored(dim::maxgr));
  perm(ppred, stored(dim::maxgran));
  perm(dust_temp, stored(dim::maxtdust));
  perm(rad, stored(dim::maxprad));
  perm(radpred, stored(dim::maxprad));
  perm(drad, stored(dim::maxprad));
  perm(radprop, stored(dim::maxprad));
  perm(gamma_chem, stored(dim::maxp_krome));
  perm(mu_chem, stored(dim::maxp_krome));
  perm(t_chem, stored(dim::maxp_krome));
  perm(dudt_chem, stored(dim::maxp_krome));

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
