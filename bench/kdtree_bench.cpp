// The neighbour tree against a general k-d tree library, side by side in one run.
//
// n uniform random points in the unit cube (default 1,000,000), each with h = hfact (1/n)^(1/3)
// and hfact = 1.2, so that about 58 neighbours lie within 2h. The points are first put into
// the order of a tree build (spatially sorted) and both trees work on that order.
//   ours:  build the tree, then for every leaf cell collect its neighbour list with the
//          position cache, and count the pairs with r < 2h of each of its particles;
//   peer:  build its tree (leaves of at most 10 points), then answer a radius query of 2h
//          about every point.
// Both are timed with one thread and with all threads (best of a few repeats); the pair
// counts must agree. As the tool does, idle threads sleep between parallel regions unless
// OMP_WAIT_POLICY or GOMP_SPINCOUNT is set; the policy holds for both trees.
//   build/bench/kdtree_bench [n] [repeats]
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <vector>

#include "main/fort/fort.hpp"
#include "main/io.hpp"
#include "main/kdtree.hpp"
#include "main/linklist.hpp"
#include "main/memory.hpp"
#include "main/omputils.hpp"
#include "main/part.hpp"

#ifdef CORVANE_HAVE_NANOFLANN
#include <nanoflann.hpp>
#endif

namespace {

using namespace corvane;
using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point t0) {
  return std::chrono::duration<double>(clock_type::now() - t0).count();
}

constexpr int ncache = 50000;

struct timing {
  double build = 1e30, lists = 1e30;
  long pairs = 0;
  long listed = 0;
};

// Our tree: build, every leaf cell's neighbour list, and the pairs within 2h of its particles.
timing run_ours(int nthreads, int repeats) {
  timing best;
  for (int r = 0; r < repeats; ++r) {
    omp_set_num_threads(nthreads);
    kdtree::done_init_kdtree = false;  // measure this thread count
    const auto t0 = clock_type::now();
    linklist::set_linklist(part::npart, part::npart, part::xyzh, part::vxyzu);
    const double tbuild = seconds_since(t0);

    const auto t1 = clock_type::now();
    const int ncells = static_cast<int>(linklist::ncells);
    long pairs = 0, listed = 0;
    const int rows = ncache;
#pragma omp parallel default(none) shared(rows, ncells, part::xyzh, part::xyzh_soa, linklist::ifirstincell, \
                                              kdtree::inoderange) reduction(+ : pairs, listed)
    {
      fort::array2<double> cache(rows, 3);
#pragma omp for schedule(dynamic, 16)
      for (int n = 1; n <= ncells; ++n) {
        if (linklist::ifirstincell(n) == 0) continue;
        int nneigh = 0;
        linklist::get_neighbour_list(n, linklist::listneigh, nneigh, part::xyzh, cache, rows);
        listed += nneigh;
        const int ncached = std::min(nneigh, rows);
        for (int k = kdtree::inoderange(1, n); k <= kdtree::inoderange(2, n); ++k) {
          const double xi = part::xyzh_soa(k, 1), yi = part::xyzh_soa(k, 2), zi = part::xyzh_soa(k, 3);
          const double hi = part::xyzh_soa(k, 4);
          const double r2cut = 4.0 * hi * hi;
          long count = 0;
          for (int j = 1; j <= ncached; ++j) {
            const double dx = xi - cache(j, 1), dy = yi - cache(j, 2), dz = zi - cache(j, 3);
            count += dx * dx + dy * dy + dz * dz < r2cut;
          }
          for (int j = ncached + 1; j <= nneigh; ++j) {
            const int p = linklist::listneigh(j);
            const double dx = xi - part::xyzh(1, p), dy = yi - part::xyzh(2, p), dz = zi - part::xyzh(3, p);
            count += dx * dx + dy * dy + dz * dz < r2cut;
          }
          pairs += count;
        }
      }
    }
    const double tlists = seconds_since(t1);
    if (tbuild + tlists < best.build + best.lists) {
      best.build = tbuild;
      best.lists = tlists;
    }
    best.pairs = pairs;
    best.listed = listed;
  }
  return best;
}

#ifdef CORVANE_HAVE_NANOFLANN
// The points as the peer library reads them: particle i of the store.
struct cloud {
  std::size_t kdtree_get_point_count() const { return static_cast<std::size_t>(part::npart); }
  double kdtree_get_pt(std::size_t idx, std::size_t dim) const {
    return part::xyzh(static_cast<int>(dim) + 1, static_cast<long>(idx) + 1);
  }
  template <class BBOX>
  bool kdtree_get_bbox(BBOX&) const {
    return false;
  }
};

