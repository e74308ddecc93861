// Helmholtz free-energy equation of state: reading the table, the evaluation at a given
// temperature and density, and the temperature iteration of the dispatcher's call.
#include "main/eos_helmholtz.hpp"

#include <algorithm>
#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "main/datafiles.hpp"
#include "main/fort/fort.hpp"
#include "main/fort/listread_unit.hpp"
#include "main/infile_utils.hpp"
#include "main/io.hpp"
#include "main/physcon.hpp"
#include "main/units.hpp"

namespace corvane::eos_helmholtz {

namespace {

// Evaluates pressure, specific energy, their derivatives and the sound speed of a stellar plasma
// by adding radiation, ideal ions, tabulated electrons and positrons, and Coulomb terms. Loading
// must come first: it sets the composition, the grid and the tables, all namespace variables that
// the evaluation reads, and raises a flag without which the evaluation stops. Each evaluation
// finds the table cell for temperature and electron density, builds Hermite weights and sums over
// the cell's four corners. The dispatcher's call converts code units to cgs and back, and either
// returns the energy at a given temperature or iterates on temperature to match a given energy.
constexpr double kerg = physcon::kboltz;
constexpr double avo = physcon::avogadro;
constexpr double clight = physcon::c;
constexpr double kergavo = kerg * avo;
constexpr double light2 = clight * clight;
// Radiation constant a = 4 sigma / c; a third of it times T^4 is the radiation pressure.
constexpr double asol = 4.0 * physcon::steboltz / clight;
constexpr double asoli3 = asol / 3.0;
constexpr double esqu = physcon::qe * physcon::qe;
constexpr double sioncon = 2.0 * physcon::pi * physcon::atomic_mass_unit * kerg / (physcon::planckh * physcon::planckh);
constexpr double forth = 4.0 / 3.0;
constexpr double third = 1.0 / 3.0;
constexpr double forthpi = forth * physcon::pi;

// Coulomb-correction coefficients: strong (1) and weak (2) coupling.
constexpr double a1 = -0.898004, b1 = 0.96786, c1 = 0.220703, d1 = -0.86097, e1 = 2.5269;
constexpr double a2 = 0.29561, b2 = 1.9885, c2 = 0.288675;

// Quintic Hermite basis with its first and second derivatives, and the cubic basis.
double psi0(double z) { return z * z * z * (z * (-6.0 * z + 15.0) - 10.0) + 1.0; }
// The quintic basis splits the corner data: at z = 0 psi0 has value 1, psi1 slope 1 and psi2
// second derivative 1, the other two of these quantities being 0 for each. At z = 1 value, slope
// and second derivative all vanish, so a corner has no influence on the far edge of its cell and
// neighbouring cells join smoothly.
double dpsi0(double z) { return z * z * (z * (-30.0 * z + 60.0) - 30.0); }
double ddpsi0(double z) { return z * (z * (-120.0 * z + 180.0) - 60.0); }
double psi1(double z) { return z * (z * z * (z * (-3.0 * z + 8.0) - 6.0) + 1.0); }
double dpsi1(double z) { return z * z * (z * (-15.0 * z + 32.0) - 18.0) + 1.0; }
double ddpsi1(double z) { return z * (z * (-60.0 * z + 96.0) - 36.0); }
double psi2(double z) { return 0.5 * z * z * (z * (z * (-z + 3.0) - 3.0) + 1.0); }
double dpsi2(double z) { return 0.5 * z * (z * (z * (-5.0 * z + 12.0) - 9.0) + 2.0); }
double ddpsi2(double z) { return 0.5 * (z * (z * (-20.0 * z + 36.0) - 18.0) + 2.0); }
double xpsi0(double z) { return z * z * (2.0 * z - 3.0) + 1.0; }
double xpsi1(double z) { return z * (z * (z - 2.0) + 1.0); }

// Weights of the three Hermite terms at the low and high corner of a cell.
struct weights {
  // w0 multiplies the tabulated value, w1 the first derivative and w2 the second; the m suffix
  // marks the high corner. The cubic interpolation fills w2 and w2m with 0.
  double w0, w1, w2, w0m, w1m, w2m;
};

// Biquintic interpolation of the free-energy table in cell (iat, jat).
double h5(int iat, int jat, const weights& wt, const weights& wd) {
  // One corner's share: each table entry is multiplied by the density weight D and the temperature
  // weight T whose orders match its derivatives, so fddt goes with D2 * T1.
  auto corner = [&](int i, int j, double D0, double D1, double D2, double T0, double T1, double T2) {
    return f(i, j) * D0 * T0 + ft(i, j) * D0 * T1 + ftt(i, j) * D0 * T2 + fd(i, j) * D1 * T0 + fdd(i, j) * D2 * T0 +
           fdt(i, j) * D1 * T1 + fddt(i, j) * D2 * T1 + fdtt(i, j) * D1 * T2 + fddtt(i, j) * D2 * T2;
  };
  // Passing derivative weights for one axis makes the same sum return the derivative along that
  // axis, so the table lookups never change between quantities.
  return corner(iat, jat, wd.w0, wd.w1, wd.w2, wt.w0, wt.w1, wt.w2) +
         corner(iat + 1, jat, wd.w0m, wd.w1m, wd.w2m, wt.w0, wt.w1, wt.w2) +
         corner(iat, jat + 1, wd.w0, wd.w1, wd.w2, wt.w0m, wt.w1m, wt.w2m) +
         corner(iat + 1, jat + 1, wd.w0m, wd.w1m, wd.w2m, wt.w0m, wt.w1m, wt.w2m);
}

// Bicubic interpolation of the pressure-derivative table in cell (iat, jat).
double h3(int iat, int jat, const weights& wt, const weights& wd) {
  // Same scheme with value and first derivative only, so four table entries per corner instead of
  // nine.
  auto corner = [&](int i, int j, double D0, double D1, double T0, double T1) {
    return dpdf(i, j) * D0 * T0 + dpdft(i, j) * D0 * T1 + dpdfd(i, j) * D1 * T0 + dpdfdt(i, j) * D1 * T1;
  };
  return corner(iat, jat, wd.w0, wd.w1, wt.w0, wt.w1) + corner(iat + 1, jat, wd.w0m, wd.w1m, wt.w0, wt.w1) +
         corner(iat, jat + 1, wd.w0, wd.w1, wt.w0m, wt.w1m) + corner(iat + 1, jat + 1, wd.w0m, wd.w1m, wt.w0m, wt.w1m);
}

// Cell index trunc((x - lo) * stpi) + 1 kept within 1..n, worked out in floating point.
int cell(double logx, double lo, double stpi, int n) {
  // With lo = 3, stpi = 10 and logx = 7.25 this gives trunc(42.5) + 1 = 43, the cell from 10^7.2
  // to 10^7.3.
  const double r = std::trunc((logx - lo) * stpi) + 1.0;
  // Written as a negation so that a NaN also lands in cell 1.
  if (!(r >= 1.0)) return 1;
  // Must precede the cast: converting a double beyond the range of int is undefined behaviour.
  if (r > n) return n;
  return static_cast<int>(r);
}

// Totals of one evaluation.
struct state {
  // All in cgs: denerdt is the heat capacity at constant density, dpresdt and dpresdd are the
  // pressure derivatives in temperature and density.
  double pres, ener, denerdt, dpresdt, dpresdd;
};

// A plain stop on a temperature or density that is not positive: the message goes to
// standard output and the error stream, exit status 1.
[[noreturn]] void stop_with(const char* text) {
  fort::write_list(io::iprint, text);
  fort::write_list(io::istderr, text);
  fort::stop_anywhere(1);
}

// Works out each contribution with its analytic derivatives, then adds them up. The entropies are
// needed only for the positivity test on the Coulomb terms and are not returned.
state evaluate(double temp, double den) {
  if (!table_loaded) io::fatal("eos_helmholtz", "Helmholtz eos evaluated before its table was loaded");
  // The negated comparisons here and below also stop on NaN.
  if (!(temp > 0.0)) stop_with("temp less than 0 in helmeos");
  if (!(den > 0.0)) stop_with("den less than 0 in helmeos");

  const double ytot1 = 1.0 / abar;
  // The floor keeps the electron density above zero for a composition without charge, whose
  // logarithm would otherwise be minus infinity. For half carbon, half oxygen by mass, ye is 0.5.
  const double ye = std::max(1.0e-16, zbar * ytot1);
  const double din = den * ye;
  const double kt = kerg * temp;

  const electron_terms el = interpolate_electrons(temp, din);

  // electron-positron gas
  const double pele = din * din * el.df_d;
  const double dpepdt = din * din * el.df_dt;
  // The tabulated derivative is with respect to din = ye * den, hence the factor ye from the chain
  // rule. The floor stops interpolation from yielding a zero or negative slope.
  const double dpepdd = std::max(ye * el.dpdd, 1.0e-30);
  // Entropy is minus the temperature derivative of the free energy, and the energy follows as F +
  // T S. Differentiating that leaves only the second-derivative term for deepdt, because the
  // first-order terms cancel.
  const double sele = -ye * el.df_t;
  const double eele = ye * el.free + temp * sele;
  const double deepdt = -temp * ye * el.df_tt;

  // radiation
  const double prad = asoli3 * temp * temp * temp * temp;
  const double dpraddt = 4.0 * prad / temp;
  const double erad = 3.0 * prad / den;
  const double deraddt = 3.0 * dpraddt / den;
  const double srad = (prad / den + erad) / temp;

  // ions
  const double xni = avo * ytot1 * den;
  const double pion = xni * kt;
  const double dpiondd = avo * ytot1 * kt;
  const double dpiondt = xni * kerg;
  const double eion = 1.5 * pion / den;
  const double deiondt = 1.5 * dpiondt / den;
  // Sackur-Tetrode entropy of an ideal gas: the first part equals 2.5 k per ion, the logarithm
  // holds abar^2.5 * (sioncon * temp)^1.5 over the number of nucleons per volume.
  const double sion = (pion / den + eion) / temp +
                      kergavo * ytot1 *
                          std::log(abar * abar * std::sqrt(abar) / (den * avo) * sioncon * temp * std::sqrt(sioncon * temp));

  // Coulomb corrections
  const double s = forthpi * xni;
  // s is 4/3 pi times the ion number density, so lami = s^(-1/3) is the radius of the sphere
  // holding one ion.
  const double dsdd = forthpi * avo * ytot1;
  const double lami = 1.0 / std::cbrt(s);
  const double lamidd = -third * lami * dsdd / s;
  // Coupling parameter: Coulomb energy of neighbouring ions over kT. It grows with density and
  // falls as 1/T, which gives the two derivatives below.
  const double plasg = zbar * zbar * esqu / (kt * lami);
  const double plasgdd = -plasg * lamidd / lami;
  const double plasgdt = -plasg * kerg / kt;
  double pcoul = 0.0, ecoul = 0.0, scoul = 0.0, decouldt = 0.0, dpcouldd = 0.0, dpcouldt = 0.0;
  // The two fits meet at plasg = 1, and the value 1 itself takes the strong-coupling one.
  if (plasg >= 1.0) {
    const double x = std::pow(plasg, 0.25);
    const double y = avo * ytot1 * kerg;
    ecoul = y * temp * (a1 * plasg + b1 * x + c1 / x + d1);
    pcoul = third * den * ecoul;
    scoul = -y * (3.0 * b1 * x - 5.0 * c1 / x + d1 * (std::log(plasg) - 1.0) - e1);
    // z is the derivative of ecoul with respect to plasg at fixed temperature. The chain rule then
    // needs the extra ecoul / temp for the explicit factor of temperature in ecoul.
    const double z = avo * ytot1 * kt * (a1 + 0.25 / plasg * (b1 * x - c1 / x));
    decouldt = z * plasgdt + ecoul / temp;
    dpcouldd = third * ecoul + den * third * z * plasgdd;
    dpcouldt = den * third * decouldt;
  } else {
    // Here x is plasg^1.5, not the fourth root used in the other branch, and z is the correction
    // as a fraction of the ion pressure, with the sign reversed.
    const double x = plasg * std::sqrt(plasg);
    const double y = std::pow(plasg, b2);
    const double z = c2 * x - third * a2 * y;
    pcoul = -pion * z;
    ecoul = 3.0 * pcoul / den;
    scoul = -avo * ytot1 * kerg * (c2 * x - a2 * (b2 - 1.0) / b2 * y);
    // Derivative of z with respect to plasg, shared by the density and temperature derivatives
    // below.
    const double s2 = 1.5 * c2 * x / plasg - third * a2 * b2 * y / plasg;
    dpcouldd = -dpiondd * z - pion * s2 * plasgdd;
    dpcouldt = -dpiondt * z - pion * s2 * plasgdt;
    decouldt = 3.0 * dpcouldt / den;
  }
  // the corrections are dropped where they would make a total non-positive
  if (!(prad + pion + pele + pcoul > 0.0 && erad + eion + eele + ecoul > 0.0 &&
        srad + sion + sele + scoul > 0.0)) {
    // All six are cleared together so that the derivatives still belong to the pressure and energy
    // returned. The negated test also clears them when a sum is NaN.
    pcoul = ecoul = scoul = decouldt = dpcouldd = dpcouldt = 0.0;
  }

  return {prad + pion + pele + pcoul, erad + eion + eele + ecoul, deraddt + deiondt + deepdt + decouldt,
          dpraddt + dpiondt + dpepdt + dpcouldt, dpiondd + dpepdd + dpcouldd};
}

// Relativistic sound speed from the totals.
double sound_speed(double temp, double den, const state& st) {
  // chit and chid are the logarithmic pressure derivatives in temperature and density; x is the
  // third adiabatic exponent minus 1, and gam1 the first adiabatic exponent.
  const double chit = temp * st.dpresdt / st.pres;
  const double chid = st.dpresdd * den / st.pres;
  const double x = st.pres / den * chit / (temp * st.denerdt);
  const double gam1 = chit * x + chid;
  // Energy including rest mass, plus pressure, over pressure. Where rest mass dominates, zz is
  // close to c^2 * den / pres and the result tends to the classical sqrt(gam1 * pres / den).
  const double zz = 1.0 + (st.ener + light2) * den / st.pres;
  return clight * std::sqrt(gam1 / zz);
}

// Only reports: the evaluation still goes ahead, holding the table's edge value below the range
// and extrapolating from the last cell above it.
void range_warnings(double temp, double den) {
  if (temp < tempmin)
    fort::write_list(io::iprint, "WARNING: ", temp,
                     " eos_helmholtz: temperature below range available (min temp = 10^3 K)");
  if (temp > tempmax)
    fort::write_list(io::iprint, "WARNING: eos_helmholtz: temperature exceeds range available (max temp = 10^13 K)");
  if (den < rhomincgs)
    fort::write_list(io::iprint, "WARNING: ", den,
                     " eos_helmholtz: density below range available (min rho = 10^-12 g/cm^3)");
  if (den > rhomaxcgs)
    fort::write_list(io::iprint, "WARNING: eos_helmholtz: density exceeds range available (max rho = 10^15 g/cm^3)");
}

// The table's text is read a line at a time, each within the line length of the option
// files, and no more of it than its four blocks of lines of that length, so that a device
// or a pipe that never ends is refused rather than read on.
constexpr long table_lines = 4L * imax * jmax;
// Room for 109484 lines (4 * 271 * 101) plus one, each counted with its line end.
constexpr fort::line_limits table_limits{.maxline = infile_utils::maxlinechars,
                                         .maxfile = (table_lines + 1) * (infile_utils::maxlinechars + 1)};

// Why a read of the table failed, for its warning.
std::string read_failure(int ios) {
  if (ios == fort::iostat_end) return "the file ends";
  if (ios == fort::iostat_line_too_long)
    return "a line is longer than " + std::to_string(infile_utils::maxlinechars) + " characters";
  if (ios == fort::iostat_file_too_long) return "the file is longer than " + std::to_string(table_limits.maxfile) + " bytes";
  if (ios == fort::iostat_missing_value) return "a value is missing";
  return "a number cannot be read";
}

// Reads the values of row (i, j) of a block, which must all be finite numbers; a warning
// naming the block, the row and the reason otherwise.
bool read_row(int iu, std::span<double> v, const char* block, int i, int j, const std::string& filename) {
  // Finiteness is checked only once the read has succeeded, since v is not meaningful after a
  // failed one. An infinity or NaN let through would spread to every evaluation in the cells
  // touching that point.
  const int ios = fort::read_reals(iu, v, table_limits);
  std::string why;
  if (ios != 0) {
    why = read_failure(ios);
  } else if (!std::all_of(v.begin(), v.end(), [](double x) { return std::isfinite(x); })) {
    why = "it holds a value that is not a finite number";
  } else {
    return true;
  }
  io::warning("eos_helmholtz", std::string("cannot read the ") + block + " block of " + filename + " at density " +
                                   std::to_string(i) + ", temperature " + std::to_string(j) + ": " + why);
  return false;
}

// Spacings of a grid x(1..N) and their inverse powers, for the cells 1..N-1.
template <long N>
void spacings(const fort::arr<double, N>& x, fort::arr<double, N>& dx, fort::arr<double, N>& dx2,
              fort::arr<double, N>& dxi, fort::arr<double, N>& dx2i, fort::arr<double, N>& dx3i) {
  // A grid of N points has N - 1 cells, so entry N is never set here and must not be used as a
  // cell.
  for (long k = 1; k <= N - 1; ++k) {
    const double h = x(k + 1) - x(k);
    dx(k) = h;
    dx2(k) = h * h;
    dxi(k) = 1.0 / h;
    dx2i(k) = 1.0 / (h * h);
    dx3i(k) = dxi(k) * dx2i(k);
  }
}

}  // namespace

// Has to be called again after any change to xmass, because the evaluation reads abar and zbar and
// not the fractions. With carbon and oxygen at 0.5 each, ymass = 0.5/12 + 0.5/16 = 0.0729, so abar
// = 13.71, and zy = 0.5 gives zbar = 6.86. At least one fraction must be non-zero, or 1 / ymass is
// infinite.
void eos_helmholtz_calc_abarzbar() {
  double ymass = 0.0, zy = 0.0;
  for (int i = 1; i <= speciesmax; ++i) {
    ymass += xmass(i) / aion(i);
    zy += xmass(i) * zion(i) / aion(i);
  }
  abar = 1.0 / ymass;
  zbar = abar * zy;
}

void eos_helmholtz_init(int& ierr) {
  ierr = 0;
  // Cleared first, so that a reload that fails leaves the evaluation refusing to run on
  // half-replaced tables.
  table_loaded = false;
  static constexpr double a[speciesmax] = {1, 4, 12, 16, 20, 24, 28, 32, 36, 40, 44, 48, 52, 56, 60};
  static constexpr double z[speciesmax] = {1, 2, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30};
  for (int i = 1; i <= speciesmax; ++i) {
    aion(i) = a[i - 1];
    zion(i) = z[i - 1];
    xmass(i) = 0.0;
  }
  xmass(3) = 0.5;  // carbon
  xmass(4) = 0.5;  // oxygen
  eos_helmholtz_calc_abarzbar();

  const std::string filename = datafiles::find_corvane_datafile("helm_data.tab", "eos/helmholtz");
  const int iu = io::iuniteos;
  if (const int iopen = fort::open(iu, filename, {.stat = fort::status::old, .act = fort::action::read, .regular = true});
      iopen != 0) {
    if (io::id == io::master) {
      io::warning("eos_helmholtz", iopen == fort::iostat_not_regular ? "table file " + filename + ": not a regular file"
                                                                     : "table file not found: " + filename);
    }
    ierr = 1;
    return;
  }
  // Closes the unit on every return below, failed or not. It is declared after the open succeeded,
  // so a unit that never opened is not closed.
  struct closer {
    int unit;
    ~closer() { fort::close(unit); }
  } close_at_end{iu};

  // A checkout without git-lfs leaves a small pointer file whose first line starts with "version".
  // An unreadable first line is treated as empty here, which leaves it to the row reader to report
  // the reason.
  std::string first;
  if (fort::read_line(iu, first, table_limits) != 0) first.clear();
  std::vector<std::string> words;
  if (fort::split_list(first, words) && !words.empty() && words[0].rfind("version", 0) == 0) {
    if (io::id == io::master) io::warning("eos_helmoltz", "full datafile not present. Download using git-lfs");
    ierr = 1;
    return;
  }
  // The line just examined is the first row of data, so the reading has to start over.
  fort::rewind(iu);
  // Steps of 0.1 in log10: 101 temperatures run from 10^3 to 10^(3 + 100 * 0.1) = 10^13 K, and 271
  // densities from 10^-12 to 10^(-12 + 270 * 0.1) = 10^15 g/cm^3. The file carries no grid values,
  // so these must match the table it was made for.
  tlo = 3.0;
  tstpi = 10.0;
  dlo = -12.0;
  dstpi = 10.0;
  const double tstp = 1.0 / tstpi, dstp = 1.0 / dstpi;

  double v[9];
  // Density varies fastest in the file; swapping the loops would still read finite numbers but
  // store them at the wrong points.
  for (int j = 1; j <= jmax; ++j) {
    t(j) = j == 1 ? 1000.0 : std::pow(10.0, tlo + (j - 1) * tstp);
    for (int i = 1; i <= imax; ++i) {
      d(i) = i == 1 ? 1.0e-12 : std::pow(10.0, dlo + (i - 1) * dstp);
      if (!read_row(iu, std::span<double>(v, 9), "free-energy", i, j, filename)) {
        ierr = 1;
        return;
      }
      // The column order is fixed by the file: both pure second derivatives come before the mixed
      // ones.
      f(i, j) = v[0];
      fd(i, j) = v[1];
      ft(i, j) = v[2];
      fdd(i, j) = v[3];
      ftt(i, j) = v[4];
      fdt(i, j) = v[5];
      fddt(i, j) = v[6];
      fdtt(i, j) = v[7];
      fddtt(i, j) = v[8];
    }
  }
  struct block4 {
    table* col[4];
    const char* name;
  };
  // Listed in file order, each with its columns in order. The last two blocks are not used by the
  // evaluation but must be read to reach and check the end of the file.
  const block4 blocks[] = {{{&dpdf, &dpdfd, &dpdft, &dpdfdt}, "pressure-derivative"},
                           {{&ef, &efd, &eft, &efdt}, "electron-potential"},
                           {{&xf, &xfd, &xft, &xfdt}, "number-density"}};
  for (const block4& b : blocks) {
    for (int j = 1; j <= jmax; ++j) {
      for (int i = 1; i <= imax; ++i) {
        if (!read_row(iu, std::span<double>(v, 4), b.name, i, j, filename)) {
          ierr = 1;
          return;
        }
        for (int k = 0; k < 4; ++k) (*b.col[k])(i, j) = v[k];
      }
    }
  }
  // nothing but blank lines may follow the four blocks: a line written twice, or a table of
  // another layout, would otherwise be read as this one
  for (std::string line;;) {
    const int ios = fort::read_line(iu, line, table_limits);
    if (ios == fort::iostat_end) break;
    // Spaces, tabs and commas alone count as blank; a read error is refused as well as extra
    // content.
    if (ios != 0 || line.find_first_not_of(" \t,") != std::string::npos) {
      io::warning("eos_helmholtz", "rejected " + filename + ": " +
                                       (ios != 0 ? read_failure(ios) : std::string("more lines than its four blocks")));
      ierr = 1;
      return;
    }
  }

  // Needs the complete grids, so it comes after the reading loops.
  spacings(t, dt_sav, dt2_sav, dti_sav, dt2i_sav, dt3i_sav);
  spacings(d, dd_sav, dd2_sav, ddi_sav, dd2i_sav, dd3i_sav);
  tempmin = t(1);
  tempmax = t(jmax);
  rhomincgs = d(1);
  rhomaxcgs = d(imax);
  // Set last, once nothing can fail any more.
  table_loaded = true;
}

void eos_helmholtz_set_relaxflag(int tmp) {
  // a refused flag is never stored
  if (tmp != 0 && tmp != 1)
    io::fatal("read_options_eos_helmholtz", "relax flag incorrect, try using 0 (evolve) or 1 (relaxation)");
  relaxflag = tmp;
}

void eos_helmholtz_write_inopt(int iunit) {
  infile_utils::write_inopt_int(relaxflag, "relaxflag", "0=evolve, 1=relaxation on (keep T const)", iunit);
}

void eos_helmholtz_eosinfo(int iprint) {
  fort::write_text(iprint, "");
  fort::write_text(iprint, " Helmholtz free energy equation of state");
  fort::write_text(iprint, "   mass fractions of each species:");
  for (int i = 1; i <= speciesmax; ++i) {
    if (xmass(i) > 0.0) {
      // speciesname is a plain array counted from 0, while xmass counts from 1. The name is padded
      // to ten characters to line up the columns.
      std::string name(speciesname[i - 1]);
      name.resize(10, ' ');
      fort::write(iprint, "(a,a,a,f5.3)", "     ", name, ": ", xmass(i));
    }
  }
}

// These limits are 0 until a table has been loaded; the two densities are converted from cgs to
// code units.
double eos_helmholtz_get_mintemp() { return tempmin; }
double eos_helmholtz_get_maxtemp() { return tempmax; }
double eos_helmholtz_get_minrho() { return rhomincgs / units::unit_density; }
double eos_helmholtz_get_maxrho() { return rhomaxcgs / units::unit_density; }

electron_terms interpolate_electrons(double temp, double din) {
  // The last cell allowed is one short of the last grid point, because the interpolation also
  // reads the corners at iat + 1 and jat + 1.
  const int iat = cell(std::log10(din), dlo, dstpi, imax - 1);
  const int jat = cell(std::log10(temp), tlo, tstpi, jmax - 1);

  // fractions in the cell: 0 below the table (its first line is used), above 1 beyond it
  const double xt = std::max(0.0, (temp - t(jat)) * dti_sav(jat));
  // Distance from the high corner, at which the same basis functions are evaluated mirrored.
  const double mxt = 1.0 - xt;
  const double xd = std::max(0.0, (din - d(iat)) * ddi_sav(iat));
  const double mxd = 1.0 - xd;

  const double dth = dt_sav(jat), dt2 = dt2_sav(jat), dti = dti_sav(jat), dt2i = dt2i_sav(jat);
  const double dd = dd_sav(iat), dd2 = dd2_sav(iat), ddi = ddi_sav(iat);

  // The table holds derivatives per kelvin and per unit density, while the basis works on a cell
  // of width 1, hence the factors of cell width and its square. The high corner's w1 changes sign
  // because its distance runs backwards.
  const weights ft0 = {psi0(xt), psi1(xt) * dth, psi2(xt) * dt2, psi0(mxt), -psi1(mxt) * dth, psi2(mxt) * dt2};
  const weights fd0 = {psi0(xd), psi1(xd) * dd, psi2(xd) * dd2, psi0(mxd), -psi1(mxd) * dd, psi2(mxd) * dd2};
  // Derivatives of the weights above: each differentiation divides by the cell width, cancelling
  // one factor of it, and flips the sign at the high corner.
  const weights ft1 = {dpsi0(xt) * dti, dpsi1(xt), dpsi2(xt) * dth, -dpsi0(mxt) * dti, dpsi1(mxt), -dpsi2(mxt) * dth};
  const weights fd1 = {dpsi0(xd) * ddi, dpsi1(xd), dpsi2(xd) * dd, -dpsi0(mxd) * ddi, dpsi1(mxd), -dpsi2(mxd) * dd};
  const weights ft2 = {ddpsi0(xt) * dt2i, ddpsi1(xt) * dti, ddpsi2(xt),
                       ddpsi0(mxt) * dt2i, -ddpsi1(mxt) * dti, ddpsi2(mxt)};

  electron_terms e{};
  // ft0, ft1 and ft2 select the order of the temperature derivative, fd0 and fd1 that of the
  // density derivative.
  e.free = h5(iat, jat, ft0, fd0);
  e.df_d = h5(iat, jat, ft0, fd1);
  e.df_t = h5(iat, jat, ft1, fd0);
  e.df_tt = h5(iat, jat, ft2, fd0);
  e.df_dt = h5(iat, jat, ft1, fd1);

  const weights ct = {xpsi0(xt), xpsi1(xt) * dth, 0.0, xpsi0(mxt), -xpsi1(mxt) * dth, 0.0};
  const weights cd = {xpsi0(xd), xpsi1(xd) * dd, 0.0, xpsi0(mxd), -xpsi1(mxd) * dd, 0.0};
  // Comes from its own table instead of a second density derivative of the quintic interpolation.
  e.dpdd = h3(iat, jat, ct, cd);
  return e;
}

void eos_helmholtz_compute_pres_sound(double temp, double den, double& pres, double& sound, double& ener,
                                      double& denerdt) {
  // Warns before evaluating, so the message is out even if the evaluation then stops the run.
  range_warnings(temp, den);
  const state st = evaluate(temp, den);
  pres = st.pres;
  ener = st.ener;
  denerdt = st.denerdt;
  sound = sound_speed(temp, den, st);
}

// Same evaluation without the range warnings or the sound speed.
void eos_helmholtz_cv_dpresdt(double temp, double den, double& cv, double& dpresdt) {
  const state st = evaluate(temp, den);
  cv = st.denerdt;
  dpresdt = st.dpresdt;
}

void eos_helmholtz_pres_sound(double& tempi, double rhoi, double& ponrhoi, double& spsoundi, double& eni) {
  const double den = rhoi * units::unit_density;
  double pres = 0.0, sound = 0.0, ener = 0.0, denerdt = 0.0;
  eos_helmholtz_compute_pres_sound(tempi, den, pres, sound, ener, denerdt);

  // With the flag at 1 the temperature is left alone and eni is output only. Otherwise eni is the
  // input target, stays unchanged, and tempi is overwritten.
  if (relaxflag == 1) {
    eni = ener / units::unit_ergg;
  } else {
    // Newton iteration on ener(T) = e_target, each step within a factor 2 of the last
    // temperature; the pressure and sound speed returned are those at the final temperature
    const double etarget = eni * units::unit_ergg;
    const double t0 = tempi;
    // If t0 = 1e7 K and the Newton step asks for 1e6 K, the clamp allows 5e6 K. This first guess
    // is then pulled into the table's range without ending the iteration.
    double tnew = std::clamp(t0 - (ener - etarget) / denerdt, 0.5 * t0, 2.0 * t0);
    tnew = std::max(std::min(tnew, tempmax), tempmin);
    int n = 1;
    bool at_limit = false;
    while (true) {
      eos_helmholtz_compute_pres_sound(tnew, den, pres, sound, ener, denerdt);
      const double told = tnew;
      tnew = std::clamp(told - (ener - etarget) / denerdt, 0.5 * told, 2.0 * told);
      // Inside the loop a step out of the table ends the search at the limit, since the target
      // energy cannot be approached further within the range.
      if (tnew > tempmax) {
        tnew = tempmax;
        at_limit = true;
        break;
      }
      if (tnew < tempmin) {
        tnew = tempmin;
        at_limit = true;
        break;
      }
      // The change is measured against the starting temperature, not the latest one: from t0 = 1e7
      // K the loop ends once a step is below 1e3 K.
      if (n == maxits || std::abs(tnew - told) < tolerance * t0) break;
      ++n;
    }
    if (n == maxits) io::warning("eos", "Helmholtz eos fail to converge");
    if (at_limit) io::warning("eos", "Helmholtz eos temperature at the limit of the table", {.var = "T", .val = tnew});
    tempi = tnew;
    // The loop's last results belong to the temperature before the final step, so they are worked
    // out again at the one returned.
    eos_helmholtz_compute_pres_sound(tempi, den, pres, sound, ener, denerdt);
  }
  // Pressure over density in code units, as the caller expects, not the pressure itself.
  ponrhoi = pres / (rhoi * units::unit_pressure);
  spsoundi = sound / units::unit_velocity;
}

}  // namespace corvane::eos_helmholtz
