// Unpacking a dump header into the run's variables, and the header tags of untagged files.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "main/checkconserved.hpp"
#include "main/dim.hpp"
#include "main/eos.hpp"
#include "main/externalforces.hpp"
#include "main/fileutils.hpp"
#include "main/fort/fort.hpp"
#include "main/io.hpp"
#include "main/options.hpp"
#include "main/part.hpp"
#include "main/readwrite_dumps_read.hpp"
#include "main/setup_params.hpp"
#include "main/units.hpp"

namespace corvane::readwrite_dumps_tagged {

namespace {
// Moves the values of a dump header into the run's module variables. unfill_header takes the
// counts, types and units and then calls unfill_rheader for the equation of state, masses,
// external force and conservation references. Both find items by tag, so the header of an untagged
// file must first go through fake_header_tags, which names items by position. Counts that cannot
// be used end the unpacking before units or physics values are touched, so the caller has to test
// ierr before using the results.
constexpr double tiny = fort::tiny8;  // smallest positive normal double

void say_too_many_types(int ntypes) {
  fort::write_list(io::iprint, "WARNING: number of particle types in file exceeds array limits");
  fort::write_list(io::iprint, "READING ONLY FIRST ", part::maxtypes, " OF ", ntypes, " particle types");
}
}  // namespace

// The type of the receiving variable selects the kind of header item: the 4-byte counts are read
// first, then the 8-byte ones under the same tags take their place.
void unfill_header(const dump_utils::dump_h& hdr, bool corvanedump, bool got_tags, std::int64_t& nparttot,
                   int& nblocks, int& npart, fort::arr<std::int32_t, 8>& npartoftype, double& tfile,
                   double& hfactfile, double& alphafile, int iprint, int id, int /*nprocs*/, int& ierr) {
  using dump_utils::extracthdr;
  ierr = 0;
  // Cleared first so that an early return leaves no counts from a previous dump. nblocks and the
  // real outputs are not cleared and keep the caller's values in that case.
  nparttot = 0;
  npart = 0;
  npartoftype.fill(0);
  eos::isink = 0;

  int ierrh = 0;
  std::int32_t ntypesinfile = 0;
  extracthdr("ntypes", ntypesinfile, hdr, ierrh);
  if (ierrh != 0 || ntypesinfile < 1) {
    if (got_tags && corvanedump) {
      ierr = 4;
      return;
    }
    // Five matches the number of "npartoftype" tags that fake_header_tags gives the 4-byte items;
    // it names no "ntypes", so untagged files come through here.
    ntypesinfile = 5;
  }
  std::int32_t nparttoti = 0;
  extracthdr("nparttot", nparttoti, hdr, ierrh);
  if (ierrh != 0) {
    ierr = 5;
    return;
  }
  if (ntypesinfile > part::maxtypes) {
    say_too_many_types(ntypesinfile);
    // Keeps the spans below inside arrays of maxtypes entries.
    ntypesinfile = part::maxtypes;
  }
  std::array<std::int32_t, part::maxtypes> npartoftypetoti{};
  extracthdr(std::string_view("npartoftype"),
             std::span<std::int32_t>(npartoftypetoti).first(static_cast<std::size_t>(ntypesinfile)), hdr, ierrh);
  std::int32_t nb = 1;
  extracthdr("nblocks", nb, hdr, ierrh, 1);
  nblocks = nb;
  if (ierrh != 0) fort::write_list(io::iprint, "number of MPI blocks not read: assuming 1");

  nparttot = nparttoti;
  // Only with a single block set do the header's totals equal what that set holds. With more sets
  // npart stays 0 here, and the type totals are read further down.
  if (nblocks == 1) {
    for (int k = 1; k <= ntypesinfile; ++k) npartoftype(k) = npartoftypetoti[static_cast<std::size_t>(k - 1)];
    if (npartoftype(part::idust) > 0) {
      fort::write_list(io::iprint, "n(gas) = ", npartoftype(part::igas));
      std::array<std::string, 1> label{"dust"};
      fileutils::make_tags_unique(1, label);
      fort::write_list(io::iprint, "n(" + fort::trim(label[0]) + ") = ", npartoftype(part::idust));
    }
  }
  std::int32_t isink = 0;
  extracthdr("isink", isink, hdr, ierrh);
  eos::isink = isink;
  if (nblocks == 1) {
    npart = nparttoti;
    nparttot = nparttoti;
    if (id == 0) fort::write_list(iprint, "npart = ", npart);
  }
  // For an untagged file the type count found above stands, because no 8-byte "ntypes" tag exists
  // there.
  if (got_tags) {
    std::int64_t nt8 = 0;
    extracthdr("ntypes", nt8, hdr, ierrh);
    if (nt8 > part::maxtypes) {
      // Limited before the cast so that the message cannot show a wrapped number: 5000000000 is
      // reported as 2147483647.
      say_too_many_types(static_cast<int>(std::min<std::int64_t>(nt8, std::numeric_limits<int>::max())));
      nt8 = part::maxtypes;
    }
    // a count below 1 leaves no type whose count can be read
    ntypesinfile = static_cast<std::int32_t>(std::max<std::int64_t>(nt8, 0));
  }
  extracthdr("nparttot", nparttot, hdr, ierrh);
  // Zero particles and exactly maxp_hard are accepted. npart is tested as well because it came
  // from the 4-byte item, which can be negative while the 8-byte total is fine.
  if (nparttot < 0 || nparttot > dim::maxp_hard || npart < 0) {
    // the store is sized from this count: a damaged or impossible one is refused before any
    // allocation
    fort::write_list(io::iprint, "ERROR: particle count in dump header out of range: ", nparttot);
    ierr = 5;
    return;
  }
  if (nblocks > 1) {
    std::array<std::int32_t, part::maxtypes> nt{};
    extracthdr(std::string_view("npartoftype"), std::span<std::int32_t>(nt).first(static_cast<std::size_t>(ntypesinfile)),
               hdr, ierrh);
    for (int k = 1; k <= ntypesinfile; ++k) npartoftype(k) = nt[static_cast<std::size_t>(k - 1)];
  }
  if (id == 0) fort::write_list(io::iprint, "npart(total) = ", nparttot);

  double udist = 0.0, umass = 0.0, utime = 0.0;
  // Three statuses, so that a later success cannot hide an earlier failure. One missing unit is
  // enough to send the whole set to set_units().
  int e1 = 0, e2 = 0, e3 = 0;
  extracthdr("udist", udist, hdr, e1);
  extracthdr("umass", umass, hdr, e2);
  extracthdr("utime", utime, hdr, e3);
  units::udist = udist;
  units::umass = umass;
  units::utime = utime;
  if (e1 != 0 || e2 != 0 || e3 != 0) {
    fort::write_list(iprint, "ERROR reading units from dump file, assuming default");
    units::set_units();
  } else {
    units::set_units_extra();
  }
  std::int32_t nptinfile = 0;
  // Only passed on for the external force's items; it is not stored as the run's sink count.
  extracthdr("nptmass", nptinfile, hdr, ierrh);
  // The status of this call becomes the result of the whole unpacking, and ntypesinfile decides
  // how many masses it reads.
  unfill_rheader(hdr, corvanedump, ntypesinfile, nptinfile, tfile, hfactfile, alphafile, iprint, ierr);
  if (id == 0 && ierr == 0) fort::write_list(iprint, "time = ", tfile);
}

void unfill_rheader(const dump_utils::dump_h& hdr, bool corvanedump, int ntypesinfile, int nptmass, double& tfile,
                    double& hfactfile, double& alphafile, int iprint, int& ierr) {
  using dump_utils::extracthdr;
  ierr = 0;
  extracthdr("time", tfile, hdr, ierr);
  // The time may be stored under either tag; the second is tried only when the first is not found.
  if (ierr != 0) extracthdr("gt", tfile, hdr, ierr);
  double dum = 0.0;
  // Items read into dum are not applied: the run keeps its own dtmax, tolh, C_cour and C_force.
  extracthdr("dtmax", dum, hdr, ierr);
  extracthdr("gamma", eos::gamma, hdr, ierr);
  extracthdr("rhozero", setup_params::rhozero, hdr, ierr);
  double rk2 = 0.0;
  extracthdr("RK2", rk2, hdr, ierr);
  // Inverse of the 1.5 * polyk that fill_header stores as "RK2".
  eos::polyk = 2.0 / 3.0 * rk2;
  if (io::id == 0) {
    fort::write_list(iprint, "setting isothermal sound speed^2 (polyk) = ", eos::polyk, " gamma = ", eos::gamma);
    if (eos::polyk <= tiny) fort::write_list(iprint, "WARNING! sound speed zero in dump!, polyk = ", eos::polyk);
  }
  // The external field is set to zero for both kinds of dump; the header's Bextx, Bexty and Bextz
  // are not looked up.
  part::bextx = 0.0;
  part::bexty = 0.0;
  part::bextz = 0.0;
  if (corvanedump) {
    // hfact and alpha go back through the arguments, so part::hfact and options::alpha are
    // unchanged here.
    extracthdr("hfact", hfactfile, hdr, ierr);
    extracthdr("tolh", dum, hdr, ierr);
    extracthdr("C_cour", dum, hdr, ierr);
    extracthdr("C_force", dum, hdr, ierr);
    extracthdr("alpha", alphafile, hdr, ierr);
    extracthdr("polyk2", eos::polyk2, hdr, ierr);
    extracthdr("qfacdisc", eos::qfacdisc, hdr, ierr);
    // Without this flag the run's own ieos stands. The disc check below uses whichever is in
    // force, so it has to come after this step.
    if (eos::extract_eos_from_hdr) {
      std::int32_t ieos = eos::ieos;
      extracthdr("ieos", ieos, hdr, ierr);
      eos::ieos = ieos;
    }
    // for a dump of this code the items above are repaired or reported by their own
    // messages; the status tells only of a bad disc profile, the masses and the force
    ierr = 0;
    if (eos::ieos == eos::ieos_locally_isothermal) {
      if (eos::qfacdisc <= tiny) {
        fort::write_list(iprint, "ERROR: qfacdisc <= 0");
        // Reading goes on, and ierr keeps the last problem found: bad masses turn this 2 into 4, a
        // failing external force into 5.
        ierr = 2;
      } else {
        fort::write_list(iprint, "qfacdisc = ", eos::qfacdisc);
      }
    }
    // A type count of 0 gives an empty span. Masses of types beyond nt are not touched and keep
    // their earlier values.
    const auto nt = static_cast<std::size_t>(std::clamp(ntypesinfile, 0, part::maxtypes));
    int ierrm = 0;
    extracthdr(std::string_view("massoftype"), part::massoftype.span().first(nt), hdr, ierrm);
    if (ierrm != 0) {
      fort::write_list(io::iprint, "*** ERROR reading massoftype from dump header ***");
      ierr = 4;
    }
    std::int32_t iextern_in_file = 0;
    int ierrx = 0;
    extracthdr("iexternalforce", iextern_in_file, hdr, ierrx);
    if (externalforces::extract_iextern_from_hdr) options::iexternalforce = iextern_in_file;
    // Cleared because a header without "iexternalforce" is no error in itself; only the force's
    // own items may set code 5.
    ierrx = 0;
    if (options::iexternalforce != externalforces::iext_none) {
      externalforces::read_headeropts_extern(options::iexternalforce, hdr, nptmass, ierrx);
    } else if (iextern_in_file != externalforces::iext_none) {
      // Reached when the run uses no external force but the file names one: the file's force still
      // reads its items, while options::iexternalforce stays at none.
      externalforces::read_headeropts_extern(iextern_in_file, hdr, nptmass, ierrx);
    }
    if (ierrx != 0) ierr = 5;
  } else {
    // In this branch ierr is not cleared, so the status left by the reads above goes to the
    // caller.
    part::massoftype(1) = 0.0;
    eos::polyk2 = 0.0;
    hfactfile = 0.0;
  }

  // This part runs for both kinds of dump and never changes ierr. A failure among the first four
  // items resets get_conserv to 1; the status of "mdust_in" is not part of that test.
  int e1 = 0, e2 = 0, e3 = 0, e4 = 0, e5 = 0;
  extracthdr("get_conserv", checkconserved::get_conserv, hdr, e1);
  extracthdr("etot_in", checkconserved::etot_in, hdr, e2);
  extracthdr("angtot_in", checkconserved::angtot_in, hdr, e3);
  extracthdr("totmom_in", checkconserved::totmom_in, hdr, e4);
  const auto nd = static_cast<std::size_t>(
      std::clamp<long>(part::ndusttypes, 0, checkconserved::mdust_in.size()));
  extracthdr(std::string_view("mdust_in"), checkconserved::mdust_in.span().first(nd), hdr, e5);
  if (e1 != 0 || e2 != 0 || e3 != 0 || e4 != 0) {
    fort::write_list(io::iprint,
                     "ERROR reading values to verify conservation laws.  Resetting initial values.");
    checkconserved::get_conserv = 1.0;
  }
  // The margin is so small that this amounts to a test for exactly 1: a gamma of 1.0000001 already
  // gives the warning, and reading continues.
  if (std::abs(eos::gamma - 1.0) > tiny) {
    fort::write_list(io::iprint,
                     "WARNING! compiled for isothermal equation of state but gamma /= 1, gamma=", eos::gamma);
  }
}

void fake_header_tags(dump_utils::dump_h& hdr, bool corvanedump, bool /*mhd: no magnetic field stored*/,
                      int maxtypes) {
  auto set_tags = [](fort::vec<std::string>& tags, long nitems, const std::vector<std::string>& list) {
    // The smallest of the three lengths rules: a header with 3 items and a list of 8 names gets 3
    // tags. Items beyond the list keep the tags they had.
    const long n = std::min({nitems, static_cast<long>(list.size()), tags.size()});
    for (long i = 1; i <= n; ++i) {
      tags(tags.lbound() + i - 1) = fort::fixed(list[static_cast<std::size_t>(i - 1)], dump_utils::lentag);
    }
  };
  // Positions: 1 nparttot, 2 to 6 npartoftype, 7 nblocks, 8 isink.
  std::vector<std::string> itags{"nparttot"};
  for (int k = 0; k < 5; ++k) itags.emplace_back("npartoftype");
  itags.emplace_back("nblocks");
  itags.emplace_back("isink");
  set_tags(hdr.inttags, hdr.nums(dump_utils::i_int), itags);

  std::vector<std::string> i8tags{"nparttot"};
  for (int k = 0; k < std::clamp(maxtypes, 0, part::maxtypes); ++k) i8tags.emplace_back("npartoftype");
  set_tags(hdr.int8tags, hdr.nums(dump_utils::i_int8), i8tags);

  const long nreal = hdr.nums(dump_utils::i_real);
  // 49 is the last position named below, 44 + 6 - 1. A longer list needs a larger vector, since
  // place does not check its range.
  std::vector<std::string> rtags(49, std::string());
  auto place = [&](int from, std::initializer_list<const char*> names) {
    int i = from;
    for (const char* nm : names) rtags[static_cast<std::size_t>(i++ - 1)] = nm;
  };
  if (nreal > 5) place(1, {"time", "dtmax", "gamma", "rhozero", "RK2"});
  // Each group is used only when the header is long enough: 14 reals reach qfacdisc at position
  // 14, while 13 leave positions 6 onward blank.
  if (corvanedump && nreal > 13) {
    place(6, {"hfact", "tolh", "C_cour", "C_force", "alpha", "alphau", "alphaB", "polyk2", "qfacdisc"});
  }
  // An array repeats its tag once per entry, so five masses fill positions 15 to 19; 20 to 23 stay
  // blank.
  if (corvanedump && nreal > 18) place(15, {"massoftype", "massoftype", "massoftype", "massoftype", "massoftype"});
  if (corvanedump && nreal > 23) {
    // These 20 names cover positions 24 to 43. With 30 reals the list still holds them, but
    // set_tags stops at item 30.
    place(24, {"x1", "y1", "z1", "m1", "h1", "x2", "y2", "z2", "m2", "h2", "vx1", "vy1", "vz1", "vx2", "vy2", "vz2",
               "a0", "direction", "accretedmass1", "accretedmass2"});
  }
  if (corvanedump && nreal > 48) place(44, {"xmin", "xmax", "ymin", "ymax", "zmin", "zmax"});
  set_tags(hdr.realtags, nreal, rtags);

  // Same order as the first three real8 items that fill_header adds.
  set_tags(hdr.real8tags, hdr.nums(dump_utils::i_real8), {"udist", "umass", "utime"});
}

}  // namespace corvane::readwrite_dumps_tagged
