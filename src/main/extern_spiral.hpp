#pragma once
// Galactic potential (external force 8, "spiral"): disc, bulge, dark-matter halo, spiral arms,
// a rotating bar and a gridded three-dimensional potential read from "pot3D.bin". Each
// component adds its potential and acceleration at one position and time to running totals.
//
// The options are held in astronomical units (kpc, km/s/kpc, degrees) until
// initialise_spiral converts them, and every constant below, to code units (initialsp = 0).
// The force routines only read module state; they are called from parallel particle loops.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "main/fort/arrays.hpp"
#include "main/option_keys.hpp"

namespace corvane::extern_spiral {

// ---------------------------------------------------------------------------------------
// The defaults of the options, stated once, in the units of the .in file: the variables below
// start at them.
struct default_values {
  int idisk = 1, ibulg = 0, ihalo = 0, iarms = 0, ibar = 0, iread = 0;
  double nn = 2.0, alpha = 15.0, phir = 20.0, phibar = 40.0, lmabar = 4.0, lmbbar = 1.0, lmcbar = 1.0;
};
inline constexpr default_values defaults{};

// Switches of the components (0 off; a value without a component adds nothing)
inline constinit int idisk = defaults.idisk;  // 1 logarithmic, 2 flattened, 3 exponential with bar and arm terms
inline constinit int ibulg = defaults.ibulg;  // 1 Plummer, 2 Hernquist, 3 Hubble
inline constinit int ihalo = defaults.ihalo;  // 1 truncated pseudo-isothermal, 2 flat, 3 power-law, 4 cored, 5 NFW
inline constinit int iarms = defaults.iarms;  // 1 sinusoidal, 2 and 3 spheroids (linear density), 4 spheroids (inverse)
inline constinit int ibar = defaults.ibar;    // 1 biaxial, 2 triaxial, 3 basis-function, 4 Dehnen, 5 S-shaped, 6 Wada
inline constinit int iread = defaults.iread;  // 1 adds the potential grid of pot3D.bin

// Physical options, in the units of the .in file until initialise_spiral
inline constinit double nn = defaults.nn;          // number of spiral arms
inline constinit double alpha = defaults.alpha;    // pitch angle of the arms (degrees; radians after)
inline constinit double phir = defaults.phir;      // pattern speed of the arms and the grid (km/s/kpc)
inline constinit double phibar = defaults.phibar;  // pattern speed of the bars (km/s/kpc)
inline constinit double lmabar = defaults.lmabar;  // bar half-length along x (kpc)
inline constinit double lmbbar = defaults.lmbbar;  // bar minor axis, y (kpc)
inline constinit double lmcbar = defaults.lmcbar;  // bar minor axis, z (kpc)
// 1 while the options hold the values of the .in file, 0 once they are in code units
inline constinit int initialsp = 1;

// ---------------------------------------------------------------------------------------
// Constants of the components, in code units after initialise_spiral
inline constinit double gcode = 0.0;     // gravitational constant
inline constinit double t0 = 0.0;        // phase offset time of the arms (100 Myr)
inline constinit double cotalpha = 0.0;  // 1/tan(alpha)
inline constinit double sinalpha = 0.0;  // sin(alpha)
// logarithmic disc
inline constinit double co = 0.0;   // depth
inline constinit double rc = 0.0;   // core radius (1 kpc)
inline constexpr double dzq = 1.4285714285714286;  // vertical scale factor (1/0.7)
// flattened disc
inline constinit double mnmdisk = 0.0;  // mass
inline constinit double mnadisk = 0.0;  // radial scale
inline constinit double mnbdisk = 0.0;  // vertical scale
// exponential disc with bar and arm terms
inline constinit double mdisk = 0.0;    // mass
inline constinit double adisk = 0.0;    // scale length (3 kpc)
inline constinit double zdisk = 0.0;    // scale height (0.1 kpc)
inline constinit double ra1 = 0.0;      // bar-term radius
inline constinit double rsk = 0.0;      // winding reference radius
inline constinit double ra2 = 0.0;      // arm-term radii (7 kpc)
inline constinit double ra3 = 0.0;
inline constinit double tau_arm = 0.0;  // growth time of the perturbation (220 Myr)
inline constexpr double eta_khop = 0.1; // largest amplitude of the perturbation
inline constexpr double phi0 = 0.0;     // phase of the perturbation
// bulges
inline constinit double mbulge = 0.0;      // Plummer and Hernquist mass
inline constinit double rbulge = 0.0;      // their scale radius
inline constinit double mhubbbulge = 0.0;  // Hubble bulge mass inside rhubbmax
inline constinit double rhubbbulge = 0.0;  // its core radius
inline constinit double rhubbmax = 0.0;    // its normalisation radius
inline constinit double hubbci = 0.0;      // its mass normalisation
// haloes
inline constinit double p1 = 0.0;       // density coefficient of the pseudo-isothermal halo
inline constinit double rc2 = 0.0;      // its core radius
inline constinit double rc21 = 0.0;     // 1/rc2
inline constinit double rtot = 0.0;     // its truncation radius
inline constinit double rtotterm = 0.0; // 1 + (rtot/rc2)^2
inline constinit double vhalo = 0.0;    // circular speed of the flat halo
inline constinit double rlhalo = 0.0;   // core radius of the flat halo
inline constinit double ammhalo = 0.0;  // mass scale of the power-law halo
inline constinit double amrhalo = 0.0;  // radius scale of the power-law halo
inline constinit double rlim = 0.0;     // reference outer radius of the power-law halo
inline constinit double mhalo = 0.0;    // mass of the cored halo inside amrhalo
inline constinit double rhalo = 0.0;    // core radius of the cored halo
inline constinit double haloci = 0.0;   // its mass normalisation
inline constinit double mnfw = 0.0;     // mass scale of the NFW halo
inline constinit double rnfw = 0.0;     // its scale radius
inline constexpr double cnfw = 5.0;     // its concentration
// sinusoidal arms
inline constinit double p0 = 0.0;  // density amplitude
inline constinit double r0 = 0.0;  // reference radius
inline constinit double rs = 0.0;  // radial scale length
inline constinit double hz = 0.0;  // scale height
inline constexpr fort::arr<double, 3> cz{{0.8488263631540174, 0.5, 0.16976527263080346}};
// arm spheroids (semi-axes a_0, a_0, c_0)
inline constinit double a_0 = 0.0;
inline constinit double c_0 = 0.0;
inline constinit double a_02 = 0.0;
inline constinit double c_02 = 0.0;
inline constinit double e_0 = 0.0;   // eccentricity
inline constinit double e_02 = 0.0;
inline constinit double strength = 0.0;  // common factor of the spheroid potentials

// Constants used only to build the spheroid tables
inline constinit double ri = 0.0;       // centre distance of the first spheroid (3.3 kpc)
inline constinit double rf = 0.0;       // outer end of the arms (12 kpc)
inline constinit double d_0 = 0.0;      // spacing of the spheroids along an arm
inline constinit double rl = 0.0;       // e-folding length of the weights of iarms 3
inline constinit double rsarms = 0.0;   // radius where the arms start to wind
inline constexpr double nshape = 100.0; // sharpness of the start of the winding
inline constinit double mspiral = 0.0;  // total mass of all arms

// Spheroid tables of the arm models 2 to 4, (nni, nt) and (nni)
inline constinit int nni = 0;             // number of arms, int(nn)
inline constinit int nt = 0;              // spheroids per arm
inline fort::array2<double> rspheroids;   // distance of spheroid (i, j) from the centre
inline fort::array2<double> shapefn;      // its azimuth at time -t0 (radians)
inline fort::array2<double> den0;         // its central density
inline fort::vec<double> spiralsum;       // sum of the weights along arm i

// Bar constants
inline constinit double barmass = 0.0;      // bar mass
inline constexpr double ebar = 0.1;         // amplitude of the S-shaped term (bar 5)
inline constinit double rbars = 0.0;        // length scale of the basis-function bar
inline constinit double rob = 0.0;          // reference radius (8 kpc)
inline constinit double vob = 0.0;          // circular speed at rob
inline constinit double radiusofbar = 0.0;  // radius of the Dehnen bar
inline constinit double strbard = 0.0;      // strength of the Dehnen bar
inline constinit double rcore = 0.0;        // core radius of the Wada bar
inline constinit double strbarw = 0.0;      // strength of the Wada bar

// Basis-function bar: degree n, order l and m and amplitude of the 20 terms
inline constexpr fort::arr<int, 20> n_wbar{{0, 1, 2, 3, 0, 1, 2, 0, 1, 2, 0, 1, 0, 1, 0, 1, 0, 0, 0, 0}};
inline constexpr fort::arr<int, 20> l_wbar{{0, 0, 0, 0, 2, 2, 2, 2, 2, 2, 4, 4, 4, 4, 4, 4, 6, 6, 6, 6}};
inline constexpr fort::arr<int, 20> m_wbar{{0, 0, 0, 0, 0, 0, 0, 2, 2, 2, 0, 0, 2, 2, 4, 4, 0, 2, 4, 6}};
inline constexpr fort::arr<double, 20> anlm{{1.509, -0.086, -0.033, -0.02, -2.606, -0.221, -0.001,
                                             0.665, 0.129, 0.006, 6.406, 1.295, -0.66, -0.14,
                                             0.044, -0.012, -5.859, 0.984, -0.03, 0.001}};

// ---------------------------------------------------------------------------------------
// Potential grid (iread = 1): node (k, i, j) lies at z = -potzmax + (k-1) dzpot,
// x = -potxmax + (i-1) dxpot, y = -potymax + (j-1) dypot in the frame turning with the arms.
class grid3 {
 public:
  void allocate(long n1, long n2, long n3) {
    n1_ = n1;
    n2_ = n2;
    n3_ = n3;
    data_.assign(static_cast<std::size_t>(n1 * n2 * n3), 0.0);
  }
  bool allocated() const { return !data_.empty(); }
  double& operator()(long k, long i, long j) { return data_[offset(k, i, j)]; }
  const double& operator()(long k, long i, long j) const { return data_[offset(k, i, j)]; }
  double* data() { return data_.data(); }

