// External-force dispatcher: acceleration, potential, timestep bound, velocity-dependent part,
// accretion boundaries, time update and start-of-run checks of the sixteen choices.
#include "main/externalforces.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <string>

#include "main/dim.hpp"
#include "main/extern_bfield.hpp"
#include "main/extern_binary.hpp"
#include "main/extern_corotate.hpp"
#include "main/extern_densprofile.hpp"
#include "main/extern_gnewton.hpp"
#include "main/extern_gwinspiral.hpp"
#include "main/extern_lensethirring.hpp"
#include "main/extern_prdrag.hpp"
#include "main/extern_spiral.hpp"
#include "main/extern_staticsine.hpp"
#include "main/fort/fort.hpp"
#include "main/infile_utils.hpp"
#include "main/io.hpp"
#include "main/lumin_nsdisc.hpp"
#include "main/option_keys.hpp"
#include "main/options.hpp"
#include "main/part.hpp"
#include "main/units.hpp"

namespace corvane::externalforces {

namespace {
constexpr std::string_view where = "externalforces";
constexpr double epsilon = fort::epsilon8;
constexpr double huge = fort::huge8;

// ---------------------------------------------------------------------------------------
// The option blocks of the force modules.

// Whether the options of a sub-block hold the defaults of its rows.
template <std::span<const infile_utils::option_key> (*keys)()>
bool rows_at_defaults() {
  return infile_utils::keys_at_defaults(keys());
}
// (accradius1, the binary's primary radius, is the central object's: its own flag keeps it)
bool binary_at_defaults() {
  const auto keys = extern_binary::option_keys_externbinary();
  return std::all_of(keys.begin(), keys.end(), [](const infile_utils::option_key& k) {
    return k.name == "accradius1" || infile_utils::at_default(k);
  });
}
// (the keys of the neutron-star disc are written with the drag's block: a value given to one
// of them for another choice brings the block back, so that a rewritten file keeps it)
bool prdrag_at_defaults() {
  return rows_at_defaults<extern_prdrag::option_keys_prdrag>() && rows_at_defaults<lumin_nsdisc::option_keys_lumin_nsdisc>();
}
// (the spin angle, held in radians and written in degrees, is no row)
bool lensethirring_at_defaults() {
  namespace m = extern_lensethirring;
  return rows_at_defaults<m::option_keys_ltforce>() && m::blackhole_spin_angle == m::defaults.blackhole_spin_angle;
}

// The blocks in the order they are written; choice_row::option_blocks names them by their bits.
// The writers are called with whether the central object wrote accradius1 (the binary's block
// then leaves it out); the galactic potential and the radiation drag keep their options on a
// reset to defaults.
void keep_options() {}
constexpr std::array blocks = {
    option_block{"corotate", extern_corotate::read_options_corotate,
                 [](int iu, bool) { extern_corotate::write_options_corotate(iu); }, rows_at_defaults<extern_corotate::option_keys_corotate>,
                 extern_corotate::set_defaults_corotate, extern_corotate::reset_read_counts_corotate},
    option_block{"binary", extern_binary::read_options_externbinary,
                 [](int iu, bool accradius1_written) {
                   extern_binary::write_options_externbinary(iu, !accradius1_written);
                 },
                 binary_at_defaults, extern_binary::set_defaults_externbinary,
                 extern_binary::reset_read_counts_externbinary},
    option_block{"prdrag", extern_prdrag::read_options_prdrag,
                 [](int iu, bool) { extern_prdrag::write_options_prdrag(iu); }, prdrag_at_defaults, keep_options,
                 extern_prdrag::reset_read_counts_prdrag},
    option_block{"external B field", extern_bfield::read_options_externb,
                 [](int iu, bool) { extern_bfield::write_options_externb(iu); }, rows_at_defaults<extern_bfield::option_keys_externb>,
                 extern_bfield::set_defaults_externb, extern_bfield::reset_read_counts_externb},
    option_block{"spiral", extern_spiral::read_options_spiral,
                 [](int iu, bool) { extern_spiral::write_options_spiral(iu); }, rows_at_defaults<extern_spiral::option_keys_spiral>, keep_options,
                 extern_spiral::reset_read_counts_spiral},
    option_block{"Lense-Thirring", extern_lensethirring::read_options_ltforce,
                 [](int iu, bool) { extern_lensethirring::write_options_ltforce(iu); }, lensethirring_at_defaults,
                 extern_lensethirring::set_defaults_ltforce, extern_lensethirring::reset_read_counts_ltforce},
    option_block{"static sinusoid", extern_staticsine::read_options_staticsine,
                 [](int iu, bool) { extern_staticsine::write_options_staticsine(iu); }, rows_at_defaults<extern_staticsine::option_keys_staticsine>,
                 extern_staticsine::set_defaults_staticsine, extern_staticsine::reset_read_counts_staticsine},
    option_block{"grav. wave inspiral", extern_gwinspiral::read_options_gwinspiral,
                 [](int iu, bool) { extern_gwinspiral::write_options_gwinspiral(iu); }, rows_at_defaults<extern_gwinspiral::option_keys_gwinspiral>,
                 extern_gwinspiral::set_defaults_gwinspiral, extern_gwinspiral::reset_read_counts_gwinspiral},
};
constexpr unsigned nblocks = blocks.size();
static_assert(nblocks <= 32, "the option blocks of a choice are the bits of an unsigned");

// The bits of the named blocks; a name that is not in the table does not compile.
consteval unsigned option_bits(std::initializer_list<std::string_view> names) {
  unsigned bits = 0;
  for (std::string_view name : names) {
    unsigned b = 0;
    while (b < nblocks && blocks[b].name != name) ++b;
    if (b == nblocks) throw "no option block of that name";
    bits |= 1u << b;
  }
  return bits;
}

// A key of a block read with a value other than its default since the start of the file: the
// block is then written whatever the choice, so that those keys do not vanish on a rewrite.
std::array<bool, nblocks> block_given{};

// ---------------------------------------------------------------------------------------
// What the choices do at the start of a run, at a time update and in a dump header.

void no_initialise(int&) {}
void check_lense_thirring(int& ierr) { extern_lensethirring::check_lense_thirring_settings(ierr, extern_binary::accradius1); }
void initialise_gwinspiral(int& ierr) {
  extern_gwinspiral::initialise_gwinspiral(part::npart, part::nptmass, ierr);
  if (ierr > 0) {
    io::error(where, "Require number of particles per star or sink particles",
              {.var = "iexternalforce", .ival = iext_gwinspiral});
    ++ierr;
  }
}

void no_update(double, double) {}
void update_binary(double ti, double) { extern_binary::update_binary(ti); }
void update_prdrag(double ti, double dmdt) {
  // radiation grids from the gas particles, then the luminosity at ti
  lumin_nsdisc::make_beta_grids(part::xyzh, part::massoftype(1), part::npartoftype(1));
  lumin_nsdisc::set_lstar(lumin_nsdisc::burstprofile, ti, dmdt, mass1);
  if (io::iverbose >= 1) {
    fort::write_list(io::iprint, "updating prdrag at t = ", ti, " Mdot = ", dmdt, " LAcc = ",
                     lumin_nsdisc::lumacc);
  }
}
void update_gwinspiral(double, double) {
  bool stopped_now = false;
  extern_gwinspiral::gw_still_inspiralling(part::npart, part::xyzh, part::vxyzu, part::nptmass,
                                           part::xyzmh_ptmass, part::vxyz_ptmass, stopped_now);
  extern_gwinspiral::get_gw_force();
  if (stopped_now) io::warning(where, "Stars have merged. Disabling GW inspiral");
}

void no_header_write(dump_utils::dump_h&, double, int&) {}
void no_header_read(const dump_utils::dump_h&, int, int&) {}
void read_header_binary(const dump_utils::dump_h& hdr, int, int& ierr) { extern_binary::read_headeropts_externbinary(hdr, ierr); }
void write_header_gwinspiral(dump_utils::dump_h& hdr, double, int& ierr) { extern_gwinspiral::write_headeropts_gwinspiral(hdr, ierr); }

// ---------------------------------------------------------------------------------------
// The choices.

using enum unit_check;
constexpr auto write_header_binary = extern_binary::write_headeropts_externbinary;
constexpr auto read_header_gwinspiral = extern_gwinspiral::read_headeropts_gwinspiral;
constexpr unsigned no_options = option_bits({});
// clang-format off
constexpr std::array<choice_row, iexternalforce_max> rows = {{
  // choice, name, central_object, eps_soft, binary_accretor, velocity_dependent, units,
  //   initialise, update, write_header, read_header, option_blocks
  {iext_star, "star                 ", true, true, false, false, g,
   no_initialise, no_update, no_header_write, no_header_read, no_options},
  {iext_corotate, "corotate             ", false, false, false, true, none,
   no_initialise, no_update, no_header_write, no_header_read, option_bits({"corotate"})},
  {iext_binary, "binary               ", false, false, true, false, g,
   no_initialise, update_binary, write_header_binary, read_header_binary, option_bits({"binary"})},
  {iext_prdrag, "prdrag               ", true, false, false, true, g_and_c,
   no_initialise, update_prdrag, no_header_write, no_header_read, option_bits({"prdrag"})},
  {iext_torus, "torus                ", false, false, false, false, none,
   no_initialise, no_update, no_header_write, no_header_read, no_options},
  {iext_toystar, "toystar              ", false, false, false, false, none,
   no_initialise, no_update, no_header_write, no_header_read, no_options},
  {iext_externb, "external B field     ", false, false, false, false, none,
   extern_bfield::check_externb_settings, no_update, no_header_write, no_header_read, option_bits({"external B field"})},
  {iext_spiral, "spiral               ", false, false, false, false, g,
   extern_spiral::initialise_spiral, no_update, no_header_write, no_header_read, option_bits({"spiral"})},
  {iext_lensethirring, "Lense-Thirring       ", true, true, false, true, g,
   check_lense_thirring, no_update, no_header_write, no_header_read, option_bits({"Lense-Thirring"})},
  {iext_densprofile, "density profile      ", false, false, false, false, none,
   extern_densprofile::load_extern_densityprofile, no_update, no_header_write, no_header_read, no_options},
  {iext_einsteinprec, "Einstein-prec        ", true, true, false, true, g,
   check_lense_thirring, no_update, no_header_write, no_header_read, option_bits({"Lense-Thirring"})},
  {iext_gnewton, "generalised Newtonian", true, true, false, true, g,
   no_initialise, no_update, no_header_write, no_header_read, no_options},
  {iext_staticsine, "static sinusoid      ", false, false, false, false, none,
   no_initialise, no_update, no_header_write, no_header_read, option_bits({"static sinusoid"})},
  {iext_gwinspiral, "grav. wave inspiral  ", false, false, false, false, none,
   initialise_gwinspiral, update_gwinspiral, write_header_gwinspiral, read_header_gwinspiral, option_bits({"grav. wave inspiral"})},
  {iext_discgravity, "disc gravity         ", false, false, false, false, none,
   no_initialise, no_update, no_header_write, no_header_read, no_options},
  {iext_corot_binary, "corotating binary    ", false, false, true, true, g,
   no_initialise, update_binary, write_header_binary, read_header_binary, option_bits({"corotate", "binary"})},
}};
// clang-format on
static_assert([] {
  for (std::size_t k = 0; k < rows.size(); ++k) {
    if (rows[k].choice != static_cast<int>(k) + 1 || rows[k].name.size() != lenexternalforcetype) return false;
  }
  return true;
}(), "row k-1 of the choice table is choice k, with a name of 21 characters");

// The row of a choice, or none for 0 and a value outside 1..16.
constexpr const choice_row* find(int iexternalforce) {
  if (iexternalforce < 1 || iexternalforce > iexternalforce_max) return nullptr;
  return &rows[static_cast<std::size_t>(iexternalforce - 1)];
}

bool has_central_object(int iexternalforce) {
  const choice_row* row = find(iexternalforce);
  return row && row->central_object;
}
bool has_binary_accretor(int iexternalforce) {
  const choice_row* row = find(iexternalforce);
  return row && row->binary_accretor;
}

// The G = 1 check of the start of a run (and c = 1 for the radiation-pressure drag).
void check_g_is_unity(const choice_row& row, int& ierr) {
  const std::string name = fort::trim(row.name);
  if (!units::g_is_unity()) {
    io::error("units", name + " external force assumes G=1 in code units but we have",
              {.var = "G", .val = units::get_g_code()});
    ++ierr;
  }
  if (row.units == g_and_c && !units::c_is_unity()) {
    io::error("units", "prdrag external force assumes c=1 in code units but we have",
              {.var = "c", .val = units::get_c_code()});
    ++ierr;
  }
}
}  // namespace

void externalforce(int iexternalforce, double xi, double yi, double zi, double hi, double ti,
                   double& fextxi, double& fextyi, double& fextzi, double& phi,
                   const extforce_opts& opts) {
  fextxi = 0.0;
  fextyi = 0.0;
  fextzi = 0.0;
  phi = 0.0;
  const double r2 = xi * xi + yi * yi + zi * zi;

  switch (iexternalforce) {
    case iext_star:
    case iext_lensethirring: {
      // Point mass with Plummer softening; the precession of choice 9 is velocity-dependent.
      const double s2 = r2 + eps2_soft;
      if (s2 <= epsilon) {
        if (opts.dtf) *opts.dtf = huge;
        return;
      }
      const double s = std::sqrt(s2);
      const double fac = mass1 / (s2 * s);
      phi = -mass1 / s;
      fextxi = -fac * xi;
      fextyi = -fac * yi;
      fextzi = -fac * zi;
      break;
    }
    case iext_corotate: {
      const double r[3] = {xi, yi, zi};
      extern_corotate::get_centrifugal_force(r, fextxi, fextyi, fextzi, phi);
      if (extern_corotate::icompanion_grav == 1 || extern_corotate::icompanion_grav == 2) {
        extern_corotate::get_companion_force(r, fextxi, fextyi, fextzi, phi);
      }
      break;
    }
    case iext_binary:
      extern_binary::binary_force(xi, yi, zi, ti, fextxi, fextyi, fextzi, phi);
      break;
    case iext_torus: {
      // Torus centred on the ring R = rtorus = 1 in the midplane.
      const double rcyl2 = xi * xi + yi * yi;
      const double rcyl = std::sqrt(rcyl2);
      const double r = std::sqrt(r2);
      const double r3 = r2 * r;
      // On the z axis the direction of the cylindrical force is undefined: no x, y components.
      // The potential grows without bound towards the axis; at the origin, where its two terms
      // are both infinite, it takes that limit and the force has no direction.
      if (r2 > 0.0) {
        phi = 0.5 / rcyl2 - 1.0 / r;
        fextzi = -zi / r3;
      } else {
        phi = std::numeric_limits<double>::infinity();
      }
      if (rcyl > 0.0) {
        const double fr = 1.0 / (rcyl2 * rcyl) - rcyl / r3;
        fextxi = xi * fr / rcyl;
        fextyi = yi * fr / rcyl;
      }
      break;
    }
    case iext_toystar:
      if (r2 <= 0.25) {
        fextxi = -xi;
        fextyi = -yi;
        fextzi = -zi;
        phi = 0.5 * r2;
      } else {
        if (opts.dtf) *opts.dtf = huge;
        return;
      }
      break;
    case iext_externb: {
      const double rhoi = part::rhoh(hi, part::massoftype(1));
      extern_bfield::get_externalb_force(xi, yi, zi, hi, rhoi, fextxi, fextyi, fextzi);
      phi = 0.0;
      break;
    }
    case iext_prdrag:
      extern_prdrag::get_prdrag_spatial_force(xi, yi, zi, mass1, fextxi, fextyi, fextzi, phi);
      break;
    case iext_spiral:
      // disc, bulge, halo, arms, bar and potential grid, in that order
      extern_spiral::galactic_force(xi, yi, zi, hi, ti, phi, fextxi, fextyi, fextzi);
      break;
    case iext_densprofile:
      extern_densprofile::densityprofile_force(xi, yi, zi, fextxi, fextyi, fextzi, phi);
      break;
    case iext_einsteinprec: {
      const double s2 = r2 + eps2_soft;
      if (s2 <= epsilon) {
        if (opts.dtf) *opts.dtf = huge;
        return;
      }
      const double d = 1.0 / std::sqrt(s2);
      phi = -mass1 * d * (1.0 + 3.0 * d);
      const double fac = mass1 * d * d * d * (1.0 + 6.0 * d);
      fextxi = -fac * xi;
      fextyi = -fac * yi;
      fextzi = -fac * zi;
      break;
    }
    case iext_gnewton:
      extern_gnewton::get_gnewton_spatial_force(xi, yi, zi, mass1, fextxi, fextyi, fextzi, phi);
      break;
    case iext_staticsine:
      extern_staticsine::staticsine_force(xi, yi, fextxi, fextyi, fextzi, phi);
      break;
    case iext_gwinspiral:
      extern_gwinspiral::get_gw_force_i(opts.ii.value_or(0), fextxi, fextyi, fextzi, phi);
      break;
    case iext_discgravity: {
      // Vertical gravity of a disc along y.
      const double q = std::sqrt(rdisc * rdisc + yi * yi);
      phi = -mass1 / q;
      fextyi = -mass1 * yi / (q * q * q);
      break;
    }
    case iext_corot_binary: {
      extern_binary::binary_force(xi, yi, zi, ti, fextxi, fextyi, fextzi, phi);
      const double r[3] = {xi, yi, zi};
      extern_corotate::get_centrifugal_force(r, fextxi, fextyi, fextzi, phi);
      break;
    }
    default:
      io::fatal(where, "external force not implemented",
                {.var = "iexternalforce", .ival = iexternalforce});
  }

  if (opts.dtf) {
    const double f2 = fextxi * fextxi + fextyi * fextyi + fextzi * fextzi;
    if (f2 <= epsilon) {
      *opts.dtf = huge;
    } else {
      const double t1 = hi > epsilon ? std::sqrt(hi / std::sqrt(f2)) : huge;
      const double t2 = std::abs(phi) > epsilon ? std::sqrt(std::abs(phi) / f2) : huge;
      *opts.dtf = std::min(t1, t2);
    }
  }
}

void externalforce_vdependent(int iexternalforce, std::span<const double, 3> xyzi,
                              std::span<const double, 3> veli, std::span<double, 3> fexti,
                              double& poti) {
  switch (iexternalforce) {
    case iext_corotate:
    case iext_corot_binary:
      extern_corotate::get_coriolis_force(xyzi, veli, fexti, poti);
      break;
    case iext_prdrag:
      extern_prdrag::get_prdrag_vdependent_force(xyzi, veli, mass1, fexti);
      break;
    case iext_lensethirring:
    case iext_einsteinprec:
      extern_lensethirring::get_lense_thirring_force(xyzi, veli, mass1, fexti);
      break;
    case iext_gnewton:
      extern_gnewton::get_gnewton_vdependent_force(xyzi, veli, mass1, fexti);
      break;
    default:
      fexti[0] = 0.0;
      fexti[1] = 0.0;
      fexti[2] = 0.0;
  }
}

void update_vdependent_extforce_leapfrog(int iexternalforce, double vhalfx, double vhalfy,
                                         double vhalfz, double& fxi, double& fyi, double& fzi,
                                         std::span<double, 3> fexti, double dt, double xi,
                                         double yi, double zi) {
  switch (iexternalforce) {
    case iext_corotate:
    case iext_corot_binary:
      extern_corotate::update_coriolis_leapfrog(vhalfx, vhalfy, vhalfz, fxi, fyi, fzi, fexti, dt);
      break;
    case iext_prdrag:
      extern_prdrag::update_prdrag_leapfrog(vhalfx, vhalfy, vhalfz, fxi, fyi, fzi, fexti, dt, xi, yi,
                                            zi, mass1);
      break;
    case iext_lensethirring:
    case iext_einsteinprec:
      extern_lensethirring::update_ltforce_leapfrog(vhalfx, vhalfy, vhalfz, fxi, fyi, fzi, fexti,
                                                    dt, xi, yi, zi, mass1);
      break;
    case iext_gnewton:
      extern_gnewton::update_gnewton_leapfrog(vhalfx, vhalfy, vhalfz, fxi, fyi, fzi, fexti, dt,
                                              xi, yi, zi, mass1);
      break;
    default:
      break;
  }
}

bool is_velocity_dependent(int iexternalforce) {
  const choice_row* row = find(iexternalforce);
  return row && row->velocity_dependent;
}

bool was_accreted(int iexternalforce, double hi) {
  if (hi >= 0.0) return false;
  return has_central_object(iexternalforce) || has_binary_accretor(iexternalforce);
}

namespace {
// Particle i becomes a boundary particle and keeps its mass: it leaves its type's count for
// the boundary count, and boundary particles take the gas mass when they have none (a
// boundary mass of its own that differs is refused before the run, see boundary_mass_refusal).
// Called from the threads of the accretion loop, each particle once.
void make_boundary(int i) {
  const int itype = part::iamtype(part::iphase(i));
  if (itype == part::iboundary) return;
  part::set_particle_type(i, part::iboundary);
#pragma omp critical(externalforces_boundary_counts)
  {
    part::npartoftype(itype >= 1 ? itype : part::igas) -= 1;  // no type yet counts as gas
    part::npartoftype(part::iboundary) += 1;
    if (part::massoftype(part::iboundary) == 0.0) part::massoftype(part::iboundary) = part::massoftype(part::igas);
  }
}
}  // namespace

void accrete_particles(int iexternalforce, double xi, double yi, double zi, double& hi,
                       double mi, double ti, bool& accreted, std::optional<int> i) {
  accreted = false;
  if (has_central_object(iexternalforce)) {
    const double r2 = xi * xi + yi * yi + zi * zi;
    // Inside the soft radius the particle becomes a boundary particle: alive, in place.
    const double racc = extern_binary::accradius1;
    if (r2 < racc * racc && dim::maxphase == dim::maxp && i) make_boundary(*i);
    if (r2 < accradius1_hard * accradius1_hard) {
      accreted = true;
      hi = -std::abs(hi);
    }
  } else if (has_binary_accretor(iexternalforce)) {
    accreted = extern_binary::binary_accreted(xi, yi, zi, mi, ti);
    if (accreted) hi = -std::abs(hi);
  }
}

std::string boundary_mass_refusal(int iexternalforce) {
  if (!has_central_object(iexternalforce) || dim::maxphase != dim::maxp) return {};
  if (!(accradius1_hard < extern_binary::accradius1)) return {};
  const double mbound = part::massoftype(part::iboundary), mgas = part::massoftype(part::igas);
  if (mbound == 0.0 || mbound == mgas) return {};
  const auto text = [](double x) { return fort::strip(fort::format("(es10.3)", x)); };
  return "gas inside accradius1 = " + text(extern_binary::accradius1) + " and outside accradius1_hard = " +
         text(accradius1_hard) + " becomes boundary particles, but their mass " + text(mbound) +
         " is not the gas mass " + text(mgas);
}

bool inside_accretion_boundary(int iexternalforce, double xi, double yi, double zi) {
  if (has_central_object(iexternalforce)) {
    return xi * xi + yi * yi + zi * zi < accradius1_hard * accradius1_hard;
  }
  if (has_binary_accretor(iexternalforce)) {
    return extern_binary::binary_accretor(xi, yi, zi) != 0;
  }
  return false;
}

void update_externalforce(int iexternalforce, double ti, double dmdt) {
  if (const choice_row* row = find(iexternalforce)) row->update(ti, dmdt);
}

void initialise_externalforces(int iexternalforce, int& ierr) {
  ierr = 0;
  const choice_row* row = find(iexternalforce);
  if (!row) {
    io::error(where, "externalforce not implemented", {.var = "iexternalforce", .ival = iexternalforce});
    ++ierr;
    return;
  }
  row->initialise(ierr);
  if (row->units != none) check_g_is_unity(*row, ierr);
}

void write_headeropts_extern(int iexternalforce, dump_utils::dump_h& hdr, double time, int& ierr) {
  if (const choice_row* row = find(iexternalforce)) row->write_header(hdr, time, ierr);
}

void read_headeropts_extern(int iexternalforce, const dump_utils::dump_h& hdr, int nptmass,
                            int& ierr) {
  ierr = 0;
  if (const choice_row* row = find(iexternalforce)) row->read_header(hdr, nptmass, ierr);
}

constinit const std::array<std::string_view, iexternalforce_max> externalforcetype = [] {
  std::array<std::string_view, iexternalforce_max> names{};
  for (std::size_t k = 0; k < rows.size(); ++k) names[k] = rows[k].name;
  return names;
}();

std::span<const choice_row, iexternalforce_max> choice_table() { return rows; }
std::span<const option_block> option_block_table() { return blocks; }

// ---------------------------------------------------------------------------------------
// The external-force block of the runtime input file.

namespace {
using infile_utils::option_key;
using infile_utils::refuse_below;
using infile_utils::written;

int ngot = 0;  // readings of "iexternalforce" and "mass1" since the start of the current file

// Description of the choice: "1=star,2=coro,..." from the names cut to 4 characters, within
// 80 characters; an entry that does not fit is left out with all after it.
std::string choice_list() {
  constexpr std::size_t maxlen = 80;
  std::string full;
  infile_utils::get_optstring(iexternalforce_max, externalforcetype, full, 4);
  if (full.size() <= maxlen) return fort::trim(full);
  const std::size_t lastcomma = full.rfind(',', maxlen - 1);
  return lastcomma == std::string::npos ? std::string() : full.substr(0, lastcomma + 1);
}
const std::string choice_comment = choice_list();

// The point-mass choices with a Plummer softening: they write "eps_soft", and their block is
// complete only once "mass1" has been read as well as "iexternalforce".
bool has_eps_soft(int iexternalforce) {
  const choice_row* row = find(iexternalforce);
  return row && row->eps_soft;
}

// The option blocks the choice writes.
unsigned chosen_blocks(int iexternalforce) {
  const choice_row* row = find(iexternalforce);
  return row ? row->option_blocks : 0u;
}

// The keys of the choice and of its central object, by row.
enum central_row : std::size_t { row_choice, row_mass1, row_accradius1, row_accradius1_hard, row_eps_soft, ncentral };
// Keys of a central object that the file read gave values other than their defaults: written
// back even when the choice has no central object, so that they do not vanish on a rewrite.
std::array<bool, ncentral> given{};

// The rows' conditions are given the choice. accradius1, the soft radius of a central object,
// is the radius of the binary's primary too: the binary's own block writes it for a choice
// with a binary.
const option_key central_keys[] = {
    {.name = "iexternalforce", .var = &options::iexternalforce, .start = options::defaults.iexternalforce,
     .comment = choice_comment, .low = refuse_below(0, "silly choice of iexternalforce, use 0")},
    {.name = "mass1", .var = &mass1, .start = defaults.mass1, .comment = "mass of central object in code units",
     .low = refuse_below(0.0, "mass of central object cannot be -ve"), .rule = written::when,
     .condition = [](int iext) { return has_central_object(iext) || given[row_mass1]; }},
    {.name = "accradius1", .var = &extern_binary::accradius1, .start = extern_binary::defaults.accradius1,
     .comment = "soft accretion radius of central object", .low = refuse_below(0.0, "negative accretion radius"),
     .rule = written::when,
     .condition = [](int iext) {
       return has_central_object(iext) || (given[row_accradius1] && !has_binary_accretor(iext));
     },
     .counted = false},
    {.name = "accradius1_hard", .var = &accradius1_hard, .start = defaults.accradius1_hard,
     .comment = "hard accretion radius of central object",
     // bounded by the soft radius
     .check = [](double v) {
       if (v > extern_binary::accradius1) {
         io::fatal(where, "hard accretion boundary must be within soft accretion boundary");
       }
     },
     .rule = written::when,
     .condition = [](int iext) { return has_central_object(iext) || given[row_accradius1_hard]; },
     .counted = false},
    {.name = "eps_soft", .var = &eps_soft, .start = defaults.eps_soft,
     .comment = "softening length (Plummer) for central potential in code units",
     // refused naming the value, which no limit does
     .check = [](double v) {
       if (v < 0.0) io::fatal(where, "negative softening parameter", {.var = "eps_soft", .val = v});
     },
     .rule = written::when, .condition = [](int iext) { return has_eps_soft(iext) || given[row_eps_soft]; },
     .counted = false},
};
static_assert(std::size(central_keys) == ncentral);
const infile_utils::key_block central_block{where, central_keys};

}  // namespace

std::span<const infile_utils::option_key> option_keys_externalforces() { return central_keys; }

void write_options_externalforces(int iunit, int iexternalforce) {
  fort::write(iunit, "(/,a)", "# options relating to external forces");

  // a central object without a hard accretion radius of its own takes the soft one
  if (has_central_object(iexternalforce) && accradius1_hard < fort::tiny8) {
    accradius1_hard = extern_binary::accradius1;
  }
  {
    const infile_utils::choice_in_place in_place(options::iexternalforce, iexternalforce);
    infile_utils::write_keys(central_keys, iunit, iexternalforce);
  }

  // the sub-blocks of the choice, and those of other choices that the file read gave values
  // (accradius1 once: the binary's block leaves it out when the central object wrote it)
  const bool accradius1_written = infile_utils::is_written(central_keys[row_accradius1], iexternalforce);
  const unsigned chosen = chosen_blocks(iexternalforce);
  for (unsigned b = 0; b < nblocks; ++b) {
    if ((chosen & (1u << b)) != 0 || block_given[b]) blocks[b].write(iunit, accradius1_written);
  }
}

void read_options_externalforces(std::string_view name, std::string_view valstring, bool& imatch,
                                 bool& igotall, int& ierr, int& iexternalforce) {
  imatch = true;
  igotall = false;
  bool igotall_sub = true;  // every sub-block of the choice has all its required keys

  const std::string key = fort::trim(name);
  if (const option_key* k = infile_utils::find_key(central_keys, key)) {
    const auto row = static_cast<std::size_t>(k - central_keys);
    // the radii and the softening of a central object mean nothing without a force
    if (row >= row_accradius1 && iexternalforce <= 0) {
      io::warning(where, "no external forces: ignoring " + key + " value");
    }
    {
      const infile_utils::choice_in_place in_place(options::iexternalforce, iexternalforce);
      infile_utils::read_key(central_block, key, valstring, ierr, ngot);
    }
    given[row] = given[row] || (ierr == 0 && !infile_utils::at_default(*k));
    if (row == row_mass1 && mass1 < fort::tiny8) io::warning(where, "mass of central object is zero");
    if (row == row_eps_soft) eps2_soft = eps_soft * eps_soft;
  } else {
    // The readers of the choice's sub-blocks see every key, so that each keeps its count of
    // keys seen up to date; a key of another choice's sub-block is read too, and kept.
    imatch = false;
    const unsigned chosen = chosen_blocks(iexternalforce);
    for (unsigned b = 0; b < nblocks; ++b) {
      if ((chosen & (1u << b)) == 0) continue;
      bool imatch_block = false, igotall_block = true;
      int ierr_block = 0;
      blocks[b].read(name, valstring, imatch_block, igotall_block, ierr_block);
      if (!igotall_block) igotall_sub = false;
      if (imatch_block) {
        imatch = true;
        ierr = ierr_block;
        block_given[b] = block_given[b] || (ierr == 0 && !blocks[b].at_defaults());
      }
    }
    for (unsigned b = 0; b < nblocks; ++b) {
      if (imatch) break;
      if ((chosen & (1u << b)) != 0) continue;
      bool igotall_other = true;
      blocks[b].read(name, valstring, imatch, igotall_other, ierr);
      if (imatch) block_given[b] = block_given[b] || (ierr == 0 && !blocks[b].at_defaults());
    }
  }

  igotall = ngot >= 1 && igotall_sub;
  if (has_eps_soft(iexternalforce) && ngot < 2) igotall = false;
}

void set_defaults_externalforces() {
  // the central object's keys (the choice itself is the run's option, not the module's)
  infile_utils::reset_keys(std::span(central_keys).subspan(row_mass1));
  eps2_soft = defaults.eps2_soft;
  rdisc = defaults.rdisc;
  for (const option_block& b : blocks) b.set_defaults();
}

void reset_read_counts_externalforces() {
  ngot = 0;
  given.fill(false);
  block_given.fill(false);
  for (const option_block& b : blocks) b.reset_read_counts();
}

}  // namespace corvane::externalforces
