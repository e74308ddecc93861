// The dump file identifier and the checks that follow reading the arrays of a dump.
#include "main/readwrite_dumps_common.hpp"

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "main/dim.hpp"
#include "main/dump_utils.hpp"
#include "main/fort/fort.hpp"
#include "main/gitinfo.hpp"
#include "main/io.hpp"
#include "main/options.hpp"
#include "main/part.hpp"
#include "main/tarvoutils.hpp"

namespace corvane::readwrite_dumps_common {

namespace {

// The clock as Fortran's date_and_time gives it, rebuilt as DD/MM/CCYY and hh:mm:ss.s.
void clock_strings(std::string& date, std::string& time) {
  const auto now = std::chrono::system_clock::now();
  const std::time_t tt = std::chrono::system_clock::to_time_t(now);
  std::tm lt{};
  localtime_r(&tt, &lt);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  char d[48];
  std::snprintf(d, sizeof d, "%02d/%02d/%04d", lt.tm_mday, lt.tm_mon + 1, lt.tm_year + 1900);
  char t[64];
  std::snprintf(t, sizeof t, "%02d:%02d:%02d.%03d", lt.tm_hour, lt.tm_min, lt.tm_sec, static_cast<int>(ms));
  date = d;
  // Keeping ten characters cuts the milliseconds to tenths without rounding: 09:05:07.286 becomes
  // 09:05:07.2.
  time = std::string(t).substr(0, 10);
}

// Keeps a message from repeating for each process and block set: true on the master process for a
// set whose particles start at index 1. Sets that start higher stay quiet.
bool master_first(int i1) { return io::id == io::master && i1 == 1; }

void say(std::string_view text) { fort::write_list(io::iprint, text); }

}  // namespace

// Builds the text that get_options_from_fileid later takes apart, so the two must change together:
// the first two characters, the name "Corvane" and the mark "+1dust" are looked up there as plain
// text. With firstchar "FT", no codestring and one-fluid dust alone, the result starts
// "FT:Corvane:", goes on with version and commit id, and ends "(hydro+1dust): " plus date and
// time.
std::string fileident(std::string_view firstchar, std::string_view codestring) {
  std::string date, time;
  clock_strings(date, time);
  std::string physics;
  if (part::npartoftype(part::idust) > 0) physics += "+dust";
  if (options::use_dustfrac) physics += "+1dust";
  physics = fort::fixed(physics, 30);
  const std::string code = codestring.empty() ? std::string("Corvane") : fort::trim(codestring);
  const std::string head = fort::fixed(std::string(firstchar) + ":" + code + ":" +
                                           std::string(dim::corvane_version_string) + ":" + gitinfo::gitsha,
                                       dump_utils::lenid);
  return fort::fixed(fort::trim(head) + " (hydro" + fort::trim(physics) + "): " + date + " " + time,
                     dump_utils::lenid);
}

// All five outputs are set, whatever they held before. ierr is 1 for each identifier that does not
// start with 'F', small dumps included, so a reader of small dumps must go by smalldump and not by
// ierr: "FT" gives tagged and ierr 0, "ST" gives tagged, smalldump and ierr 1. An empty identifier
// counts as a blank first character, so it is untagged with ierr 1.
void get_options_from_fileid(std::string_view fileid, bool& tagged, bool& corvanedump, bool& smalldump,
                             bool& use_onefluiddust, int& ierr) {
  corvanedump = false;
  smalldump = false;
  ierr = 0;
  tagged = fileid.size() >= 2 && fileid[1] == 'T';
  const char first = fileid.empty() ? ' ' : fileid[0];
  if (first != 'F') {
    ierr = 1;
    if (first == 'S') smalldump = true;
  }
  if (fileid.find("Corvane") != std::string_view::npos) {
    corvanedump = true;
  } else if (fileid.find("tarvo") != std::string_view::npos) {
    say("reading dump in tarvo format");
  } else {
    say("WARNING: could not determine Corvane/tarvo from fileident");
    say("(assuming tarvo...)");
  }
  use_onefluiddust = fileid.find("+1dust") != std::string_view::npos;
}

void check_arrays(int i1, int i2, const fort::arr<std::int32_t, 8>& npartoftype, int npartread, int nptmass,
                  int nsinkproperties, const fort::arr<double, 8>& massoftype, double alphafile, double tfile,
                  bool corvanedump, const got_flags& got, fort::vec<std::int8_t>& iphase,
                  fort::cols<double, 4>& xyzh, fort::cols<double, 3>& vxyzu, fort::cols<float, 1>& alphaind,
                  fort::cols<double, 17>& xyzmh_ptmass, fort::vec<std::int32_t>& iorig, int iprint, int& ierr) {
  (void)vxyzu;
  // 1. particle types
  if (dim::maxphase == dim::maxp) {
    if (got.got_iphase) {
      if (corvanedump) {
        // The value read is taken as a type number and replaced in place by the phase made from
        // it. A second pass over the same range would feed finished phases back in as types.
        for (int i = i1; i <= i2; ++i) iphase(i) = part::isetphase(iphase(i), true);
      } else {
        for (int i = i1; i <= i2; ++i) {
          const int t = tarvoutils::itype_from_tarvo_iphase(iphase(i));
          iphase(i) = part::isetphase(t, true);
          if (t == tarvoutils::itarvo_accreted) {
            // A particle accreted in tarvo becomes gas, and the negative h carries the mark.
            // Taking minus the absolute value makes 0.1 and -0.1 both end as -0.1, so an h already
            // negative in the file does not flip back.
            xyzh(4, i) = -std::abs(xyzh(4, i));
            part::set_particle_type(i, part::igas);
          }
        }
      }
    } else {
      // Missing types are acceptable when the header counts nothing beyond type 1, since each
      // particle is then gas. With counts 1000, 0, 20 the 20 cannot be told from the rest, hence
      // status 8.
      bool others = false;
      for (int k = 2; k <= 8; ++k) others = others || npartoftype(k) > 0;
      if (others) {
        say("error in rdump: need type information but iamtype not present in dump file");
        ierr = 8;
        return;
      }
      for (int i = i1; i <= i2; ++i) iphase(i) = part::isetphase(part::igas, true);
    }
  }
  // 2. positions and smoothing lengths
  if (!std::all_of(got.got_xyzh.begin(), got.got_xyzh.end(), [](std::int8_t g) { return g != 0; })) {
    // The return skips the later checks too, so after status 9 part::norig has not been updated.
    if (master_first(i1)) say("ERROR: x, y, z or h not found in file");
    ierr = 9;
    return;
  }
  // 3. velocities
  if (!(got.got_vxyzu[0] && got.got_vxyzu[1] && got.got_vxyzu[2])) {
    // A message alone, with ierr untouched: small dumps come without velocities and must still be
    // readable.
    if (master_first(i1)) say("ERROR: missing velocity information from file");
  }
  // 4. viscosity switches, where they are stored
  if (dim::maxalpha == dim::maxp) {
    if (!got.got_alpha) {
      if (master_first(i1)) say("WARNING: alpha not found in file");
      for (int i = i1; i <= i2; ++i) alphaind(1, i) = static_cast<float>(options::alpha);
    } else if (alphafile < 0.99 && tfile > 0.0) {
      // One value outside 0 to 1 resets the whole range i1..i2, not just the particle concerned:
      // 0.1, 1.2, 0.5 all become options::alpha. The test does not apply at time zero or when
      // alphafile is 0.99 or more.
      bool bad = false;
      for (int i = i1; i <= i2; ++i) bad = bad || alphaind(1, i) > 1.0f || alphaind(1, i) < 0.0f;
      if (bad) {
        if (io::id == io::master) {
          fort::write_list(iprint, "ERROR! AV alpha < 0 or alpha > 1 in dump file: using alpha");
        }
        for (int i = i1; i <= i2; ++i) alphaind(1, i) = static_cast<float>(options::alpha);
      }
    }
  }
  // 5. masses
  if (npartread > 0) {
    // A type with no particles may have mass zero; the test concerns types the header counts. It
    // is left out when this process took no particles from the set.
    for (int k = 1; k <= 8; ++k) {
      if (npartoftype(k) > 0 && massoftype(k) <= 0.0) {
        if (master_first(i1)) say("ERROR! mass not set in read_dump (Corvane)");
        ierr = 12;
        return;
      }
    }
  }
  // 6. dust fractions under one-fluid dust
  if (part::ndusttypes > 0 && options::use_dustfrac) {
    const auto n = static_cast<std::size_t>(std::min<int>(part::ndusttypes, static_cast<int>(got.got_dustfrac.size())));
    const bool all = std::all_of(got.got_dustfrac.begin(), got.got_dustfrac.begin() + static_cast<long>(n),
                                 [](std::int8_t g) { return g != 0; });
    if (!all) {
      if (master_first(i1)) {
        say("ERROR! using one-fluid dust, but no dust fraction found in dump file");
        say(" Setting dustfrac = 0");
      }
      part::dustfrac.fill(0.0);
      return;
    }
  }
  // 7. sink particles
  if (nptmass > 0) {
    // Capped by the number of flags, so that column i, counted from 1, always has its flag at i -
    // 1.
    const int ncol = std::min<int>(nsinkproperties, static_cast<int>(got.got_sink_data.size()));
    for (int i = 1; i <= ncol; ++i) {
      if (got.got_sink_data[static_cast<std::size_t>(i - 1)]) continue;
      const std::string label = fort::trim(part::xyzmh_ptmass_label(i));
      // A sink cannot be used without its first five columns, so the first one missing ends the
      // checks. Each later column that is missing costs a warning and the loop goes on.
      if (i <= 5) {
        if (io::id == io::master) say("ERROR! sink particle " + label + " not found");
        ierr = 10;
        return;
      }
      if (io::id == io::master) say("WARNING! sink particle " + label + " not found");
    }
    if (!(got.got_sink_vels[0] && got.got_sink_vels[1] && got.got_sink_vels[2])) {
      if (master_first(i1)) say("WARNING! sink particle velocities not found");
    }
    if (master_first(i1)) {
      fort::write(io::iprint, "(2(a,i2),a)", " got ", nsinkproperties, " sink properties from ", nptmass,
                  " sink particles");
      fort::write(io::iprint, "(1x,47('-'),/,1x,a,'|',4(a9,1x,'|'),/,1x,47('-'))", "ID", " Mass    ",
                  " Racc    ", " Macc    ", " hsoft   ");
      // The index is printed three digits wide, so the table stops at 999; sinks beyond that are
      // still kept.
      for (int i = 1; i <= std::min(nptmass, 999); ++i) {
        fort::write(io::iprint, "(i3,'|',4(1pg9.2,1x,'|'))", i, xyzmh_ptmass(4, i),
                    xyzmh_ptmass(part::ihacc, i), xyzmh_ptmass(part::imacc, i), xyzmh_ptmass(part::ihsoft, i));
      }
      fort::write(io::iprint, "(1x,47('-'))");
    }
  }
  // 8. particle identities
  if (got.got_iorig) {
    int m = 0;
    for (int i = i1; i <= i2; ++i) m = std::max(m, iorig(i));
    part::norig = m;
  } else {
    // Each particle takes its index in the store as identity, so sets at 1..100 and 101..150 stay
    // distinct and norig ends at 150.
    for (int i = i1; i <= i2; ++i) iorig(i) = i;
    part::norig = i2;
    if (master_first(i1)) say("WARNING: Particle IDs not in dump; resetting IDs");
  }
}

}  // namespace corvane::readwrite_dumps_common