using peer_tree = nanoflann::KDTreeSingleIndexAdaptor<nanoflann::L2_Simple_Adaptor<double, cloud>, cloud, 3>;

timing run_peer(int nthreads, int repeats) {
  timing best;
  const cloud points;
  for (int r = 0; r < repeats; ++r) {
    omp_set_num_threads(nthreads);
    const auto t0 = clock_type::now();
    const peer_tree index(3, points, nanoflann::KDTreeSingleIndexAdaptorParams(10));
    const double tbuild = seconds_since(t0);

    const auto t1 = clock_type::now();
    const int np = part::npart;
    long pairs = 0;
#pragma omp parallel default(none) shared(index, np, part::xyzh) reduction(+ : pairs)
    {
      std::vector<std::pair<std::uint32_t, double>> matches;
      matches.reserve(256);
      const nanoflann::SearchParams params(32, 0.0f, false);
#pragma omp for schedule(dynamic, 256)
      for (int i = 1; i <= np; ++i) {
        const double q[3] = {part::xyzh(1, i), part::xyzh(2, i), part::xyzh(3, i)};
        const double h = part::xyzh(4, i);
        pairs += static_cast<long>(index.radiusSearch(q, 4.0 * h * h, matches, params));
      }
    }
    const double tlists = seconds_since(t1);
    if (tbuild + tlists < best.build + best.lists) {
      best.build = tbuild;
      best.lists = tlists;
    }
    best.pairs = pairs;
  }
  return best;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  omputils::wait_passively_when_idle(argv);
  const int n = argc > 1 ? std::atoi(argv[1]) : 1000000;
  const int repeats = argc > 2 ? std::atoi(argv[2]) : 3;
  const int nmax = omp_get_max_threads();
  io::set_io_unit_numbers();
  std::ostringstream log;
  fort::attach(6, &log);
  memory::allocate_memory(n);
  part::init_part();
  part::npart = n;
  part::npartoftype(part::igas) = n;
  part::massoftype(part::igas) = 1.0 / n;

  std::mt19937_64 gen(20261227);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  const double h = 1.2 * std::cbrt(1.0 / n);
  for (int i = 1; i <= n; ++i) {
    part::xyzh(1, i) = u(gen);
    part::xyzh(2, i) = u(gen);
    part::xyzh(3, i) = u(gen);
    part::xyzh(4, i) = h;
    part::iphase(i) = part::isetphase(part::igas, true);
  }
  // Spatial sort: the particles in the order of a first tree build.
  linklist::set_linklist(n, n, part::xyzh, part::vxyzu);
  for (int k = 1; k <= n; ++k)
    for (int c = 1; c <= 4; ++c) part::xyzh(c, k) = part::xyzh_soa(k, c);

  std::printf("kdtree_bench: %d uniform points, h = %.5f (about %.1f neighbours within 2h), best of %d\n", n, h,
              4.0 / 3.0 * M_PI * std::pow(2.0 * h, 3) * n, repeats);
  std::printf("%-8s %-9s %10s %10s %10s %14s %14s\n", "threads", "tree", "build s", "lists s", "total s", "pairs",
              "listed");
  for (int nt : {1, nmax}) {
    const timing ours = run_ours(nt, repeats);
    std::printf("%-8d %-9s %10.3f %10.3f %10.3f %14ld %14ld\n", nt, "ours", ours.build, ours.lists,
                ours.build + ours.lists, ours.pairs, ours.listed);
#ifdef CORVANE_HAVE_NANOFLANN
    const timing peer = run_peer(nt, repeats);
    std::printf("%-8d %-9s %10.3f %10.3f %10.3f %14ld\n", nt, "nanoflann", peer.build, peer.lists,
                peer.build + peer.lists, peer.pairs);
    std::printf("%-8d ratio ours/nanoflann %.3f, pair counts %s\n", nt,
                (ours.build + ours.lists) / (peer.build + peer.lists), ours.pairs == peer.pairs ? "equal" : "DIFFER");
#else
    std::printf("%-8d nanoflann not found at configure time: no peer measured\n", nt);
#endif
    if (nt == nmax) break;
  }
  memory::deallocate_memory();
  fort::detach(6);
  return 0;
}
