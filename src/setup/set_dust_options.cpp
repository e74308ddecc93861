/*
 * Holds the dust choices of a setup in variables shared by the whole namespace, and moves them
 * between the defaults, the interactive prompts and the setup file. The dust method and the number
 * of species decide which keys exist, so the writer and the reader branch on the same tests and
 * must be changed together. Species are numbered from 1, with the small grains before the large
 * ones in the same arrays. A separate check works on the particles already set up: it compares
 * stopping times with sound-crossing times and can turn the one-fluid method into the two-fluid
 * one.
 */
#include "setup/set_dust_options.hpp"

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

#include "main/dim.hpp"
#include "main/dust.hpp"
#include "main/eos.hpp"
#include "main/fileutils.hpp"
#include "main/fort/fort.hpp"
#include "main/infile_utils.hpp"
#include "main/io.hpp"
#include "main/options.hpp"
#include "main/part.hpp"
#include "utils/prompting.hpp"

namespace corvane::set_dust_options {

namespace {

// Prompts with optional bounds.
void ask_int(std::string_view t, int& v, std::optional<int> mn = {}, std::optional<int> mx = {}) {
  prompting::integer_prompt(t, v, {.min = mn, .max = mx});
}
void ask_real(std::string_view t, double& v, std::optional<double> mn = {}, std::optional<double> mx = {}) {
  prompting::double_prompt(t, v, {.min = mn, .max = mx});
}


// Each population is bounded to one species, so the hybrid method asks for 1 + 1 = 2, which fills
// both slots of the input arrays. Raising either limit needs more slots, because the species sets
// below are cut at nslots.
constexpr int maxdustsmall = 1;
constexpr int maxdustlarge = 1;

// Species numbers of a set of species: all of them, or the small or large population of
// the hybrid method. Never more than the two slots.
struct species_set {
  // Both ends are inclusive and count from 1. A set is empty when last is below first, and the
  // loops over it then do nothing.
  int first;
  int last;
};

species_set all_species() { return {1, std::min(std::max(ndusttypesinp, 0), nslots)}; }
species_set small_species() { return {1, std::min(std::max(ndustsmallinp, 0), nslots)}; }
// Large grains start right after the small ones: with one small and one large species the small
// set is {1, 1} and this one is {2, 2}. The end comes from ndusttypesinp, so that total must
// already be the sum of both counts when this is called.
species_set large_species() {
  return {std::min(std::max(ndustsmallinp, 0), nslots) + 1, std::min(std::max(ndusttypesinp, 0), nslots)};
}

// Numbered labels "base1", "base2", ... of the species of a set, made unique over all
// ndusttypesinp species.
std::string numbered(std::string_view base, int i) {
  // The labels are built for the whole list and not for the one species, so a large grain keeps
  // its overall number: in a 1 + 1 hybrid its size is labelled as species 2, not as large species
  // 1. At least one tag is made even when the count is zero.
  std::vector<std::string> tags(static_cast<std::size_t>(std::min(std::max(ndusttypesinp, 1), nslots)), std::string(base));
  fileutils::make_tags_unique(static_cast<int>(tags.size()), tags);
  if (i >= 1 && i <= static_cast<int>(tags.size())) return fort::trim(tags[static_cast<std::size_t>(i - 1)]);
  // An index outside the tag list still gets a usable key, the base followed by the number.
  return std::string(base) + std::to_string(i);
}

// The fractions of a hybrid set are labelled relative to their own population, the others relative
// to all dust. The small flag is tested first and wins if both are set.
const char* frac_suffix(bool small_hybrid, bool large_hybrid) {
  if (small_hybrid) return " (frac. of total small dust)";
  if (large_hybrid) return " (frac. of total large dust)";
  return " (frac. of total dust)";
}

// Writes either the range and power-law index of a log-spaced distribution (ichoice 0) or one size
// and one fraction per species (ichoice 1). Any other choice writes nothing. The key names come
// from the caller so that the small, large and single populations can share this code without
// their range keys colliding.
void write_sizes(int iunit, species_set s, int ichoice, double smin, double smax, double sind, const char* kmin,
                 const char* kmax, const char* kind, const char* dmin, const char* dmax, const char* dind,
                 bool small_hybrid, bool large_hybrid) {
  if (ichoice == 0) {
    infile_utils::write_inopt(smin, kmin, dmin, iunit);
    infile_utils::write_inopt(smax, kmax, dmax, iunit);
    infile_utils::write_inopt(sind, kind, dind, iunit);
  } else if (ichoice == 1) {
    for (int i = s.first; i <= s.last; ++i)
      infile_utils::write_inopt(grainsizeinp(i), numbered("grainsizeinp", i),
                                "grain size" + std::to_string(i) + " (in cm)", iunit);
    // A second loop keeps all sizes together in the file, followed by all fractions.
    for (int i = s.first; i <= s.last; ++i)
      infile_utils::write_inopt(dustbinfrac(i), numbered("dustbinfrac", i),
                                "dust bin fraction" + std::to_string(i) + frac_suffix(small_hybrid, large_hybrid),
                                iunit);
  }
}

// With equal densities one value stands for the whole set: it is taken from slot islot and written
// under the unnumbered key. With manual densities key and islot are ignored and each species uses
// its own slot and numbered label.
void write_dens(int iunit, species_set s, int ichoice, const char* key, int islot) {
  if (ichoice == 0) {
    infile_utils::write_inopt(graindensinp(islot), key, "intrinsic grain density (in g/cm^3)", iunit);
  } else if (ichoice == 1) {
    for (int i = s.first; i <= s.last; ++i)
      infile_utils::write_inopt(graindensinp(i), numbered("graindensinp", i),
                                "grain density" + std::to_string(i) + " (in g/cm^3)", iunit);
  }
}

void check_binfrac(int& nerr) {
  // The tolerance is the double-precision machine epsilon, so the sum may miss 1 by rounding only:
  // 0.5 + 0.5 passes, while 0.3 + 0.6 is reported and adds one to nerr.
  if (std::fabs(dustbinfrac(1) + dustbinfrac(2) - 1.0) > 2.220446049250313e-16) {
    io::error("set_dust", "dust bin fraction needs to add up to 1!");
    ++nerr;
  }
}

// Counterpart of write_sizes: the same ichoice selects the same keys, and problems are counted in
// nerr so that reading goes on and the caller can judge the total.
void read_sizes(infile_utils::inopts_db& db, int& nerr, species_set s, int ichoice, double& smin, double& smax,
                double& sind, const char* kmin, const char* kmax, const char* kind, bool small_hybrid) {
  if (ichoice == 0) {
    infile_utils::read_inopt(smin, kmin, db, {.errcount = &nerr, .min = 0.0});
    // The lower bound is the smin read just above, so the minimum has to be read first. With smin
    // = 1e-4 a maximum of 1e-5 is out of range, while equal values are allowed.
    infile_utils::read_inopt(smax, kmax, db, {.errcount = &nerr, .min = smin});
    infile_utils::read_inopt(sind, kind, db, {.errcount = &nerr});
  } else if (ichoice == 1) {
    for (int i = s.first; i <= s.last; ++i)
      infile_utils::read_inopt(grainsizeinp(i), numbered("grainsizeinp", i), db, {.errcount = &nerr, .min = 0.0});
    for (int i = s.first; i <= s.last; ++i)
      infile_utils::read_inopt(dustbinfrac(i), numbered("dustbinfrac", i), db,
                               {.errcount = &nerr, .min = 0.0, .max = 1.0});
    if (small_hybrid) fort::write_list(io::iprint, "sum dustbinfrac before", dustbinfrac(1) + dustbinfrac(2));
    check_binfrac(nerr);
  }
}

// The single density of the equal case lands only in slot islot; the other slots of the set are
// left as they were.
void read_dens(infile_utils::inopts_db& db, int& nerr, species_set s, int ichoice, const char* key, int islot) {
  if (ichoice == 0) {
    infile_utils::read_inopt(graindensinp(islot), key, db, {.errcount = &nerr, .min = 0.0});
  } else if (ichoice == 1) {
    for (int i = s.first; i <= s.last; ++i)
      infile_utils::read_inopt(graindensinp(i), numbered("graindensinp", i), db, {.errcount = &nerr, .min = 0.0});
  }
}

// The numbers offered here are the ichoice values tested by the read and write helpers: 0 takes
// the branch with one shared description, 1 the branch with one entry per species.
constexpr const char* sizes_question_tail = "\n 0=log-spaced\n 1=manually\n";
constexpr const char* dens_question_tail = "\n 0=equal\n 1=manually\n";

}  // namespace

// Overwrites the current choices, so it belongs before the prompts or the reading of a setup file,
// not after them.
void set_dust_default_options() {
  dust_method = defaults.dust_method;
  dust_to_gas = defaults.dust_to_gas;
  ndusttypesinp = defaults.ndusttypesinp;
  ndustsmallinp = defaults.ndustsmallinp;
  ndustlargeinp = defaults.ndustlargeinp;
  ilimitdustfluxinp = defaults.ilimitdustfluxinp;
  igrainsize = defaults.igrainsize;
  igraindens = defaults.igraindens;
  igrainsizesmall = defaults.igrainsizesmall;
  igrainsizelarge = defaults.igrainsizelarge;
  igraindenssmall = defaults.igraindenssmall;
  igraindenslarge = defaults.igraindenslarge;
  isetdust = defaults.isetdust;
  grainsizeinp = defaults.grainsizeinp;
  graindensinp = defaults.graindensinp;
  dustbinfrac = defaults.dustbinfrac;
  smincgs = defaults.smincgs;
  smaxcgs = defaults.smaxcgs;
  sindex = defaults.sindex;
  kdrag = defaults.kdrag;
}

void write_dust_setup_options(int iunit) {
  fort::write(iunit, "(/,a)", "# options for dust");
  infile_utils::write_inopt(dust_method, "dust_method", "dust method (1=one fluid,2=two fluid,3=Hybrid)", iunit);
  infile_utils::write_inopt(dust_to_gas, "dust_to_gas", "dust to gas ratio", iunit);
  // The hybrid file stores the two counts and not their total, which the reader rebuilds as the
  // sum.
  if (dust_method == 3) {
    infile_utils::write_inopt(ndustsmallinp, "ndustsmallinp", "number of small grain sizes", iunit);
    infile_utils::write_inopt(ndustlargeinp, "ndustlargeinp", "number of large grain sizes", iunit);
  } else {
    infile_utils::write_inopt(ndusttypesinp, "ndusttypesinp", "number of grain sizes", iunit);
  }
  // The flux limiter is offered just for the two methods that have a small-grain population.
  if (dust_method == 1 || dust_method == 3)
    infile_utils::write_inopt(ilimitdustfluxinp, "ilimitdustfluxinp",
                              "limit dust diffusion using Ballabio et al. (2018)", iunit);
  // A single species needs no distribution, so its size and density are written from slot 1 under
  // unnumbered keys. The reader makes the same test.
  if (ndusttypesinp <= 1) {
    infile_utils::write_inopt(grainsizeinp(1), "grainsizeinp", "grain size (in cm)", iunit);
    infile_utils::write_inopt(graindensinp(1), "graindensinp", "intrinsic grain density (in g/cm^3)", iunit);
  } else if (dust_method == 3) {
    infile_utils::write_inopt(igrainsizesmall, "igrainsizesmall",
                              "small grain size distribution (0=log-space,1=manually)", iunit);
    infile_utils::write_inopt(igrainsizelarge, "igrainsizelarge",
                              "large grain size distribution (0=log-space,1=manually)", iunit);
    write_sizes(iunit, small_species(), igrainsizesmall, sminsmallcgs, smaxsmallcgs, sindexsmall, "sminsmallcgs",
                "smaxsmallcgs", "sindexsmall", "min small grain size (in cm)", "max small grain size (in cm)",
                "small grain size power-law index (e.g. MRN = 3.5)", true, false);
    infile_utils::write_inopt(igraindenssmall, "igraindenssmall", "small grain density input (0=equal,1=manually)",
                              iunit);
    infile_utils::write_inopt(igraindenslarge, "igraindenslarge", "large grain density input (0=equal,1=manually)",
                              iunit);
    write_dens(iunit, small_species(), igraindenssmall, "graindenssmallinp", 1);
    write_sizes(iunit, large_species(), igrainsizelarge, sminlargecgs, smaxlargecgs, sindexlarge, "sminlargecgs",
                "smaxlargecgs", "sindexlarge", "min large grain size (in cm)", "max large grain size (in cm)",
                "large grain size power-law index (e.g. MRN = 3.5)", false, true);
    // The slot of the first large species: 1 small species gives slot 2, and 0 gives slot 1. The
    // clamp keeps the result at 1 or 2 whatever the count is.
    write_dens(iunit, large_species(), igraindenslarge, "graindenslargeinp", std::min(std::max(ndustsmallinp, 0), 1) + 1);
  } else {
    infile_utils::write_inopt(igrainsize, "igrainsize", "grain size distribution (0=log-space,1=manually)", iunit);
    write_sizes(iunit, all_species(), igrainsize, smincgs, smaxcgs, sindex, "smincgs", "smaxcgs", "sindex",
                "min grain size (in cm)", "max grain size (in cm)", "grain size power-law index (e.g. MRN = 3.5)",
                false, false);
    infile_utils::write_inopt(igraindens, "igraindens", "grain density input (0=equal,1=manually)", iunit);
    write_dens(iunit, all_species(), igraindens, "graindensinp", 1);
  }
  infile_utils::write_inopt(isetdust, "isetdust",
                            "how to set dust density profile (0=equal to gas,1=custom,2=equal to gas with cutoffs)",
                            iunit);
}

void read_dust_setup_options(infile_utils::inopts_db& db, int& nerr) {
  // The method has to be read first, since it decides which counts are looked up below, and those
  // counts decide which size and density keys are expected.
  infile_utils::read_inopt(dust_method, "dust_method", db, {.errcount = &nerr, .min = 1, .max = 3});
  infile_utils::read_inopt(dust_to_gas, "dust_to_gas", db, {.errcount = &nerr, .min = 0.0});
  if (dust_method == 1 || dust_method == 3)
    infile_utils::read_inopt(ilimitdustfluxinp, "ilimitdustfluxinp", db, {.errcount = &nerr});
  if (dust_method == 1) {
    infile_utils::read_inopt(ndusttypesinp, "ndusttypesinp", db, {.errcount = &nerr, .min = 1, .max = maxdustsmall});
    // In the methods with one population the total is what the file holds, and the count of that
    // population is copied from it. The hybrid branch goes the other way and derives the total.
    ndustsmallinp = ndusttypesinp;
  } else if (dust_method == 2) {
    infile_utils::read_inopt(ndusttypesinp, "ndusttypesinp", db, {.errcount = &nerr, .min = 1, .max = maxdustlarge});
    ndustlargeinp = ndusttypesinp;
  } else if (dust_method == 3) {
    infile_utils::read_inopt(ndustsmallinp, "ndustsmallinp", db, {.errcount = &nerr, .min = 1, .max = maxdustsmall});
    infile_utils::read_inopt(ndustlargeinp, "ndustlargeinp", db, {.errcount = &nerr, .min = 1, .max = maxdustlarge});
    // The total must be set before any species set is formed, because large_species takes its end
    // from it.
    ndusttypesinp = ndustsmallinp + ndustlargeinp;
  }
  if (ndusttypesinp <= 1) {
    infile_utils::read_inopt(grainsizeinp(1), "grainsizeinp", db, {.errcount = &nerr, .min = 0.0});
    infile_utils::read_inopt(graindensinp(1), "graindensinp", db, {.errcount = &nerr, .min = 0.0});
    // With one species the distribution choices are not looked up and keep their current values.
    return;
  }
  if (dust_method == 3) {
    infile_utils::read_inopt(igrainsizesmall, "igrainsizesmall", db, {.errcount = &nerr, .min = 0, .max = 1});
    // The choice read just above is passed on by value, so it must come before the helper that
    // branches on it.
    read_sizes(db, nerr, small_species(), igrainsizesmall, sminsmallcgs, smaxsmallcgs, sindexsmall, "sminsmallcgs",
               "smaxsmallcgs", "sindexsmall", true);
    infile_utils::read_inopt(igraindenssmall, "igraindenssmall", db, {.errcount = &nerr, .min = 0});
    read_dens(db, nerr, small_species(), igraindenssmall, "graindenssmallinp", 1);
    infile_utils::read_inopt(igrainsizelarge, "igrainsizelarge", db, {.errcount = &nerr, .min = 0, .max = 1});
    read_sizes(db, nerr, large_species(), igrainsizelarge, sminlargecgs, smaxlargecgs, sindexlarge, "sminlargecgs",
               "smaxlargecgs", "sindexlarge", false);
    infile_utils::read_inopt(igraindenslarge, "igraindenslarge", db, {.errcount = &nerr, .min = 0});
    read_dens(db, nerr, large_species(), igraindenslarge, "graindenslargeinp",
              std::min(std::max(ndustsmallinp, 0), 1) + 1);
  } else {
    infile_utils::read_inopt(igrainsize, "igrainsize", db, {.errcount = &nerr, .min = 0, .max = 1});
    read_sizes(db, nerr, all_species(), igrainsize, smincgs, smaxcgs, sindex, "smincgs", "smaxcgs", "sindex", false);
    infile_utils::read_inopt(igraindens, "igraindens", db, {.errcount = &nerr, .min = 0});
    read_dens(db, nerr, all_species(), igraindens, "graindensinp", 1);
  }
}

// Asks for the method, the counts and the way sizes and densities are to be given, but not for the
// sizes and densities themselves, which keep their current values.
void set_dust_interactively() {
  ask_int("Which dust method do you want? (1=one fluid,2=two fluid,3=Hybrid)", dust_method, 1, 3);
  ask_real("Enter total dust to gas ratio", dust_to_gas, 0.0);
  if (dust_method == 1 || dust_method == 3)
    ask_int("How many small grain sizes do you want?", ndustsmallinp, 1, maxdustsmall);
  if (dust_method == 3)
    ask_int("How many large grain sizes do you want?", ndustlargeinp, 1, maxdustlarge);
  if (dust_method == 1 || dust_method == 3)
    prompting::logical_prompt("Do you want to limit the dust flux?", ilimitdustfluxinp);
  if (dust_method == 2)
    ask_int("How many large grain sizes do you want?", ndustlargeinp, 1, maxdustlarge);
  // Unlike the file reader, the prompts set the population counts and always derive the total from
  // them, here before the question of a distribution is decided.
  if (dust_method == 1) {
    ndusttypesinp = ndustsmallinp;
  } else if (dust_method == 2) {
    ndusttypesinp = ndustlargeinp;
  } else {
    ndusttypesinp = ndustsmallinp + ndustlargeinp;
  }
  if (ndusttypesinp > 1) {
    if (dust_method == 3) {
      ask_int(std::string("How do you want to set the small grain sizes?") + sizes_question_tail,
                                igrainsizesmall, 0, 1);
      ask_int(
          std::string("How do you want to set the small (intrinsic) grain density?") + dens_question_tail,
          igraindenssmall, 0, 1);
      ask_int(std::string("How do you want to set the large grain sizes?") + sizes_question_tail,
                                igrainsizelarge, 0, 1);
      ask_int(
          std::string("How do you want to set the large (intrinsic) grain density?") + dens_question_tail,
          igraindenslarge, 0, 1);
    } else {
      ask_int(std::string("How do you want to set the grain sizes?") + sizes_question_tail,
                                igrainsize, 0, 1);
      ask_int(std::string("How do you want to set the (intrinsic) grain density?") +
                                    dens_question_tail,
                                igraindens, 0, 1);
    }
  }
  ask_int(
      "How do you want to set the dust density profile?\n 0=equal to the gas\n 1=custom\n 2=equal to the gas, but "
      "with unique cutoffs\n",
      isetdust, 0, 2);
}

// Counts, for each species, the particles whose stopping time is too long for the terminal
// velocity approximation, then warns and may change the method. The particles must already have
// positions, smoothing lengths and dust fractions. dust_method_io and ichange_method report the
// outcome; the particle data are not altered.
void check_dust_method(int& dust_method_io, bool& ichange_method) {
  int ierr = 0;
  dust::init_drag(ierr);
  long icheckdust[nslots] = {0, 0};
  const long np = part::npart;
  // Without dust fractions on the particles there is nothing to test: the counts stay zero and no
  // warning follows.
  if (options::use_dustfrac) {
    const double pmass = part::massoftype(part::igas);
    const int nd = std::min(part::ndusttypes, nslots);
    for (long i = 1; i <= np; ++i) {
      const double hi = part::xyzh(4, i);
      // a dead or accreted particle has no smoothing length to compare a stopping time with
      if (part::isdead_or_accreted(hi)) continue;
      const double rho = part::rhoh(hi, pmass);
      double fsum = 0.0;
      for (int l = 1; l <= nd; ++l) fsum += part::dustfrac(l, i);
      // The density from the smoothing length is that of gas and dust together, so the gas part is
      // what the fractions leave: with rho = 2 and fractions adding up to 0.25 the gas density is
      // 1.5.
      const double rhogas = nd > 0 ? rho * (1.0 - fsum) : rho;
      const double cs = eos::get_spsound(eos::ieos, part::xyzh.col(i), rhogas, part::vxyzu.col(i));
      for (int l = 1; l <= std::min(ndusttypesinp, nslots); ++l) {
        double ts = 0.0;
        int iregime = 0;
        dust::get_ts(dust::idrag, l, part::grainsize(l), part::graindens(l), rhogas, rho * part::dustfrac(l, i), cs,
                     0.0, ts, iregime);
        // hi / cs is the time sound needs to cross a smoothing length. For hi = 0.1 and cs = 0.05
        // it is 2, so a stopping time of 2.5 is counted and one of exactly 2 is not.
        if (ts > hi / cs) ++icheckdust[l - 1];
      }
    }
  }
  const char* env = std::getenv("IFORCE_DUST_METHOD");
  // getenv gives null for an unset variable, so that is tested before the text is used. The value
  // yes holds back the change of method as well as the message.
  const bool forced = env != nullptr && fort::eq(fort::fixed(env, 120), "yes");
  ichange_method = false;
  bool many = false;
  // One species over the limit is enough, and the species are not added together: 6% and 6% do not
  // trigger it. The share is taken of all npart particles, including the skipped ones, and must
  // exceed 0.1, so 100 of 1000 is not enough and 101 is. The test on np avoids a division by zero.
  for (int l = 0; l < nslots; ++l)
    if (np > 0 && static_cast<double>(icheckdust[l]) / static_cast<double>(np) > 0.1) many = true;
  if (!forced && many) {
    // Only the one-fluid method is replaced, and ichange_method tells the caller so. The other
    // methods get the warning but keep their number.
    if (dust_method_io == 1) {
      ichange_method = true;
      dust_method_io = 2;
    }
    const std::string rule(79, '-');
    fort::write(io::iprint, "(a)", "");
    fort::write_list(io::iprint, rule);
    fort::write(io::iprint, "(a)", "");
    fort::write_list(io::iprint, "    WARNING! More than 10% of particles have Stokes number greater than");
    fort::write_list(io::iprint, "    the threshold under which the terminal velocity approximation is valid.");
    fort::write_list(io::iprint, "    We suggest you switch to the \"two-fluid\" method. You can set the");
    fort::write_list(io::iprint, "    environment variable IFORCE_DUST_METHOD=yes to not see this message");
    fort::write_list(io::iprint, "    again.");
    fort::write(io::iprint, "(a)", "");
    // This point is reached only when np is positive, so the division is defined. Every species in
    // use is listed, including those below the limit; a full 100. just fits the four columns of
    // F4.0.
    for (int l = 1; l <= std::min(ndusttypesinp, nslots); ++l)
      fort::write(io::iprint, "(a,I2,a,F4.0,a)", "     Particles for grainsize(", l, ") not satisfying the condition: ",
                  100.0 * static_cast<double>(icheckdust[l - 1]) / static_cast<double>(np), "%");
    fort::write(io::iprint, "(a)", "");
    fort::write_list(io::iprint, rule);
    fort::write(io::iprint, "(a)", "");
  }
}

}  // namespace corvane::set_dust_options
