// Equation-of-state dispatcher: the analytic choices, their initialisation and the
// hand-over of the table choices to their back ends, with the table of the choices (their
// initialisation, keys of the runtime input file and printed descriptions).
#include "main/eos.hpp"

#include <array>
#include <cmath>
#include <limits>
#include <string>

#include "main/dim.hpp"
#include "main/eos_helmholtz.hpp"
#include "main/eos_idealplusrad.hpp"
#include "main/eos_mesa.hpp"
#include "main/eos_shen.hpp"
#include "main/fort/fort.hpp"
#include "main/io.hpp"
#include "main/mesa_microphysics.hpp"
#include "main/part.hpp"
#include "main/physcon.hpp"
#include "main/units.hpp"

namespace corvane::eos {

namespace {

constexpr double tiny = fort::tiny8;  // smallest positive normal double

// Squared distance of a point from sink n (columns 1 to 3 of the sink array).
double r2_from_sink(int n, double xi, double yi, double zi) {
  // n counts from 1 and is not checked here, so the caller must know that the sink exists.
  const double dx = xi - part::xyzmh_ptmass(1, n);
  const double dy = yi - part::xyzmh_ptmass(2, n);
  const double dz = zi - part::xyzmh_ptmass(3, n);
  return dx * dx + dy * dy + dz * dz;
}

// The energy that choices 10, 12 and 16 need (choice 16 passes the temperature in it).
double needed_energy(int eos_type, const eos_opts& opt) {
  // Stops with a message instead of reading an empty optional; the choice number is passed along
  // for the report.
  if (!opt.eni) io::fatal("eos", "this equation of state needs the specific energy", {.var = "ieos", .ival = eos_type});
  return *opt.eni;
}

// Choice 10: pressure, temperature and gamma1 from the tables at the cgs density and energy.
void eos_mesa_tables(double rhoi, double eni, double& ponrhoi, double& spsoundi, double* tempi) {
  double pres = 0.0, temp = 0.0, gam1 = 0.0;
  int ierr = 0;
  // The tables work in cgs, so density and energy are converted on the way in and the pressure on
  // the way out.
  eos_mesa::get_eos_pressure_temp_gamma1_mesa(rhoi * units::unit_density, eni * units::unit_ergg, pres, temp, gam1,
                                              ierr);
  ponrhoi = pres / units::unit_pressure / rhoi;
  // ponrhoi is already in code units, so the sound speed needs no conversion of its own.
  spsoundi = std::sqrt(ponrhoi * gam1);
  if (tempi) *tempi = temp;
  // Leaving the table is only a warning: the extrapolated pressure, sound speed and temperature
  // have been handed back by then.
  if (ierr != 0) io::warning("eos_mesa", "extrapolating off tables");
}

// Choice 12: the temperature solved from the cgs density and energy, then pressure and
// sound speed of gas plus radiation.
void eos_gas_plus_radiation(double rhoi, double eni, double& ponrhoi, double& spsoundi, double* tempi) {
  const double cgsrhoi = rhoi * units::unit_density;
  const double cgseni = eni * units::unit_ergg;
  // The temperature is both input and output of the solver: the caller's value goes in as it
  // stands, or -1 when the caller gave none.
  double temp = tempi ? *tempi : -1.0;
  const int ierr = eos_idealplusrad::get_idealplusrad_temp(cgsrhoi, cgseni, gmw, temp);
  // Both outputs are set before the fatal call, so they do not keep values from an earlier
  // particle.
  if (ierr == eos_idealplusrad::ierr_bad_input) {
    ponrhoi = 0.0;
    spsoundi = 0.0;
    io::fatal("eos", "ideal plus radiation eos needs a positive density and energy", {.var = "u", .val = eni});
  }
  // A solution that has not converged is still used: pressure and sound speed below follow from
  // the last temperature.
  if (ierr != 0) io::warning("eos", "ideal plus radiation temperature did not converge", {.var = "T", .val = temp});
  double pres = 0.0, spsound = 0.0;
  eos_idealplusrad::get_idealplusrad_pres(cgsrhoi, temp, gmw, pres);
  eos_idealplusrad::get_idealplusrad_spsoundi(cgsrhoi, pres, cgseni, spsound);
  // Here the sound speed comes back in cm/s and is divided by the velocity unit, while the
  // pressure also needs the code density to become P/rho.
  ponrhoi = pres / units::unit_pressure / rhoi;
  spsoundi = spsound / units::unit_velocity;
  if (tempi) *tempi = temp;
}

}  // namespace

// Each case sets P/rho and the sound speed in code units. Cases that leave temp_from_ponrho true
// get an ideal-gas temperature after the switch; those with a temperature of their own clear it
// and fill opt.tempi themselves. A new case has to decide between the two.
void equationofstate(int eos_type, double& ponrhoi, double& spsoundi, double rhoi, double xi, double yi,
                     double zi, const eos_opts& opt) {
  // polyk changes its meaning with the choice: a squared sound speed for the isothermal laws, the
  // constant of P = K rho^gamma for the polytrope, the specific energy for the constant-energy
  // law.
  const double K = polyk;
  const double q = qfacdisc;
  bool temp_from_ponrho = true;

  switch (eos_type) {
    case ieos_isothermal:
      ponrhoi = K;
      spsoundi = std::sqrt(K);
      break;
    case ieos_adiabatic: {
      // An index that was never set would make the sound speed zero or undefined without any other
      // sign.
      if (gamma < tiny) io::fatal("eos", "gamma not set for adiabatic eos", {.var = "gamma", .val = gamma});
      if (opt.eni) {
        const double eni = *opt.eni;
        if (eni < 0.0) io::fatal("eos", "utherm < 0", {.var = "u", .val = eni});
        // Near gamma = 1 the factor gamma - 1 would remove the pressure, so 2/3 is used, as for
        // gamma = 5/3. An energy of 3 gives P/rho = 2 both with gamma = 5/3 and with gamma = 1.
        ponrhoi = gamma > 1.0001 ? (gamma - 1.0) * eni : (2.0 / 3.0) * eni;
      } else {
        // Without an energy the gas follows P = K rho^gamma, hence the exponent gamma - 1 for
        // P/rho.
        ponrhoi = K * std::pow(rhoi, gamma - 1.0);
      }
      spsoundi = std::sqrt(gamma * ponrhoi);
      break;
    }
    case ieos_locally_isothermal: {
      const double r2 = xi * xi + yi * yi + zi * zi;
      // r2 is already squared, so the power -q means r^(-2q). With q = 0.25 and r = 4 it is
      // 16^(-0.25) = 0.5, which halves the squared sound speed found at r = 1.
      ponrhoi = K * std::pow(r2, -q);
      spsoundi = std::sqrt(ponrhoi);
      break;
    }
    case ieos_constant_energy:
      // K is the fixed specific energy here, so this is the ideal-gas law P/rho = (gamma - 1) u.
      ponrhoi = (gamma - 1.0) * K;
      spsoundi = std::sqrt(ponrhoi / (1.0 + K));
      break;
    case ieos_locally_isothermal_sink: {
      // Both ends are tested because isink becomes a column of the sink array in the next step.
      if (isink < 1 || isink > dim::maxptmass)
        io::fatal("eos", "ieos=6, but isink is not set", {.var = "isink", .ival = isink});
      // The same power law as for the origin-centred choice, with the distance measured from the
      // chosen sink, so the temperature structure moves with it.
      ponrhoi = K * std::pow(r2_from_sink(isink, xi, yi, zi), -q);
      spsoundi = std::sqrt(ponrhoi);
      break;
    }
    case ieos_locally_isothermal_layer: {
      const double r2 = xi * xi + yi * yi + zi * zi;
      const double r = std::sqrt(r2);
      // Scale height as sound speed over orbital frequency, sqrt(K) r^(-q) / r^(-1.5), with the
      // central mass taken as 1 in code units. K = 0.01 at r = 1 gives H = 0.1.
      const double H = std::sqrt(K) * std::pow(r, -q) / std::pow(r, -1.5);
      const double az = std::abs(zi);
      double f = 1.0;
      // The factor f rises linearly from 1 at one scale height to 100 at two and joins both ends
      // without a jump. With H = 0.1 a height of 0.05 gives 1, 0.15 gives 1 + 99 * 0.5 = 50.5 and
      // 0.25 gives 100.
      if (az > 2.0 * H) {
        f = 100.0;
      } else if (az > H) {
        f = 1.0 + 99.0 * (az - H) / H;
      }
      ponrhoi = f * K * std::pow(r2, -q);
      spsoundi = std::sqrt(ponrhoi);
      break;
    }
    case ieos_barotropic: {
      double gamma_s = 1.0;
      // rhocritt marks the end of the warm medium in both set-ups. For a sharp switch
      // init_barotropic moves rhocrit0 into it and sets rhocrit0 to 0, so the transition branch
      // below is then skipped.
      if (rhoi < rhocritt) {
        ponrhoi = polyk2;
      } else if (rhoi < rhocrit0) {
        // a transition from zero density (drhocrit0 = 1) spans infinitely many decades: its
        // log-linear law tends to polyk at every density below rhocrit0
        ponrhoi = rhocritt > 0.0
                      ? std::pow(10.0, (log10rhocritt - std::log10(rhoi)) * rhocritt0slope + log10polyk2)
                      : K;
      } else if (rhoi < rhocrit1) {
        ponrhoi = K;
      } else if (rhoi < rhocrit2) {
        // The power is 1 at rhocrit1, so the law joins the isothermal part there. With gamma1 =
        // 1.4 a density of 32 rhocrit1 gives 32^0.4 = 4, so P/rho = 4 K.
        ponrhoi = K * std::pow(rhoi / rhocrit1, gamma1 - 1.0);
        gamma_s = gamma1;
      } else if (rhoi < rhocrit3) {
        // fac2 is P/rho reached at rhocrit2, and fac3 in the last branch is the value at rhocrit3;
        // init_barotropic prepares both.
        ponrhoi = fac2 * std::pow(rhoi / rhocrit2, gamma2 - 1.0);
        gamma_s = gamma2;
      } else {
        ponrhoi = fac3 * std::pow(rhoi / rhocrit3, gamma3 - 1.0);
        gamma_s = gamma3;
      }
      // gamma_s is still 1 on the warm, transition and isothermal parts, where the sound speed is
      // simply the root of P/rho.
      spsoundi = std::sqrt(gamma_s * ponrhoi);
      break;
    }
    case ieos_piecewise_polytrope: {
      // Starts with the densest segment and replaces it when the density lies below a dividing
      // density. The comparisons must stay in line with gamma_pwp, which callers use to get the
      // index of the same segment.
      double k_s = k3pwp;
      double gamma_s = gamma3pwp;
      if (rhoi < rhocrit0pwp) {
        k_s = k0pwp;
        gamma_s = gamma0pwp;
      } else if (rhoi < rhocrit1pwp) {
        k_s = k1pwp;
        gamma_s = gamma1pwp;
      } else if (rhoi < rhocrit2pwp) {
        k_s = k2pwp;
        gamma_s = gamma2pwp;
      }
      // The K values are in code units and come from init_piecewise_polytrope, so the choice has
      // to be initialised before its first use.
      ponrhoi = k_s * std::pow(rhoi, gamma_s - 1.0);
      spsoundi = std::sqrt(gamma_s * ponrhoi);
      break;
    }
    case ieos_zero_pressure:
      ponrhoi = 0.0;
      // The pressure vanishes but the sound speed keeps the isothermal value sqrt(K), so code that
      // divides by it still gets a finite number when polyk is positive.
      spsoundi = std::sqrt(K);
      temp_from_ponrho = false;
      if (opt.tempi) *opt.tempi = 0.0;
      break;
    case ieos_locally_isothermal_binary: {
      // Reads the first two sinks, so both must be present. Column 4 holds their masses.
      const double m1 = part::xyzmh_ptmass(4, 1);
      const double m2 = part::xyzmh_ptmass(4, 2);
      const double r1 = std::sqrt(r2_from_sink(1, xi, yi, zi));
      const double r2 = std::sqrt(r2_from_sink(2, xi, yi, zi));
      // The summed potential depth of both sinks replaces 1/r. Dividing by m1^(2q) makes the law
      // fall back to K r1^(-2q) when m2 is 0. With q = 0.25, both masses 1 and both distances 4,
      // P/rho is K * 0.5^0.5, about 0.71 K.
      ponrhoi = K * std::pow(m1 / r1 + m2 / r2, 2.0 * q) / std::pow(m1, 2.0 * q);
      spsoundi = std::sqrt(ponrhoi);
      break;
    }
    case ieos_variable_gamma: {
      if (!opt.gamma_local || !opt.eni) {
        ponrhoi = 0.0;
        spsoundi = 0.0;
        io::fatal("eos",
                  "invoking KROME to calculate local gamma but variable 'not passed in equationofstate (bad value "
                  "for eos?)");
      }
      // Ideal-gas law with the index supplied for this particle, in place of the global gamma.
      ponrhoi = (*opt.gamma_local - 1.0) * *opt.eni;
      spsoundi = std::sqrt(*opt.gamma_local * ponrhoi);
      break;
    }
    case ieos_mesa:
      eos_mesa_tables(rhoi, needed_energy(eos_type, opt), ponrhoi, spsoundi, opt.tempi);
      // The tables already gave the temperature; the ideal-gas formula after the switch would
      // overwrite it.
      temp_from_ponrho = false;
      break;
    case ieos_idealplusrad:
      eos_gas_plus_radiation(rhoi, needed_energy(eos_type, opt), ponrhoi, spsoundi, opt.tempi);
      temp_from_ponrho = false;
      break;
    case ieos_helmholtz: {
      // The temperature is an input of this choice, not just a result, so the caller must supply
      // somewhere to read it from.
      if (!opt.tempi) {
        ponrhoi = 0.0;
        spsoundi = 0.0;
        io::fatal("eos", "tried to call Helmholtz free energy eos without passing temperature");
      }
      // Called for its fatal check alone. The energy may be absent when relaxflag is not 0, and
      // then starts from 0 below.
      if (!opt.eni && eos_helmholtz::relaxflag == 0) needed_energy(eos_type, opt);
      double eni = opt.eni.value_or(0.0);
      // The density goes in as it stands, without the conversion to cgs that the other table
      // choices make here.
      eos_helmholtz::eos_helmholtz_pres_sound(*opt.tempi, rhoi, ponrhoi, spsoundi, eni);
      // eni may have been changed by the call. The new value goes back through eni_out, while the
      // caller's input energy stays untouched.
      if (opt.eni_out) *opt.eni_out = eni;
      temp_from_ponrho = false;
      break;
    }
    case ieos_shen: {
      // the energy argument holds the temperature in kelvin
      const double tempk = needed_energy(eos_type, opt);
      double pres = 0.0, spsound = 0.0;
      int cont = 0;
      eos_shen::eos_shen_nl3(rhoi * units::unit_density, tempk, 0.05, pres, spsound, &cont);
      // A state not found in the table ends the run, unlike the MESA choice, which warns and
      // carries on with extrapolated values.
      if (cont != eos_shen::cont_found) {
        ponrhoi = 0.0;
        spsoundi = 0.0;
        io::fatal("eos", "density or temperature outside the Shen table", {.var = "T", .val = tempk});
      }
      ponrhoi = pres / units::unit_pressure / rhoi;
      spsoundi = spsound / units::unit_velocity;
      temp_from_ponrho = false;
      // The input temperature is returned unchanged, so callers can read opt.tempi in the same way
      // as for other choices.
      if (opt.tempi) *opt.tempi = tempk;
      break;
    }
    default:
      // The outputs get definite values even for a number that is no choice, before the fatal call
      // reports it.
      ponrhoi = 0.0;
      spsoundi = 0.0;
      if (opt.tempi) *opt.tempi = 0.0;
      io::fatal("eos", "unknown equation of state");
  }
  // Ideal-gas temperature T = mu m_p (P/rho) / k_B. temperature_coef holds m_p / k_B and the
  // velocity unit squared and is set by init_eos, which therefore has to run first.
  if (temp_from_ponrho && opt.tempi) *opt.tempi = ponrhoi * temperature_coef * gmw;
}

double get_spsound(int eos_type, std::span<const double> xyzi, double rhoi, std::span<const double> /*vxyzui*/,
                   const spsound_opts& /*opt*/) {
  // The velocity array and the options are accepted but not used, so this serves choices whose
  // result follows from density and position alone. xyzi must hold at least three values.
  double ponrhoi = 0.0;
  double spsoundi = 0.0;
  equationofstate(eos_type, ponrhoi, spsoundi, rhoi, xyzi[0], xyzi[1], xyzi[2]);
  return spsoundi;
}

double get_temperature(int eos_type, std::span<const double> xyzi, double rhoi, std::span<const double> /*vxyzui*/,
                       std::optional<double> /*gammai*/) {
  // The temperature is formed from P/rho here instead of being requested through opt.tempi, so it
  // is the ideal-gas value whichever choice was evaluated.
  double ponrhoi = 0.0;
  double spsoundi = 0.0;
  equationofstate(eos_type, ponrhoi, spsoundi, rhoi, xyzi[0], xyzi[1], xyzi[2]);
  return ponrhoi * temperature_coef * gmw;
}

// The same conversion as at the end of equationofstate, for callers that already have P/rho; it
// needs temperature_coef from init_eos too.
double get_temperature_from_ponrho(double ponrho) { return ponrho * temperature_coef * gmw; }

namespace {

// The initialisations of the choices that have one (see choice_row::initialise).
bool no_initialise(int& /*ierr*/) { return true; }

// Refuses just the unset value 0. Whether the number fits the sink array is tested in
// equationofstate, at each evaluation.
bool check_isink(int& ierr) {
  if (isink == 0) {
    io::error("eos", "ieos=6, but isink is not set");
    ierr = ierr_isink_not_set;
    return false;
  }
  return true;
}

// The critical densities in code units and the factors that make P/rho continuous across
// them; a misordered pair is counted in ierr but leaves the choice prepared.
bool init_barotropic(int& ierr) {
  // The thresholds are divided by this unit, so without it nothing can be prepared. Returning
  // false keeps init_eos from marking the choice as initialised.
  if (units::unit_density <= 0.0) {
    ierr = ierr_units_not_set;
    return false;
  }
  // The cgs values are the user's options and the others are working copies in code units.
  // Repeating the initialisation starts again from the cgs values.
  rhocrit0 = rhocrit0cgs / units::unit_density;
  rhocrit1 = rhocrit1cgs / units::unit_density;
  rhocrit2 = rhocrit2cgs / units::unit_density;
  rhocrit3 = rhocrit3cgs / units::unit_density;
  // Each factor is P/rho at the end of one segment and the start of the next. If rhocrit2 is 32
  // times rhocrit1 and gamma1 is 1.4, fac2 is 4 polyk. fac3 builds on fac2, so the order matters.
  fac2 = polyk * std::pow(rhocrit2 / rhocrit1, gamma1 - 1.0);
  fac3 = fac2 * std::pow(rhocrit3 / rhocrit2, gamma2 - 1.0);
  // This test has to come before the branches below, which may set rhocrit0 to 0 and hide a wrong
  // order.
  if (rhocrit0 > rhocrit1) {
    io::error("eos", "incorrect ordering of rhocrit");
    // Adding instead of assigning means that two misordered pairs give ierr = 2; the set-up
    // continues all the same.
    ierr += 1;
  }
  if (rhocrit1 > rhocrit2) {
    io::error("eos", "incorrect ordering of rhocrit");
    ierr += 1;
  }
  if (rhocrit2 > rhocrit3) {
    io::error("eos", "incorrect ordering of rhocrit");
    ierr += 1;
  }
  // The transition works with the logarithms of both constants, so it is switched off when either
  // is practically zero. This changes the option itself.
  if (polyk < tiny || polyk2 < tiny) drhocrit0 = 0.0;
  if (drhocrit0 > 0.0) {
    // P/rho varies log-linearly with density from polyk2 at rhocritt to polyk at rhocrit0
    rhocritt = (1.0 - drhocrit0) * rhocrit0;
    log10polyk2 = std::log10(polyk2);
    // With drhocrit0 = 1 rhocritt is 0 and this logarithm is minus infinity, which is why
    // equationofstate tests rhocritt > 0 before it uses the law.
    log10rhocritt = std::log10(rhocritt);
    // Slope chosen so that the law gives polyk2 at rhocritt and polyk at rhocrit0. With drhocrit0
    // = 0.9 and polyk2 = 100 polyk the density span is one decade and the slope (-2) / (-1) = 2;
    // half a decade below rhocrit0, P/rho is then 10 polyk.
    rhocritt0slope = (std::log10(polyk) - log10polyk2) / (log10rhocritt - std::log10(rhocrit0));
  } else {
    // a sharp switch from polyk2 to polyk at rhocrit0, which rhocritt then holds
    rhocritt = rhocrit0;
    // With 0 here no density can fall in the transition branch, so its logarithmic terms are not
    // used and are just cleared.
    rhocrit0 = 0.0;
    log10polyk2 = 0.0;
    log10rhocritt = 0.0;
    rhocritt0slope = 0.0;
  }
  // A warm medium without its own constant would have no pressure. Setting all its densities to 0,
  // the option in cgs included, extends the isothermal law with polyk down to the lowest
  // densities.
  if (rhocrit0cgs > 0.0 && polyk2 < tiny) {
    io::warning("init_eos", "warm medium defined by critical density rho0 but not polyk2.  Resetting rho0 = 0.");
    rhocrit0cgs = 0.0;
    drhocrit0 = 0.0;
    rhocritt = 0.0;
    rhocrit0 = 0.0;
  }
  return true;
}

bool init_piecewise_polytrope(int& ierr) {
  // The pressure unit is needed as well, because the law is anchored at a pressure given in cgs.
  if (units::unit_density <= 0.0 || units::unit_pressure <= 0.0) {
    ierr = ierr_units_not_set;
    return false;
  }
  rhocrit0pwp = rhocrit0pwpcgs / units::unit_density;
  rhocrit1pwp = rhocrit1pwpcgs / units::unit_density;
  rhocrit2pwp = rhocrit2pwpcgs / units::unit_density;
  p1pwp = p1pwpcgs / units::unit_pressure;
  // the pressure is continuous at every dividing density
  k1pwp = p1pwp / std::pow(rhocrit1pwp, gamma1pwp);
  // Each K is P / rho^gamma at a shared boundary. With rhocrit1pwp = 2, p1pwp = 8 and indices 3
  // and 2, k1pwp is 1 and k2pwp is 2, and both give 8 at density 2.
  k2pwp = p1pwp / std::pow(rhocrit1pwp, gamma2pwp);
  // The chain goes on upwards: the pressure at the second boundary follows from k2pwp and then
  // fixes k3pwp. With rhocrit2pwp = 4 the example gives 2 * 16 = 32.
  p2pwp = k2pwp * std::pow(rhocrit2pwp, gamma2pwp);
  k3pwp = p2pwp / std::pow(rhocrit2pwp, gamma3pwp);
  // The lowest segment is matched downwards from k1pwp, by equating K rho^gamma on both sides of
  // rhocrit0pwp.
  k0pwp = k1pwp / std::pow(rhocrit0pwp, gamma0pwp - gamma1pwp);
  p0pwp = k0pwp * std::pow(rhocrit0pwp, gamma0pwp);
  return true;
}

bool init_mesa(int& ierr) {
  fort::write(io::iprint, "(1x,a,f7.5,a,f7.5)", "Initialising MESA EoS with X = ", x_in, ", Z = ", z_in);
  eos_mesa::init_eos_mesa(x_in, z_in, ierr);
  // False makes init_eos return without setting done_init_eos, so a failed table read does not
  // count as initialised. The Helmholtz and Shen versions follow the same rule.
  return ierr == 0;
}

bool init_idealplusrad(int& /*ierr*/) {
  // Nothing has to be prepared for this choice; the line records the mean molecular weight that
  // its temperature solver will use.
  fort::write(io::iprint, "(1x,a,f7.5)", "Initialising ideal plus radiation EoS with mu = ", gmw);
  return true;
}

bool init_helmholtz(int& ierr) {
  eos_helmholtz::eos_helmholtz_init(ierr);
  return ierr == 0;
}

bool init_shen(int& ierr) {
  eos_shen::init_eos_shen_nl3(ierr);
  return ierr == 0;
}

// The printed descriptions of the choices that have one (see choice_row::describe).
void describe_nothing(int /*iprint*/) {}

void describe_isothermal(int iprint) {
  fort::write(iprint, "(/,a,f10.6)", " Isothermal equation of state:     cs^2 = ", polyk);
}

void describe_zero_pressure(int iprint) {
  // The isothermal line is valid here as well, since this choice still reports sqrt(polyk) as its
  // sound speed.
  describe_isothermal(iprint);
  fort::write_list(iprint, " (ZERO PRESSURE) ");
}

void describe_adiabatic(int iprint) {
  fort::write(iprint, "(/,a,f10.6,a,f10.6)", " Polytropic equation of state: P = ", polyk, "*rho^", gamma);
}

void describe_locally_isothermal(int iprint) {
  // cs^2_0 is the squared sound speed at unit radius, where the factor r^(-2q) is 1.
  fort::write(iprint, "(/,a,f10.6,a,f10.6)", " Locally isothermal eq of state (R_sph): cs^2_0 = ", polyk,
              " qfac = ", qfacdisc);
}

void describe_locally_isothermal_sink(int iprint) {
  fort::write(iprint, "(/,a,i2,a,f10.6,a,f10.6)", " Locally (on sink ", isink,
              ") isothermal eos (R_sph): cs^2_0 = ", polyk, " qfac = ", qfacdisc);
}

void describe_barotropic(int iprint) {
  // Prints the values as init_barotropic left them, so it describes the law correctly only after
  // that call. The branches below mirror the set-ups with and without a gradual transition.
  constexpr const char* pre = " Barotropic eq of state: ";
  constexpr const char* cu = " code units = ";
  const double uv = units::unit_velocity;
  const double ud = units::unit_density;
  fort::write(iprint, "(a)", " ");
  if (polyk2 > 0.0)
    fort::write(iprint, "(/,2a,2(es10.3,a))", pre, "cs_ld            = ", std::sqrt(polyk2), cu,
                std::sqrt(polyk2) * uv, " cm/s");
  fort::write(iprint, "(  2a,2(es10.3,a))", pre, "cs               = ", std::sqrt(polyk), cu,
              std::sqrt(polyk) * uv, " cm/s");
  if (drhocrit0 > 0.0) {
    fort::write(iprint, "(  2a,2(es10.3,a))", pre, "rhocritT == rhoT = ", rhocritt, cu, rhocritt * ud, " g/cm^3");
    fort::write(iprint, "(  2a,2(es10.3,a))", pre, "rhocrit0 == rho0 = ", rhocrit0, cu, rhocrit0 * ud, " g/cm^3");
  } else if (rhocritt > 0.0) {
    // For a sharp switch rhocrit0 itself has been set to 0 and its value sits in rhocritt, so that
    // variable is printed under the name rho0.
    fort::write(iprint, "(2a,2(es10.3,a))", pre, "rhocrit0 == rho0 = ", rhocritt, cu, rhocritt * ud, " g/cm^3");
  }
  fort::write(iprint, "(  2a,2(es10.3,a))", pre, "rhocrit1 == rho1 = ", rhocrit1, cu, rhocrit1 * ud, " g/cm^3");
  fort::write(iprint, "(  2a,2(es10.3,a))", pre, "rhocrit2 == rho2 = ", rhocrit2, cu, rhocrit2 * ud, " g/cm^3");
  fort::write(iprint, "(  2a,2(es10.3,a))", pre, "rhocrit3 == rho3 = ", rhocrit3, cu, rhocrit3 * ud, " g/cm^3");
  fort::write(iprint, "(a)", pre);
  if (drhocrit0 > 0.0) {
    fort::write(iprint, "(2a,53x,a)", pre, "P = cs_ld*rho", "for         rho < rhoT");
    fort::write(iprint, "(2a,11x,a)", pre, "P = 10**(log10(cs_ld**2) + M*(log10(rhoT)-log10(rho)))",
                " for rhoT <= rho < rho0");
  } else if (polyk2 > 0.0) {
    fort::write(iprint, "(2a,53x,a)", pre, "P = cs_ld*rho", "for         rho < rho0");
  }
  // Without a warm medium the isothermal law has no lower limit, so the printed range loses its
  // left bound.
  if (polyk2 > 0.0) {
    fort::write(iprint, "(2a,56x,a)", pre, "P = cs*rho", "for rho0 <= rho < rho1");
  } else {
    fort::write(iprint, "(2a,56x,a)", pre, "P = cs*rho", "for         rho < rho1");
  }
  fort::write(iprint, "(2a,f5.3,37x,a)", pre, "P = cs*rho1*(rho /rho1)^", gamma1, "for rho1 <= rho < rho2");
  fort::write(iprint, "(a,2(a,f5.3),18x,a)", pre, "P = cs*rho1*(rho2/rho1)^", gamma1, "*(rho /rho2)^", gamma2,
              " for rho2 <= rho < rho3");
  fort::write(iprint, "(a,3(a,f5.3),a)", pre, "P = cs*rho1*(rho2/rho1)^", gamma1, "*(rho3/rho2)^", gamma2,
              "*(rho /rho3)^", gamma3, " for rho3 <= rho");
}

void describe_piecewise_polytrope(int iprint) {
  // The dividing densities appear twice, in code units and in g/cm^3, while the K values are shown
  // in code units alone.
  fort::write(iprint, "(/,a,3(es10.3),a,4(es10.3))", " Piecewise polytropic eq of state (code units) : rhocrit = ",
              rhocrit0pwp, rhocrit1pwp, rhocrit2pwp, "; K = ", k0pwp, k1pwp, k2pwp, k3pwp);
  fort::write(iprint, "(  a,3(es10.3)            )", " Piecewise polytropic eq of state (g/cm^3)     : rhocrit = ",
              rhocrit0pwp * units::unit_density, rhocrit1pwp * units::unit_density,
              rhocrit2pwp * units::unit_density);
}

void no_finish() {}
void no_own_options(int /*iunit*/) {}
bool no_own_options_at_defaults() { return true; }
// Compares relaxflag alone, so a further option of that back end would have to be added here to be
// noticed.
bool helmholtz_options_at_defaults() { return eos_helmholtz::relaxflag == eos_helmholtz::defaults.relaxflag; }

using enum init_need;
using infile_utils::option_key;
using infile_utils::refuse_above;
using infile_utils::refuse_at_or_below;
using infile_utils::refuse_below;
using infile_utils::written;

// The keys of the choices that have their own, in the order they are written: for their choice,
// and for another while they differ from their defaults.
template <int c>
constexpr bool is_choice(int choice) {
  // A template because a key row stores a plain function of the current choice; the choice it
  // belongs to is fixed at compile time.
  return choice == c;
}

// The rows point at the options in cgs, not at the code-unit copies, so a file written after
// initialisation shows what the user gave. The bounds differ on purpose: an index of exactly 1 and
// drhocrit of 0 or 1 are accepted, while rhocrit1 to rhocrit3 must be above 0.
constexpr option_key barotropic_keys[] = {
    {.name = "drhocrit", .var = &drhocrit0, .start = defaults.drhocrit0,
     .comment = "transition size between rhocrit0 & 1 (fraction of rhocrit0; barotropic eos)",
     .low = refuse_below(0.0, "drhocrit0 < 0: Negative transition region is nonsense"),
     .high = refuse_above(1.0, "drhocrit0 > 1: Too large of transition region"),
     .rule = written::when_or_changed, .condition = is_choice<ieos_barotropic>},
    {.name = "rhocrit0", .var = &rhocrit0cgs, .start = defaults.rhocrit0cgs,
     .comment = "critical density 0 in g/cm^3 (barotropic eos)",
     .rule = written::when_or_changed, .condition = is_choice<ieos_barotropic>},
    {.name = "rhocrit1", .var = &rhocrit1cgs, .start = defaults.rhocrit1cgs,
     .comment = "critical density 1 in g/cm^3 (barotropic eos)",
     .low = refuse_at_or_below(0.0, "rhocrit1 <= 0"),
     .rule = written::when_or_changed, .condition = is_choice<ieos_barotropic>},
    {.name = "rhocrit2", .var = &rhocrit2cgs, .start = defaults.rhocrit2cgs,
     .comment = "critical density 2 in g/cm^3 (barotropic eos)",
     .low = refuse_at_or_below(0.0, "rhocrit2 <= 0"),
     .rule = written::when_or_changed, .condition = is_choice<ieos_barotropic>},
    {.name = "rhocrit3", .var = &rhocrit3cgs, .start = defaults.rhocrit3cgs,
     .comment = "critical density 3 in g/cm^3 (barotropic eos)",
     .low = refuse_at_or_below(0.0, "rhocrit3 <= 0"),
     .rule = written::when_or_changed, .condition = is_choice<ieos_barotropic>, .exp = true},
    {.name = "gamma1", .var = &gamma1, .start = defaults.gamma1,
     .comment = "adiabatic index 1 (barotropic eos)",
     .low = refuse_below(1.0, "gamma1 < 1.0"),
     .rule = written::when_or_changed, .condition = is_choice<ieos_barotropic>},
    {.name = "gamma2", .var = &gamma2, .start = defaults.gamma2,
     .comment = "adiabatic index 2 (barotropic eos)",
     .low = refuse_below(1.0, "gamma2 < 1.0"),
     .rule = written::when_or_changed, .condition = is_choice<ieos_barotropic>},
    {.name = "gamma3", .var = &gamma3, .start = defaults.gamma3,
     .comment = "adiabatic index 3 (barotropic eos)",
     .low = refuse_below(1.0, "gamma3 < 1.0"),
     .rule = written::when_or_changed, .condition = is_choice<ieos_barotropic>},
};
// One pressure is enough: init_piecewise_polytrope derives the K of all four segments from p1pwp,
// the indices and the dividing densities, so no K is offered as a key.
constexpr option_key piecewise_polytrope_keys[] = {
    {.name = "rhocrit0pwp", .var = &rhocrit0pwpcgs, .start = defaults.rhocrit0pwpcgs,
     .comment = "critical density 0 in g/cm^3 (piecewise polytropic eos)",
     .low = refuse_at_or_below(0.0, "rhocrit0pwp <= 0"),
     .rule = written::when_or_changed, .condition = is_choice<ieos_piecewise_polytrope>},
    {.name = "rhocrit1pwp", .var = &rhocrit1pwpcgs, .start = defaults.rhocrit1pwpcgs,
     .comment = "critical density 1 in g/cm^3 (piecewise polytropic eos)",
     .low = refuse_at_or_below(0.0, "rhocrit1pwp <= 0"),
     .rule = written::when_or_changed, .condition = is_choice<ieos_piecewise_polytrope>},
    {.name = "rhocrit2pwp", .var = &rhocrit2pwpcgs, .start = defaults.rhocrit2pwpcgs,
     .comment = "critical density 2 in g/cm^3 (piecewise polytropic eos)",
     .low = refuse_at_or_below(0.0, "rhocrit2pwp <= 0"),
     .rule = written::when_or_changed, .condition = is_choice<ieos_piecewise_polytrope>, .exp = true},
    {.name = "gamma0pwp", .var = &gamma0pwp, .start = defaults.gamma0pwp,
     .comment = "adiabatic index 0 (piecewise polytropic eos)",
     .low = refuse_below(1.0, "gamma0pwp < 1.0"),
     .rule = written::when_or_changed, .condition = is_choice<ieos_piecewise_polytrope>},
    {.name = "gamma1pwp", .var = &gamma1pwp, .start = defaults.gamma1pwp,
     .comment = "adiabatic index 1 (piecewise polytropic eos)",
     .low = refuse_below(1.0, "gamma1pwp < 1.0"),
     .rule = written::when_or_changed, .condition = is_choice<ieos_piecewise_polytrope>},
    {.name = "gamma2pwp", .var = &gamma2pwp, .start = defaults.gamma2pwp,
     .comment = "adiabatic index 2 (piecewise polytropic eos)",
     .low = refuse_below(1.0, "gamma2pwp < 1.0"),
     .rule = written::when_or_changed, .condition = is_choice<ieos_piecewise_polytrope>},
    {.name = "gamma3pwp", .var = &gamma3pwp, .start = defaults.gamma3pwp,
     .comment = "adiabatic index 3 (piecewise polytropic eos)",
     .low = refuse_below(1.0, "gamma3pwp < 1.0"),
     .rule = written::when_or_changed, .condition = is_choice<ieos_piecewise_polytrope>},
    {.name = "p1pwp", .var = &p1pwpcgs, .start = defaults.p1pwpcgs,
     .comment = "pressure at cutoff density rhocrit1pwp (piecewise polytropic eos)",
     .low = refuse_at_or_below(0.0, "p1pwp <= 0.0"),
     .rule = written::when_or_changed, .condition = is_choice<ieos_piecewise_polytrope>},
};
// Both fractions have to be positive; 0 itself is refused. init_mesa passes them on when it loads
// the tables, so a later change needs a new initialisation.
constexpr option_key mesa_keys[] = {
    {.name = "X", .var = &x_in, .start = defaults.x_in,
     .comment = "hydrogen mass fraction",
     .low = refuse_at_or_below(0.0, "X <= 0.0"),
     .rule = written::when_or_changed, .condition = is_choice<ieos_mesa>},
    {.name = "Z", .var = &z_in, .start = defaults.z_in,
     .comment = "metallicity",
     .low = refuse_at_or_below(0.0, "Z <= 0.0"),
     .rule = written::when_or_changed, .condition = is_choice<ieos_mesa>},
};
constexpr std::span<const option_key> no_keys{};

// The choices in increasing order.
constexpr choice_row rows[] = {
  // choice, name, non_ideal, pressure_in_dump, inputs, needs, table_file, keys, all_keys_to_complete,
  //   initialise, finish, describe, write_own_options, own_options_at_defaults
  {ieos_isothermal, "isothermal", false, false, 0u, nothing, "", no_keys, false,
   no_initialise, no_finish, describe_isothermal, no_own_options, no_own_options_at_defaults},
  {ieos_adiabatic, "adiabatic", false, false, 0u, nothing, "", no_keys, false,
   no_initialise, no_finish, describe_adiabatic, no_own_options, no_own_options_at_defaults},
  {ieos_locally_isothermal, "locally isothermal", false, false, 0u, nothing, "", no_keys, false,
   no_initialise, no_finish, describe_locally_isothermal, no_own_options, no_own_options_at_defaults},
  {ieos_constant_energy, "constant specific energy", false, false, 0u, nothing, "", no_keys, false,
   no_initialise, no_finish, describe_nothing, no_own_options, no_own_options_at_defaults},
  {ieos_locally_isothermal_sink, "locally isothermal about a sink", false, false, 0u, sink, "", no_keys, false,
   check_isink, no_finish, describe_locally_isothermal_sink, no_own_options, no_own_options_at_defaults},
  {ieos_locally_isothermal_layer, "locally isothermal with a hot layer", false, false, 0u, nothing, "", no_keys, false,
   no_initialise, no_finish, describe_nothing, no_own_options, no_own_options_at_defaults},
  {ieos_barotropic, "barotropic", false, true, 0u, units, "", barotropic_keys, true,
   init_barotropic, no_finish, describe_barotropic, no_own_options, no_own_options_at_defaults},
  {ieos_piecewise_polytrope, "piecewise polytrope", false, true, 0u, units, "", piecewise_polytrope_keys, true,
   init_piecewise_polytrope, no_finish, describe_piecewise_polytrope, no_own_options, no_own_options_at_defaults},
  {ieos_mesa, "MESA tables", true, true, input_energy, tables, "output_DE_z0.00x0.00.bindata", mesa_keys, false,
   init_mesa, eos_mesa::finish_eos_mesa, describe_nothing, no_own_options, no_own_options_at_defaults},
  {ieos_zero_pressure, "zero pressure", false, false, 0u, nothing, "", no_keys, false,
   no_initialise, no_finish, describe_zero_pressure, no_own_options, no_own_options_at_defaults},
  {ieos_idealplusrad, "ideal gas plus radiation", true, true, input_energy, nothing, "", no_keys, false,
   init_idealplusrad, no_finish, describe_nothing, no_own_options, no_own_options_at_defaults},
  {ieos_locally_isothermal_binary, "locally isothermal about a binary", false, false, 0u, nothing, "", no_keys, false,
   no_initialise, no_finish, describe_nothing, no_own_options, no_own_options_at_defaults},
  {ieos_helmholtz, "Helmholtz free energy", true, true, input_energy | input_temperature, tables, "helm_data.tab",
   no_keys, false, init_helmholtz, no_finish, eos_helmholtz::eos_helmholtz_eosinfo, eos_helmholtz::eos_helmholtz_write_inopt,
   helmholtz_options_at_defaults},
  {ieos_shen, "Shen table", false, false, input_energy, tables, "eos_binary_table.dat", no_keys, false,
   init_shen, no_finish, describe_nothing, no_own_options, no_own_options_at_defaults},
  {ieos_variable_gamma, "variable adiabatic index", false, false, input_energy | input_gamma_local, nothing, "",
   no_keys, false, no_initialise, no_finish, describe_nothing, no_own_options, no_own_options_at_defaults},
};

// Row index of every value 0 to maxeos, -1 where it is not a choice.
constexpr auto row_of = [] {
  // One more entry than maxeos, because the index is the choice number itself and 0 is a possible
  // input. Numbers that no row claims keep -1.
  std::array<int, maxeos + 1> index{};
  index.fill(-1);
  for (std::size_t k = 0; k < std::size(rows); ++k)
    index[static_cast<std::size_t>(rows[k].choice)] = static_cast<int>(k);
  return index;
}();

consteval bool rows_in_order() {
  // row_of and find_choice rely on this: a number above maxeos would fall outside the index array,
  // and a repeated one would silently replace the earlier row.
  for (std::size_t k = 0; k < std::size(rows); ++k) {
    if (rows[k].choice < 1 || rows[k].choice > maxeos) return false;
    if (k > 0 && rows[k].choice <= rows[k - 1].choice) return false;
  }
  return true;
}
static_assert(rows_in_order(), "the rows are the choices 1 to maxeos, each once, in increasing order");

consteval bool keys_unique() {
  // Compares each key with each other one, within a choice and across choices; the address test
  // stops a key from clashing with itself. The work is done at compile time.
  for (const choice_row& a : rows)
    for (const option_key& ka : a.keys)
      for (const choice_row& b : rows)
        for (const option_key& kb : b.keys)
          if (&ka != &kb && ka.name == kb.name) return false;
  return true;
}
static_assert(keys_unique(), "a key belongs to one choice");

}  // namespace

// A view of static constant data, so it stays valid for the whole run.
std::span<const choice_row> choice_table() { return rows; }

const choice_row* find_choice(int ieos_in) {
  // The range is tested before the cast, since a negative number would turn into a huge index.
  // Callers have to handle the null result for a number without a row.
  if (ieos_in < 0 || ieos_in > maxeos) return nullptr;
  const int k = row_of[static_cast<std::size_t>(ieos_in)];
  return k < 0 ? nullptr : &rows[k];
}

void init_eos(int eos_type, int& ierr) {
  ierr = 0;
  // Set before the initialisation of the choice and kept even when that fails, because the
  // ideal-gas temperature of many choices depends on it.
  temperature_coef = units::unit_velocity * units::unit_velocity * (physcon::mass_proton_cgs / physcon::kboltz);
  const choice_row* row = find_choice(eos_type);
  // The return value, not ierr, decides whether the choice counts as ready: misordered barotropic
  // densities give a nonzero ierr and still reach the line below. A number without a row has
  // nothing to prepare.
  if (row && !row->initialise(ierr)) return;
  done_init_eos = true;
}

void finish_eos(int eos_type, int& ierr) {
  ierr = 0;
  // Passes control to the back end so that it can close down; afterwards the choice needs init_eos
  // again.
  if (const choice_row* row = find_choice(eos_type)) row->finish();
  done_init_eos = false;
}

void init_eos_9(int eosopt) {
  // A pressure in cgs at rhocrit1pwp and the indices of the three upper segments. The lowest index
  // and the dividing densities are not part of a preset and keep their current values.
  struct preset {
    double p1, g1, g2, g3;
  };
  static constexpr preset presets[maxeosopt] = {
      {2.466039337234356e34, 3.166, 3.573, 3.281},
      {2.42102904673618e34, 3.005, 2.988, 2.851},
      {7.211074791828946e34, 3.224, 3.033, 1.325},
      {2.735268726306697e34, 3.514, 3.130, 3.168},
  };
  // Presets count from 1, so the number is checked before it is reduced by one: 3 selects the
  // third row.
  if (eosopt < 1 || eosopt > maxeosopt)
    io::fatal("init_eos_9", "unknown piecewise polytrope preset", {.var = "eosopt", .ival = eosopt});
  const preset& p = presets[eosopt - 1];
  // Changes the cgs option only. Call this before init_eos, which derives the pressure in code
  // units and the K values from it.
  p1pwpcgs = p.p1;
  gamma1pwp = p.g1;
  gamma2pwp = p.g2;
  gamma3pwp = p.g3;
}

// Works in cgs throughout: kb_on_mh is in cgs, so density, pressure and the returned specific
// entropy are too. The additive constant of the entropy is left out, so only differences between
// values from the same ientropy have a meaning.
double entropy(double rho, double pres, int ientropy, int* ierr) {
  constexpr double kb_on_mh = physcon::kb_on_mh;
  constexpr double radconst_4 = 3.02584e-14;  // 4a
  if (ierr) *ierr = 0;
  switch (ientropy) {
    case 1: {
      // Ideal-gas temperature from P = rho k T / (mu m_H). The entropy is then k/(mu m_H) times
      // ln(T^1.5 / rho).
      const double temp = gmw * pres / (kb_on_mh * rho);
      return kb_on_mh / gmw * std::log(std::pow(temp, 1.5) / rho);
    }
    case 2: {
      // The temperature that gas pressure alone would need serves as the first value for the
      // solver, which then shares the pressure between gas and radiation.
      double temp = gmw * pres / (kb_on_mh * rho);
      const int istat = eos_idealplusrad::get_idealgasplusrad_tempfrompres(pres, rho, gmw, temp);
      if (istat != 0 && ierr) *ierr = istat;
      // Radiation adds 4 a T^3 / (3 rho) to the gas term. If the solver reported a failure, the
      // value is still computed from its last temperature and the status is in ierr.
      return radconst_4 * std::pow(temp, 3) / (3.0 * rho) + kb_on_mh / gmw * std::log(std::pow(temp, 1.5) / rho);
    }
    case 3: {
      // Tests the global ieos, because the table lookup needs the tables that init_mesa loads for
      // that choice.
      if (ieos != ieos_mesa) io::fatal("eos", "Using MESA tables to calculate S from rho and pres, but not using MESA EoS");
      double eint = 0.0, temp = 0.0, value = 0.0;
      // The entropy table is entered with density and energy, so the energy has to be found from
      // the pressure first. A failure there takes precedence over the table-edge flag in ierr.
      const int istat = eos_mesa::get_eos_et_from_rhop_mesa(rho, pres, eint, temp);
      int iedge = 0;
      mesa_microphysics::getvalue_mesa(rho, eint, 9, value, &iedge);
      if (ierr) *ierr = istat != 0 ? istat : iedge;
      // The table value is a base-10 logarithm, hence the power.
      return std::pow(10.0, value);
    }
    default:
      io::fatal("eos", "Unknown ientropy (can only be 1, 2, or 3)");
  }
}

int get_rho_from_p_s(double pres, double s, double& rho, double rhoguess, int ientropy) {
  // Newton iteration in x = sqrt(rho), so that the density x * x cannot become negative whatever
  // the correction does. rhoguess must be positive: at x = 0 the step below would vanish and the
  // slope would be undefined.
  double x = std::sqrt(rhoguess);
  for (int it = 0; it < max_rho_iterations; ++it) {
    const double xp = x * (1.0 + 1.0e-12);
    const double s0 = entropy(x * x, pres, ientropy);
    // Forward difference over a relative step of 1e-12. It costs a second entropy call per
    // iteration but works for all three entropy forms without their derivatives.
    const double slope = (entropy(xp * xp, pres, ientropy) - s0) / (xp - x);
    const double corr = (s0 - s) / slope;
    x -= corr;
    // Written as a negation so that a NaN correction also ends the loop; the finite test then
    // returns 1 instead of iterating on a useless value.
    if (!(std::abs(corr) > 1.0e-9 * std::abs(x))) {
      rho = x * x;
      return std::isfinite(rho) ? 0 : 1;
    }
  }
  rho = x * x;
  // The last estimate is still stored in rho, so the caller must look at the return value to tell
  // it from a solution.
  io::warning("get_rho_from_p_s", "density from pressure and entropy did not converge", {.var = "rho", .val = rho});
  return 1;
}

void calc_temp_and_ene(double rho, double pres, double& ene, double& temp, int& ierr,
                       std::optional<double> guesseint) {
  ierr = 0;
  switch (ieos) {
    case ieos_adiabatic:
      // Inverse of the ideal-gas law in cgs. The energy below divides by gamma - 1, so gamma must
      // be above 1.
      temp = gmw * pres / (physcon::kb_on_mh * rho);
      ene = pres / ((gamma - 1.0) * rho);
      break;
    case ieos_mesa:
      // A missing energy guess is passed as 0.
      if (eos_mesa::get_eos_et_from_rhop_mesa(rho, pres, ene, temp, guesseint.value_or(0.0)) != 0) ierr = calc_failed;
      break;
    case ieos_idealplusrad:
      // temp is handed to the solver as the caller left it, so it should hold a sensible starting
      // temperature. The energy is computed from the result even when ierr reports a failure.
      if (eos_idealplusrad::get_idealgasplusrad_tempfrompres(pres, rho, gmw, temp) != 0) ierr = calc_failed;
      eos_idealplusrad::get_idealplusrad_enfromtemp(rho, temp, gmw, ene);
      break;
    default:
      // ene and temp are left untouched for the other choices, so ierr has to be checked before
      // they are read.
      ierr = calc_no_conversion;
      break;
  }
}

void calc_rec_ene(double xx, double yy, double& e_rec) {
  constexpr double e_ion_h2 = 1.312e13;   // erg/g
  constexpr double e_ion_hi = 4.36e12;
  constexpr double e_ion_hei = 2.3723e13;
  constexpr double e_ion_heii = 5.2505e13;
  e_rec = xx * (e_ion_h2 / 2.0 + e_ion_hi) + (yy / 4.0) * (e_ion_hei + e_ion_heii);
}

bool eos_is_non_ideal(int ieos_in) {
  // A number without a row counts as ideal; the lookup does not fail.
  const choice_row* row = find_choice(ieos_in);
  return row && row->non_ideal;
}

bool pressure_in_dump(int ieos_in) {
  const choice_row* row = find_choice(ieos_in);
  return row && row->pressure_in_dump;
}

double gamma_pwp(double rhoi) {
  // Strict comparisons as in equationofstate, so a density exactly at rhocrit1pwp belongs to the
  // segment above, with gamma2pwp. The limits are in code units and exist only after init_eos.
  if (rhoi < rhocrit0pwp) return gamma0pwp;
  if (rhoi < rhocrit1pwp) return gamma1pwp;
  if (rhoi < rhocrit2pwp) return gamma2pwp;
  return gamma3pwp;
}

// The evolved energy variable is the specific thermal energy itself, so both conversions are the
// identity and the density is not needed. The two must remain inverses of each other if one is
// changed.
double utherm(double en, double /*rho*/) { return en; }
double en_from_utherm(double utherm_in, double /*rho*/) { return utherm_in; }

}  // namespace corvane::eos
