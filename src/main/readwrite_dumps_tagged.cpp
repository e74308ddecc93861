// The full dump writer of the tagged binary format.
#include "main/readwrite_dumps_tagged.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "main/checkconserved.hpp"
#include "main/dim.hpp"
#include "main/eos.hpp"
#include "main/externalforces.hpp"
#include "main/fort/fort.hpp"
#include "main/io.hpp"
#include "main/options.hpp"
#include "main/part.hpp"
#include "main/readwrite_dumps_common.hpp"
#include "main/setup_params.hpp"
#include "main/timestep.hpp"
#include "main/units.hpp"

namespace corvane::readwrite_dumps_tagged {

// Writes the particle store to a full dump in the tagged format. The header is built by
// fill_header and put on file by open_and_write_header, which the small dump writer shares;
// write_fulldump_tagged then adds the block header and the arrays. It goes over the same list of
// arrays twice: the first pass fills nums, the block header carries nums to the file, and the
// second pass writes the data. Failures on the way set flags instead of ending the write, and
// after the file is closed they lead to stop_dump_not_written, which does not return.
void stop_dump_not_written(std::string_view wherefrom, std::string_view file) {
  io::fatal(wherefrom, "dump file " + std::string(file) + " could not be written: " + fort::io_reason());
}

// Works by appending: ierr is set to 0 once and then handed through the whole list of adds, so the
// order of the calls is the order of the items. The real items follow the positions that
// fake_header_tags assigns to untagged files (time 1, hfact 6, massoftype from 15), so a new item
// belongs after those.
void fill_header(bool tarvodump, double t, std::int64_t nparttot, const fort::arr<std::int64_t, dim::maxtypes>& npartoftypetot,
                 int nblocks, int nptmass, dump_utils::dump_h& hdr, int& ierr) {
  using namespace dump_utils;
  ierr = 0;
  std::array<std::int32_t, dim::maxtypes> nt4{};
  std::array<std::int64_t, dim::maxtypes> nt8{};
  for (int k = 1; k <= dim::maxtypes; ++k) {
    // The 4-byte copy cannot hold a count above 2147483647: 3000000000 would become -1294967296
    // here, while nt8 keeps the full value.
    nt4[static_cast<std::size_t>(k - 1)] = static_cast<std::int32_t>(npartoftypetot(k));
    nt8[static_cast<std::size_t>(k - 1)] = npartoftypetot(k);
  }
  add_to_iheader(static_cast<std::int32_t>(nparttot), "nparttot", hdr, ierr);
  add_to_iheader(part::maxtypes, "ntypes", hdr, ierr);
  add_to_iheader_arr(nt4, "npartoftype", hdr, ierr);
  add_to_iheader(nblocks, "nblocks", hdr, ierr);
  add_to_iheader(eos::isink, "isink", hdr, ierr);
  add_to_iheader(nptmass, "nptmass", hdr, ierr);
  add_to_iheader(part::ndustlarge, "ndustlarge", hdr, ierr);
  add_to_iheader(part::ndustsmall, "ndustsmall", hdr, ierr);
  add_to_iheader(part::idust, "idust", hdr, ierr);
  add_to_iheader(dim::corvane_version_major, "majorv", hdr, ierr);
  add_to_iheader(dim::corvane_version_minor, "minorv", hdr, ierr);
  add_to_iheader(dim::corvane_version_micro, "microv", hdr, ierr);
  // The same tags as above on purpose, now as 8-byte items. unfill_header looks up "nparttot" and
  // "ntypes" in both integer sizes, so neither set can be dropped.
  add_to_header_int8(nparttot, "nparttot", hdr, ierr);
  add_to_header_int8(part::maxtypes, "ntypes", hdr, ierr);
  add_to_header_int8arr(nt8, "npartoftype", hdr, ierr);
  add_to_header_int4(options::iexternalforce, "iexternalforce", hdr, ierr);
  add_to_header_int4(eos::ieos, "ieos", hdr, ierr);
  add_to_rheader(t, "time", hdr, ierr);
  add_to_rheader(timestep::dtmax, "dtmax", hdr, ierr);
  add_to_rheader(eos::gamma, "gamma", hdr, ierr);
  add_to_rheader(setup_params::rhozero, "rhozero", hdr, ierr);
  // Stored as 1.5 times polyk and turned back by the factor 2/3 in unfill_rheader: polyk 0.01 goes
  // out as 0.015 and comes back as 0.01. The two factors must change together.
  add_to_rheader(1.5 * eos::polyk, "RK2", hdr, ierr);
  if (!tarvodump) {
    add_to_rheader(part::hfact, "hfact", hdr, ierr);
    add_to_rheader(options::tolh, "tolh", hdr, ierr);
    add_to_rheader(timestep::c_cour, "C_cour", hdr, ierr);
    add_to_rheader(timestep::c_force, "C_force", hdr, ierr);
    add_to_rheader(options::alpha, "alpha", hdr, ierr);
    add_to_rheader(options::alphau, "alphau", hdr, ierr);
    add_to_rheader(options::alphab, "alphaB", hdr, ierr);
    add_to_rheader(eos::polyk2, "polyk2", hdr, ierr);
    add_to_rheader(eos::qfacdisc, "qfacdisc", hdr, ierr);
    add_to_rheader_arr(part::massoftype.span(), "massoftype", hdr, ierr);
    add_to_rheader(part::bextx, "Bextx", hdr, ierr);
    add_to_rheader(part::bexty, "Bexty", hdr, ierr);
    add_to_rheader(part::bextz, "Bextz", hdr, ierr);
    add_to_rheader(0.0, "dum", hdr, ierr);
    if (options::iexternalforce != externalforces::iext_none) {
      // a status of its own, so that a force module that starts its adds from 0 cannot
      // clear a failure of the items before
      int ierr_extern = 0;
      externalforces::write_headeropts_extern(options::iexternalforce, hdr, t, ierr_extern);
      // Only ever raises ierr, so a failure among the earlier items survives a force module that
      // succeeds.
      if (ierr_extern != 0) ierr = 1;
    }
    add_to_rheader(checkconserved::get_conserv, "get_conserv", hdr, ierr);
    add_to_rheader(checkconserved::etot_in, "etot_in", hdr, ierr);
    add_to_rheader(checkconserved::angtot_in, "angtot_in", hdr, ierr);
    add_to_rheader(checkconserved::totmom_in, "totmom_in", hdr, ierr);
    // The clamp keeps first() inside mdust_in whatever ndusttypes holds; with no dust types the
    // span is empty. unfill_rheader applies the same clamp when it reads the item.
    const auto ndust = static_cast<std::size_t>(
        std::clamp<long>(part::ndusttypes, 0, checkconserved::mdust_in.size()));
    add_to_rheader_arr(checkconserved::mdust_in.span().first(ndust), "mdust_in", hdr, ierr);
  } else {
    // These quantities have no value here, so zeros go in to keep the later items of this variant
    // at their positions.
    for (const char* tg : {"escaptot", "tkin", "tgrav", "tterm", "anglostx", "anglosty", "anglostz", "specang",
                           "ptmassin", "tmag"}) {
      add_to_rheader(0.0, tg, hdr, ierr);
    }
    add_to_rheader(part::bextx, "Bextx", hdr, ierr);
    add_to_rheader(part::bexty, "Bexty", hdr, ierr);
    add_to_rheader(part::bextz, "Bextz", hdr, ierr);
    add_to_rheader(0.0, "hzero", hdr, ierr);
    add_to_rheader(1.5 * eos::polyk2, "uzero_n2", hdr, ierr);
    add_to_rheader(0.0, "hmass", hdr, ierr);
    add_to_rheader(0.0, "gapfac", hdr, ierr);
    add_to_rheader(0.0, "pmassinitial", hdr, ierr);
  }
  // The units are added as real8 items, apart from the default reals that a small dump shortens to
  // 4 bytes. The reader needs the first three; unfill_header does not ask for "umagfd".
  add_to_header_real8(units::udist, "udist", hdr, ierr);
  add_to_header_real8(units::umass, "umass", hdr, ierr);
  add_to_header_real8(units::utime, "utime", hdr, ierr);
  add_to_header_real8(units::unit_bfield, "umagfd", hdr, ierr);

  if (ierr != 0) fort::write_list(io::iprint, " ERROR: arrays too small writing rheader");
  // Looks at the real items only and leaves ierr alone: 255 items pass silently, 256 give the
  // message.
  if (num_in_header(hdr.realtags.span()) > 255) {
    fort::write_list(io::iprint,
                     "error: header arrays too small for number of items in header: will be truncated");
  }
}

// The records must go out in the order identification, header, count of block arrays. On return
// io::idump is still open, because the caller adds the block header and the arrays and then closes
// it.
bool open_and_write_header(const dump_opening& how, std::string_view file, std::string_view fileid, double t,
                           std::int64_t nparttot, const fort::arr<std::int64_t, dim::maxtypes>& npartoftypetot, int nblocks,
                           int nblockarrays) {
  using namespace dump_utils;
  bool write_failed = false;
  int ierr = 0;
  open_dumpfile_w(io::idump, file, fileid, ierr, how.singleprec);
  if (ierr != 0) {
    io::error(how.where, std::string(how.cannot_create) + std::string(file));
    fort::close(io::idump);  // open when only the opening records failed
    // Does not return, so the code below can rely on an open file.
    stop_dump_not_written(how.where, file);
  }
  dump_h hdr = allocate_header();
  fill_header(how.tarvodump, t, nparttot, npartoftypetot, nblocks, part::nptmass, hdr, ierr);
  // Items that did not fit give a warning only; the header is still written with what it holds.
  if (ierr != 0) io::warning(how.where, "error filling header arrays");
  write_header(io::idump, hdr, ierr, how.singleprec);
  if (ierr != 0) {
    io::error(how.where, "error writing header to dumpfile");
    write_failed = true;
  }
  free_header(hdr, ierr);
  // Releasing the header comes after its record, so a failure here is reported but does not mark
  // the dump as broken.
  if (ierr != 0) io::error(how.where, "error deallocating header");
  if (fort::record_writer().put(static_cast<std::int32_t>(nblockarrays)).write(io::idump) != 0) {
    if (how.report_nblockarrays) io::error(how.where, "error writing nblockarrays");
    write_failed = true;
  }
  return write_failed;
}

void write_fulldump_tagged(double t, std::string_view dumpfile, const write_fulldump_opts& opts) {
  using namespace dump_utils;
  const std::string file = fort::trim(dumpfile);
  // Totals. Only this process's block set is written to the file (the build has one
  // writing process), so the header carries the particles and the block sets the file
  // really holds: a total of other processes would make the dump unreadable.
  (void)opts.iorder;
  const std::int64_t nparttot = part::npart;
  fort::arr<std::int64_t, dim::maxtypes> npartoftypetot{};
  bool all_zero = true;
  for (int k = 1; k <= dim::maxtypes; ++k) {
    npartoftypetot(k) = part::npartoftype(k);
    all_zero = all_zero && part::npartoftype(k) == 0;
  }
  // Without any type count the particles are entered as type 1: npart 1000 with zero counts gives
  // npartoftypetot(1) = 1000. Only the presence of ntotal matters, since the total is taken from
  // npart.
  if (opts.ntotal.has_value() && all_zero) npartoftypetot(1) = nparttot;
  const int nblocks = 1;
  const bool tarvodump = opts.tarvo.value_or(false);
  if (tarvodump) fort::write_list(io::iprint, "ERROR: tarvo output no longer supported");

  const std::string fileid = readwrite_dumps_common::fileident("FT", "Corvane");
  constexpr int narraylengths = 2;
  const int nblockarrays = narraylengths * nblocks;
  bool write_failed = false;  // a record that did not reach the file

  if (io::id == io::master) {
    write_failed = open_and_write_header({.where = "write_fulldump",
                                          .cannot_create = "error creating new dumpfile ",
                                          .tarvodump = tarvodump},
                                         file, fileid, t, nparttot, npartoftypetot, nblocks, nblockarrays);
  }
  if (io::iverbose >= 3) fort::write_list(io::iprint, io::id, " : starting write...");

  fort::array2<std::int32_t> nums(ndatatypes, 4);
  // One length per block. ilen[1] stays 0 when no sinks are written, and the block header still
  // describes two blocks, as nblockarrays says.
  std::array<std::int64_t, 4> ilen{};
  bool write_itype = tarvodump;
  // Starts at 2 because a dump holding type 1 alone needs no type array: counts 1000, 0, 0 leave
  // "itype" out, 1000, 50, 0 bring it in.
  for (int k = 2; k <= dim::maxtypes; ++k) write_itype = write_itype || npartoftypetot(k) > 0;
  // The upper bound keeps the sink writes from reading past the store's maxptmass entries.
  const bool write_sinks = !tarvodump && part::nptmass >= 1 && part::nptmass <= part::maxptmass;

  const int npart = part::npart;
  const auto np = static_cast<long>(npart);
  std::vector<double> temparr;
  // These choices are made once, before the loop, so that both passes take the same arrays. If one
  // changed between the passes, the block header would announce other records than those that
  // follow.
  const bool pressure = eos::pressure_in_dump(eos::ieos);
  const bool dust_dv = options::use_dustfrac && part::ndustsmall >= 1;
  const bool alpha_stored = dim::maxalpha == dim::maxp;
  int ierr_bh = 0;
  // Slots 0 to 9 are in use below; an added array needs a free slot of its own under nerr.
  constexpr int nerr = 12;

  for (int ipass = 1; ipass <= 2; ++ipass) {
    // The full list is offered for each type code and the writer is told the code in ikind, so the
    // arrays end up grouped by type within the block.
    for (int k = 1; k <= ndatatypes; ++k) {
      std::array<int, nerr> ierrs{};
      ilen[0] = npart;
      const array_writer w{.ib = 1, .len = np, .ikind = k, .ipass = ipass, .iunit = io::idump, .nums = nums};
      if (write_itype) w.array(part::iphase.span(), "itype", ierrs[0], part::iamtype_int1);
      w.array(part::iorig.span(), "iorig", ierrs[1]);
      w.rows(view(part::xyzh), part::xyzh_label.span(), 3, ierrs[2]);
      // one small-grain species is stored: its velocity differences are written once
      if (dust_dv) w.rows(view(part::deltav), part::deltav_label.span(), 3, ierrs[3]);
      w.rows(view(part::vxyzu), part::vxyzu_label.span(), 3, ierrs[4]);
      if (pressure) w.rows(view(part::eos_vars), part::eos_vars_label.span(), 4, ierrs[5], {.index = part::igasp});
      // Smoothing length is row 4 of the same store as the positions, but is written apart from
      // them as a 4-byte real, so it belongs to another type group.
      w.rows(view(part::xyzh), part::xyzh_label.span(), 4, ierrs[6], {.use_kind = 4, .index = 4});
      if (alpha_stored) w.rows(view(part::alphaind), std::array<std::string_view, 1>{"alpha"}, 1, ierrs[7]);
      w.rows(view(part::divcurlv), part::divcurlv_label.span(), 1, ierrs[8]);
      if (k == i_real4 && ipass == 2) {
        // per-particle timestep from the bins, computed only where it is written
        temparr.resize(static_cast<std::size_t>(npart));
        // ibin may be shorter than the particle list. Particles beyond its end keep the 0 that
        // resize gave them, and ibin is not read out of range.
        const long nbin = std::min<long>(np, part::ibin.size());
        for (long i = 1; i <= nbin; ++i) {
          // With dtmax 0.1, a particle in bin 3 gets 0.1 / 8 = 0.0125.
          temparr[static_cast<std::size_t>(i - 1)] = particle_dt(timestep::dtmax, part::ibin(i));
        }
      }
      // Called in both passes so that "dt" is counted as well as written; temparr is still empty
      // during the first pass, when only the count is needed.
      w.array(temparr, "dt", ierrs[9], nullptr, write_real_opts{.use_kind = 4});
      if (std::any_of(ierrs.begin(), ierrs.end(), [](int e) { return e != 0; })) {
        io::error("write_dump", "error writing hydro arrays");
        write_failed = true;
      }
    }
    for (int k = 1; k <= ndatatypes; ++k) {
      if (!write_sinks) break;
      int e1 = 0, e2 = 0;
      ilen[1] = part::nptmass;
      const array_writer w{.ib = 2, .len = part::nptmass, .ikind = k, .ipass = ipass, .iunit = io::idump, .nums = nums};
      w.rows(view(part::xyzmh_ptmass), part::xyzmh_ptmass_label.span(), part::nsinkproperties, e1);
      w.rows(view(part::vxyz_ptmass), part::vxyz_ptmass_label.span(), 3, e2);
      if (e1 != 0 || e2 != 0) {
        io::error("write_dump", "error writing sink particle arrays");
        write_failed = true;
      }
    }
    // Has to stand between the passes: nums is complete only after the first, and the block header
    // must precede the data it describes.
    if (ipass == 1) write_block_header(narraylengths, ilen, nums, io::idump, ierr_bh);
  }
  // Swapping with an empty vector gives the memory back at once, which clear() would not do.
  std::vector<double>().swap(temparr);
  if (ierr_bh != 0) fort::write_list(io::iprint, "error whilst writing dumpfile " + file);
  const int iclose = fort::close(io::idump);
  if (io::iverbose >= 3) fort::write_list(io::iprint, " thread ", io::id, " : finished write.");
  // The status of the close counts too, since buffered data may fail only then. The stop comes
  // before the success message below, so a broken dump is never announced as written.
  if (write_failed || ierr_bh != 0 || iclose != 0) stop_dump_not_written("write_fulldump", file);
  // said once the file is in place, with the other outputs of the run when it waits for them
  if (io::id == io::master)
    fort::after_placing(fort::trim(file), [t, file] {
      // The lambda holds copies of t and file because it may run after this function has returned.
      fort::write(io::iprint, "(/,/,'-------->   TIME = ',g12.4,': full dump written to file ',a,'   <--------',/)",
                  t, file);
    });
}

}  // namespace corvane::readwrite_dumps_tagged