 private:
  std::size_t offset(long k, long i, long j) const {
    CORVANE_BOUNDS(k >= 1 && k <= n1_, k, 1, n1_);
    CORVANE_BOUNDS(i >= 1 && i <= n2_, i, 1, n2_);
    CORVANE_BOUNDS(j >= 1 && j <= n3_, j, 1, n3_);
    return static_cast<std::size_t>((k - 1) + n1_ * ((i - 1) + n2_ * (j - 1)));
  }
  fort::buffer<double> data_;
  long n1_ = 0, n2_ = 0, n3_ = 0;
};

inline constexpr std::string_view potfilename_default = "pot3D.bin";
inline constexpr std::size_t lenpotfilename = 100;
inline std::string potfilename = std::string(lenpotfilename, ' ');  // blank-filled to 100
inline constinit int potlenz = 0, potlenx = 0, potleny = 0;           // nodes along z, x, y
inline constinit double potzmax = 0.0, potxmax = 0.0, potymax = 0.0;  // half-extents (code units)
inline constinit double dxpot = 0.0, dypot = 0.0, dzpot = 0.0;        // node spacings
inline grid3 newpot3d;                                                // (potlenz, potlenx, potleny)
// Largest number of grid nodes accepted from a file (each 8 bytes in one record under 2 GiB).
inline constexpr long maxpotnodes = 268435455;

// ---------------------------------------------------------------------------------------
// Components. Every routine adds its potential to phi (potout) and its acceleration to
// (fextxi, fextyi, fextzi). d2 = rcyl2 = x^2 + y^2, r = sqrt(d2 + z^2), dr = 1/r,
// phii = atan2(y, x), ti the time.

// Switch-on factor: 0 at ti = 0 rising smoothly to 1 after softfac periods 2 pi/pspeed.
double softpot(double pspeed, double softfac, double ti);

void logdisc(double xi, double yi, double zi, double d2, double& phi, double& fextxi,
             double& fextyi, double& fextzi);
void mndisc(double xi, double yi, double zi, double d2, double& phi, double& fextxi,
            double& fextyi, double& fextzi);
void kfdiscsp(double xi, double yi, double zi, double d2, double r, double phii, double ti,
              double& phi, double& fextxi, double& fextyi, double& fextzi);

void plumbul(double xi, double yi, double zi, double r, double& phi, double& fextxi,
             double& fextyi, double& fextzi);
void hernbul(double xi, double yi, double zi, double r, double& phi, double& fextxi,
             double& fextyi, double& fextzi);
void hubbbul(double xi, double yi, double zi, double r, double dr, double& phi, double& fextxi,
             double& fextyi, double& fextzi);

void cohalo(double xi, double yi, double zi, double r, double dr, double& phi, double& fextxi,
            double& fextyi, double& fextzi);
void flathalo(double xi, double yi, double zi, double r, double& phi, double& fextxi,
              double& fextyi, double& fextzi);
void amhalo(double xi, double yi, double zi, double r, double dr, double& phi, double& fextxi,
            double& fextyi, double& fextzi);
void kbhalo(double xi, double yi, double zi, double r, double dr, double& phi, double& fextxi,
            double& fextyi, double& fextzi);
void nfwhalo(double xi, double yi, double zi, double r, double dr, double& phi, double& fextxi,
             double& fextyi, double& fextzi);

void s_potential(double xi, double yi, double zi, double ti, double& potout, double& fextxi,
                 double& fextyi, double& fextzi);
void pichardo_potential(double xi, double yi, double zi, double rcyl2, double ti, double phii,
                        double& phi, double& fextxi, double& fextyi, double& fextzi);
void schmidt_potential(double xi, double yi, double zi, double rcyl2, double ti, double phii,
                       double& phi, double& fextxi, double& fextyi, double& fextzi);
// (sin beta, beta) of the spheroid coordinate through a point at squared in-plane distance
// om2 from the spheroid's centre and squared height z2.
struct beta_pair {
  double sinbeta;
  double beta;
};
beta_pair betafn(double om2, double z2);

// Bars
void lmxbar(double offset, double ascale, double bscale, double xi, double yi, double zi,
            double ti, double& phi, double& fextxi, double& fextyi, double& fextzi);
void lmtbar(double xi, double yi, double zi, double ti, double& phi, double& fextxi,
            double& fextyi, double& fextzi);
void orthog_basisbar(double xi, double yi, double zi, double r, double dr, double ti, double hi,
                     double& phi, double& fextxi, double& fextyi, double& fextzi);
// Basis-function potential at spherical coordinates (rad, thetai, phii) in the bar frame.
void wang_bar(double rad, double phii, double thetai, double& pot);
void dehnenbar(double xi, double yi, double d2, double phii, double ti, double& phi,
               double& fextxi, double& fextyi);
void vogtsbar(double xi, double yi, double zi, double ti, double& phi, double& fextxi,
              double& fextyi, double& fextzi);
void wadabar(double xi, double yi, double d2, double phii, double ti, double hi, double& phi,
             double& fextxi, double& fextyi);

// Gridded potential, nearest node with forward differences; adds nothing outside the grid.
void binreadpot3d(double xi, double yi, double zi, double ti, double& phi, double& fextxi,
                  double& fextyi, double& fextzi);

// The whole galactic force of external force 8: the chosen disc, bulge, halo, arms, bar and
// grid, in that order, added to the outputs (which the caller has set to zero).
void galactic_force(double xi, double yi, double zi, double hi, double ti, double& phi,
                    double& fextxi, double& fextyi, double& fextzi);

// ---------------------------------------------------------------------------------------
// Set-up and options

// Converts the options and sets every constant in code units, builds the spheroid tables
// (iarms 2 to 4) and reads the grid (iread = 1). ierr = 1 when the grid file cannot be
// opened or is damaged, or when a chosen component would divide by a zero option (pitchA,
// NN, a_bar, b_bar, c_bar); the message says which. Else 0. Runs once per run.
void initialise_spiral(int& ierr);

// The keys of the block, in the units of the file: the component switches, the arms' number,
// pitch and pattern speed, the bars' pattern speed and axes.
std::span<const infile_utils::option_key> option_keys_spiral();
void read_options_spiral(std::string_view name, std::string_view valstring, bool& imatch,
                         bool& igotall, int& ierr);
void write_options_spiral(int iunit);
// Starts a new file read: clears the count of "idisk" keys seen.
void reset_read_counts_spiral();

}  // namespace corvane::extern_spiral
