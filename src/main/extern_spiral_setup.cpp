// Galactic potential: conversion of the options and constants to code units, the spheroid
// tables of the arm models, the potential grid read from pot3D.bin, and the option block of
// the runtime input file.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <variant>
#include <vector>

#include "main/extern_spiral.hpp"
#include "main/fort/fort.hpp"
#include "main/infile_utils.hpp"
#include "main/io.hpp"
#include "main/option_keys.hpp"
#include "main/physcon.hpp"
#include "main/units.hpp"

namespace corvane::extern_spiral {

namespace {
using physcon::pi;
constexpr double kpc = 3.086e21;                  // cm
using physcon::deg_to_rad;
constexpr double kmskpc = 3.240440699935191e-17;  // 1 km/s/kpc in 1/s
constexpr std::string_view where_read = "read_options_spiral";
constexpr std::string_view where_init = "initialise_spiral";

int ngot = 0;  // "idisk" keys read since the start of the current file

// The keys in the units of the file; a negative value of any but iread is refused. idisk
// alone makes a complete block.
using infile_utils::option_key;
using infile_utils::refuse_below;
const option_key keys[] = {
    {.name = "idisk", .var = &idisk, .start = defaults.idisk,
     .comment = "type of disk potential (1:log 2:flattened 3:Freeman w. bar/arm)", .low = refuse_below(0, "idisk < 0")},
    {.name = "ibulg", .var = &ibulg, .start = defaults.ibulg,
     .comment = "type of bulge potential (1:Plummer 2:Hernquist 3:Hubble)", .low = refuse_below(0, "ibulg < 0"),
     .counted = false},
    {.name = "ihalo", .var = &ihalo, .start = defaults.ihalo,
     .comment = "type of halo potential (1:C&O 2:Flat 3:A&M 4:K&B 5:NFW)", .low = refuse_below(0, "ihalo < 0"),
     .counted = false},
    {.name = "iarms", .var = &iarms, .start = defaults.iarms,
     .comment = "type of arm potential (1:C&G 2:4 P&M spheroids+linear)", .low = refuse_below(0, "iarms < 0"),
     .counted = false},
    {.name = "ibar", .var = &ibar, .start = defaults.ibar,
     .comment = "type of bar potential (1:biaxial 2:triaxial 3:G2G3 4:Dehnen cos 5:S-shape 6:Wada cos)",
     .low = refuse_below(0, "ibar < 0"), .counted = false},
    {.name = "iread", .var = &iread, .start = defaults.iread, .comment = "Read in potential from file (1=y,0=n)",
     .counted = false},
    {.name = "NN", .var = &nn, .start = defaults.nn, .comment = "No of arms in stellar spiral potential",
     .low = refuse_below(0.0, "NN < 0"), .counted = false},
    {.name = "pitchA", .var = &alpha, .start = defaults.alpha, .comment = "Pitch angle of spiral arms (deg)",
     .low = refuse_below(0.0, "pitchA < 0"), .counted = false},
    {.name = "phir", .var = &phir, .start = defaults.phir, .comment = "Spiral potential pattern speed (km/s/kpc)",
     .low = refuse_below(0.0, "phir < 0"), .counted = false},
    {.name = "phib", .var = &phibar, .start = defaults.phibar, .comment = "Bar(s) potential pattern speed (km/s/kpc)",
     .low = refuse_below(0.0, "phib < 0"), .counted = false},
    {.name = "a_bar", .var = &lmabar, .start = defaults.lmabar, .comment = "Major axis of galactic bar (in x, kpc)",
     .low = refuse_below(0.0, "a_bar < 0"), .counted = false},
    {.name = "b_bar", .var = &lmbbar, .start = defaults.lmbbar, .comment = "Minor axis of galactic bar (in y, kpc)",
     .low = refuse_below(0.0, "b_bar < 0"), .counted = false},
    {.name = "c_bar", .var = &lmcbar, .start = defaults.lmcbar, .comment = "Minor axis of galactic bar (in z, kpc)",
     .low = refuse_below(0.0, "c_bar < 0"), .counted = false},
};
const infile_utils::key_block block{where_read, keys};

// The factor from a real key's unit in the file to code units, by which initialise_spiral
// converts the value it holds (1 for a key it leaves as it is).
double file_to_code(std::string_view key) {
  // These factors must match the conversions in initialise_spiral, or a value written after
  // initialisation would differ from the one read. A phib of 40 is 40 * 3.24e-17 = 1.30e-15
  // radians per second before the factor utime.
  if (key == "pitchA") return deg_to_rad;
  if (key == "phir" || key == "phib") return kmskpc * units::utime;
  if (key == "a_bar" || key == "b_bar" || key == "c_bar") return kpc / units::udist;
  return 1.0;
}

bool is_master() { return io::id == io::master; }

// Turns cgs constants into code units and derives the rest from them. It needs gcode already set,
// for strength, and alpha and phibar already converted, for cotalpha and radiusofbar. It must run
// again whenever one of these changes.
void set_constants() {
  using units::udist;
  using units::umass;
  using units::utime;
  const double uvel = udist / utime;
  const double udens = umass / (udist * udist * udist);

  cotalpha = 1.0 / std::tan(alpha);
  sinalpha = std::sin(alpha);
  co = 2.31e14 / (uvel * uvel);
  rc = 3.086e21 / udist;
  mnmdisk = 1.7026696e44 / umass;
  mnadisk = 1.64107308e22 / udist;
  mnbdisk = 7.715e20 / udist;
  mdisk = 7.9564e43 / umass;
  adisk = 9.258e21 / udist;
  zdisk = 3.086e20 / udist;
  ra1 = adisk;
  rsk = adisk;
  ra2 = 2.1602e22 / udist;
  ra3 = ra2;
  tau_arm = 6.93792e15 / utime;

  mbulge = 2.78474e43 / umass;
  rbulge = 1.2035400000000001e21 / udist;
  mhubbbulge = 5.9673e43 / umass;
  rhubbbulge = 6.172e20 / udist;
  rhubbmax = 3.7032e22 / udist;
  {
    // hubbci is the inverse of asinh(x) - x / sqrt(1 + x^2) at the outer radius, here x = 60, so
    // that function times hubbci reaches exactly 1 at rhubbmax.
    const double x = rhubbmax / rhubbbulge;
    hubbci = 1.0 / (std::asinh(x) - x / std::sqrt(1.0 + x * x));
  }

  p1 = 6.19e-31 / udens;
  rc2 = 2.019e21 / udist;
  rc21 = 1.0 / rc2;
  rtot = 6.9435e23 / udist;
  rtotterm = 1.0 + (rtot / rc2) * (rtot / rc2);
  vhalo = 2e7 / uvel;
  rlhalo = 3.7032e22 / udist;
  ammhalo = 2.129689588e44 / umass;
  amrhalo = 3.7032e22 / udist;
  rlim = 3.086e23 / udist;
  mhalo = 1.273024e44 / umass;
  rhalo = 1.8516e22 / udist;
  {
    // The same kind of normalisation for x - atan(x): amrhalo / rhalo is 2, the function is about
    // 0.893 and haloci about 1.12.
    const double x = amrhalo / rhalo;
    haloci = 1.0 / (x - std::atan(x));
  }
  mnfw = 1.2531330000000001e45 / umass;
  rnfw = 7.52984e22 / udist;

  p0 = 2.12889e-24 / udens;
  r0 = 2.47518e22 / udist;
  rs = 2.16578e22 / udist;
  hz = 5.56916e20 / udist;

  a_0 = 3.086e21 / udist;
  c_0 = 1.543e21 / udist;
  a_02 = a_0 * a_0;
  c_02 = c_0 * c_0;
  // c_0 / a_0 is 0.5, so e_02 is 0.75. c_0 must stay below a_0: equal axes make strength divide by
  // zero, and a larger c_0 gives the root of a negative number.
  e_0 = std::sqrt(1.0 - (c_0 / a_0) * (c_0 / a_0));
  e_02 = e_0 * e_0;
  strength = -(std::sqrt(1.0 - e_02) / (e_02 * e_02)) * gcode * 12.5663706;

  ri = 1.01838e22 / udist;
  rf = 3.7032e22 / udist;
  d_0 = 4.1661e20 / udist;
  rl = 7.715e21 / udist;
  rsarms = 9.258e21 / udist;
  mspiral = 2.9796718000000004e42 / umass;

  barmass = 1.2431875e43 / umass;
  rbars = 3.086e21 / udist;
  rob = 2.4688e22 / udist;
  vob = 2.2e7 / uvel;
  // vob / phibar is the radius where a circular speed vob keeps pace with the bar, and the bar
  // ends at 0.8 of it. For 220 km/s and phib = 40 km/s/kpc that is 0.8 * 5.5 = 4.4 kpc, and with
  // rob at 8 kpc strbard is about 0.02 * vob^2.
  radiusofbar = 0.8 * vob / phibar;
  strbard = 0.01 * vob * vob * std::pow(rob / radiusofbar, 3) / 3.0;
  rcore = 6.172e21 / udist;
  strbarw = 0.05 * 2.59807621 * vob * vob;
}

void build_spheroid_tables() {
  if (is_master()) fort::write_list(io::iprint, "Setting up spiral arm spheroids...");
  // Truncation keeps every spheroid centre inside rf: (rf - ri) / d_0 is about 64.4, so nt = 64
  // and the last centre lies at ri + 63 * d_0. The linear weight rf - rsph is therefore positive
  // throughout.
  nt = static_cast<int>((rf - ri) / d_0);
  nni = static_cast<int>(nn);
  if (is_master()) fort::write_list(io::iprint, "There are ", nt, " spheroids in each arm");
  rspheroids.allocate(nni, nt);
  shapefn.allocate(nni, nt);
  den0.allocate(nni, nt);
  spiralsum.allocate(nni);
  for (int i = 1; i <= nni; ++i) {
    spiralsum(i) = 0.0;
    for (int j = 1; j <= nt; ++j) {
      const double rsph = ri + (j - 1) * d_0;
      rspheroids(i, j) = rsph;
      // Azimuth of the spheroid along its arm. The logarithm is nearly flat well inside rsarms and
      // winds as cotalpha * ln(rsph / rsarms) well outside it. The last term spaces the arms
      // evenly, by a quarter turn for nni = 4.
      shapefn(i, j) = (cotalpha / nshape) * std::log(1.0 + std::pow(rsph / rsarms, nshape)) +
                      2.0 * pi * i / nni;
      // Relative mass of the spheroid: an exponential fall with scale rl for iarms 3, otherwise a
      // straight line reaching zero at rf.
      const double w = iarms == 3 ? std::exp((ri - rsph) / rl) : rf - rsph;
      spiralsum(i) += w;
      // 3 / (pi a^2 c) is the central density per unit mass of a spheroid whose density falls
      // linearly to zero at its surface. The weight is not normalised yet, since spiralsum(i) is
      // complete only after this loop.
      den0(i, j) = 3.0 * w * mspiral / (nni * pi * a_0 * a_0 * c_0);
    }
    // After this division the weights of an arm add up to 1, so the arm's share of mspiral is 1 /
    // nni whatever nt is.
    for (int j = 1; j <= nt; ++j) den0(i, j) /= spiralsum(i);
  }
}

// Reads pot3D.bin: three records (the node counts, the half-extents in kpc, the potential at
// every node). Every record must have exactly the size its content needs.
int read_potential_grid() {
  potfilename = fort::fixed(potfilename_default, lenpotfilename);
  if (is_master()) {
    fort::write_list(io::iprint, "Reading in potential from an external file (BINARY): ", potfilename);
  }
  const std::string name = fort::trim(potfilename);
  const int iunit = io::ireadgrid;
  if (const int iopen = fort::open(iunit, name, {.stat = fort::status::old, .act = fort::action::read,
                                                 .fm = fort::form::unformatted, .regular = true});
      iopen != 0) {
    if (is_master()) {
      if (iopen == fort::iostat_not_regular) {
        io::error(where_init, name + ": not a regular file");
      } else {
        fort::write_list(io::iprint, "Error opening file:", name);
      }
    }
    return 1;
  }
  // Closes the unit before reporting, so a refusal after a successful open does not leave it in
  // use. Returns 1 so that the checks can return its result directly.
  auto refuse = [&](std::string_view why) {
    fort::close(iunit);
    io::error(where_init, std::string(name) + ": " + std::string(why));
    return 1;
  };

  std::vector<std::byte> buf;
  if (fort::read_record(iunit, buf) != 0 || buf.size() != 3 * sizeof(std::int32_t)) {
    return refuse("first record must hold the three node counts (12 bytes)");
  }
  std::int32_t nzxy[3];
  std::memcpy(nzxy, buf.data(), sizeof(nzxy));
  // Two nodes are the least that leave a forward neighbour for the differences in binreadpot3d.
  if (nzxy[0] < 2 || nzxy[1] < 2 || nzxy[2] < 2) return refuse("fewer than 2 nodes along an axis");
  const long nnodes = static_cast<long>(nzxy[0]) * nzxy[1] * nzxy[2];
  if (nnodes > maxpotnodes) return refuse("too many grid nodes");

  if (fort::read_record(iunit, buf) != 0 || buf.size() != 3 * sizeof(double)) {
    return refuse("second record must hold the three half-extents (24 bytes)");
  }
  double ext[3];
  std::memcpy(ext, buf.data(), sizeof(ext));
  for (double e : ext) {
    // Written as a negated comparison so that NaN is refused too. The extents become divisors in
    // the node search and the cell sizes.
    if (!(e > 0.0) || !std::isfinite(e)) return refuse("half-extents of the grid must be positive");
  }

  if (fort::read_record(iunit, buf) != 0 ||
      buf.size() != static_cast<std::size_t>(nnodes) * sizeof(double)) {
    return refuse("third record must hold the potential at every node");
  }
  fort::close(iunit);

  // The grid variables are set only from here on, after all three records have passed, so a
  // refused file leaves the earlier grid values as they were. The order in the file is z, x, y.
  potlenz = nzxy[0];
  potlenx = nzxy[1];
  potleny = nzxy[2];
  const double tocode = kpc / units::udist;
  potzmax = ext[0] * tocode;
  potxmax = ext[1] * tocode;
  potymax = ext[2] * tocode;
  // The spacing divides the full width by the node count, not by the count less one: node 1 lies
  // at -potxmax and the last node one spacing short of +potxmax. binreadpot3d places its nodes by
  // the same rule, so the two must change together.
  dxpot = 2.0 * potxmax / potlenx;
  dypot = 2.0 * potymax / potleny;
  dzpot = 2.0 * potzmax / potlenz;
  newpot3d.allocate(potlenz, potlenx, potleny);
  // The bytes are copied as they stand, so the file must list the nodes in the storage order of
  // newpot3d and hold native doubles.
  std::memcpy(newpot3d.data(), buf.data(), buf.size());

  if (is_master()) {
    fort::write_list(io::iprint, "Potential file read in successfully.");
    fort::write_list(io::iprint, "Grid lengths [z:x:y],");
    fort::write_list(io::iprint, potlenz, potlenx, potleny);
    fort::write_list(io::iprint, "Grid physical size, in kpc [z:x:y],");
    fort::write_list(io::iprint, potzmax / tocode, potxmax / tocode, potymax / tocode);
  }
  return 0;
}
// The chosen components divide by these options: a zero value would give NaN forces on
// every particle (the options themselves only refuse negative values). 1 when one is refused.
int check_singular_options() {
  // Each test reports on its own and none returns early, so one run shows every refused option.
  // The negated comparisons refuse NaN as well as zero.
  int bad = 0;
  auto refuse = [&](std::string_view key, std::string_view users) {
    io::error(where_init, std::string(key) + " must be > 0 for " + std::string(users));
    bad = 1;
  };
  const bool arms = iarms >= 1 && iarms <= 4;
  // set_constants forms cotalpha as 1 / tan(alpha), which is infinite at zero pitch.
  if ((arms || idisk == 3) && !(alpha > 0.0)) refuse("pitchA", "the spiral arms and the exponential disc");
  if (iarms == 1 && !(nn > 0.0)) refuse("NN", "the sinusoidal arms");
  if ((ibar == 1 || ibar == 2 || ibar == 5) && !(lmabar > 0.0)) refuse("a_bar", "the biaxial, triaxial and S-shaped bars");
  // With b_bar zero the transverse term q vanishes on the long axis of the bar, and the forces
  // divide by q.
  if ((ibar == 1 || ibar == 5) && !(lmbbar > 0.0)) refuse("b_bar", "the biaxial and S-shaped bars");
  // lmtbar divides by sqrt(c^2 + z^2), which is zero in the plane when c_bar is zero.
  if (ibar == 2 && !(lmcbar > 0.0)) refuse("c_bar", "the triaxial bar");
  return bad;
}
}  // namespace

// The order matters: gcode and the converted options come first, then the constants, then the
// tables built from them. A refused option does not stop the sequence; it is kept in ierr_options
// and reported through ierr at the end.
void initialise_spiral(int& ierr) {
  ierr = 0;
  using units::udist;
  using units::umass;
  using units::utime;
  t0 = 3.153e15 / utime;
  gcode = 6.672041e-8 * umass * utime * utime / (udist * udist * udist);
  // The options are converted once: a second initialisation keeps their code-unit values.
  if (initialsp == 1) {
    phir = phir * 1e5 / kpc * utime;
    phibar = phibar * 1e5 / kpc * utime;
    alpha = alpha * pi / 180.0;
    lmabar = lmabar * kpc / udist;
    lmbbar = lmbbar * kpc / udist;
    lmcbar = lmcbar * kpc / udist;
    initialsp = 0;
  }
  set_constants();
  const int ierr_options = check_singular_options();

  if (iarms == 2 || iarms == 3 || iarms == 4) build_spheroid_tables();
  if (is_master()) {
    switch (iarms) {
      case 2:
        fort::write_list(io::iprint, "linear density inside spheroids(a)  linear density from galactic centre(r)");
        break;
      case 3:
        fort::write_list(io::iprint, "linear density inside spheroids(a)  log density from galactic centre(r)");
        break;
      case 4:
        fort::write_list(io::iprint, "inverse density inside spheroids(a)  linear density from galactic centre(r)");
        break;
      default:
        fort::write_list(io::iprint, "No spiral arm spheroids set.");
    }
  }

  if (iread != 1) {
    if (is_master()) fort::write_list(io::iprint, "No potential to be read in.");
    ierr = ierr_options;
    return;
  }
  // Either failure gives 1, and a grid that reads well does not hide a refused option.
  ierr = std::max(read_potential_grid(), ierr_options);
}

void binreadpot3d(double xi, double yi, double zi, double ti, double& phi, double& fextxi,
                  double& fextyi, double& fextzi) {
  // Without a grid nothing is added, so the call is harmless when no file was read.
  if (!newpot3d.allocated()) return;
  // The grid turns at the spiral pattern speed phir, not at phibar, in the same sense as the bars.
  const double theta = ti * phir;
  const double c = std::cos(theta), s = std::sin(theta);
  const double xr = xi * c - yi * s;
  const double yr = xi * s + yi * c;
  // Nearest node (halves away from zero); positions whose node or its forward neighbour
  // lies outside the grid get no grid term.
  auto node = [](double pos, double halfext, int n, long& idx) {
    const double f = (pos + halfext) * n / (2.0 * halfext) + 1.0;
    // The bounds let the index run from 1 to n - 1, so idx + 1 is always a node. With halfext = 2
    // and n = 4 the nodes lie at -2, -1, 0 and 1; pos = 0.3 gives f = 3.3 and node 3, while f =
    // 3.5 is refused. NaN fails the test as well.
    if (!(f >= 0.5 && f < n - 0.5)) return false;
    idx = fort::nint(f);
    return true;
  };
  long i = 0, j = 0, k = 0;
  if (!node(xr, potxmax, potlenx, i) || !node(yr, potymax, potleny, j) ||
      !node(zi, potzmax, potlenz, k)) {
    return;
  }
  const double pot = newpot3d(k, i, j);
  // Potential at the node minus that at the next one, over the spacing, is already the force, the
  // negative gradient. Nothing is interpolated, so potential and force are constant within a cell.
  // The indices run z, x, y.
  const double fxr = (pot - newpot3d(k, i + 1, j)) / dxpot;
  const double fyr = (pot - newpot3d(k, i, j + 1)) / dypot;
  const double fzr = (pot - newpot3d(k + 1, i, j)) / dzpot;
  phi += pot;
  fextzi += fzr;
  fextxi += c * fxr + s * fyr;
  fextyi += -s * fxr + c * fyr;
}

// ---------------------------------------------------------------------------------------
// Option block

std::span<const infile_utils::option_key> option_keys_spiral() { return keys; }

void write_options_spiral(int iunit) {
  fort::write(iunit, "(/,a)", "# options relating to spiral potentials");
  for (const infile_utils::option_key& k : keys) {
    // The file keeps the astronomical units; the module values are left as they are.
    const auto* held = std::get_if<double*>(&k.var);
    // Only real options can be held in code units, and only after initialisation. They are divided
    // by the factor into a temporary, so the running values do not change; everything else is
    // written as held.
    if (held != nullptr && initialsp == 0) {
      infile_utils::write_inopt_real8(**held / file_to_code(k.name), k.name, k.comment, iunit);
    } else {
      infile_utils::write_keys({&k, 1}, iunit);
    }
  }
}

void read_options_spiral(std::string_view name, std::string_view valstring, bool& imatch,
                         bool& igotall, int& ierr) {
  const std::string key = fort::trim(name);
  imatch = infile_utils::read_key(block, key, valstring, ierr, ngot);
  // A value held in code units is converted when it is read (and only when the read worked).
  if (imatch && ierr == 0 && initialsp == 0) {
    // The value just read is in file units while the others are in code units, so it is scaled in
    // place. Derived constants such as cotalpha do not follow until set_constants runs again. A
    // match guarantees that find_key finds the key.
    if (double* const* held = std::get_if<double*>(&infile_utils::find_key(keys, key)->var)) {
      **held *= file_to_code(key);
    }
  }
  igotall = ngot >= 1;
}

// ngot carries over between files, so it has to be cleared before the next one is read, or igotall
// would be true before its idisk line appears.
void reset_read_counts_spiral() { ngot = 0; }

}  // namespace corvane::extern_spiral
