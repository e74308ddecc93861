// The full and small dump readers of the tagged format, and the reading of one block set.
#include "main/readwrite_dumps_read.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <string>
#include <vector>

#include "main/dim.hpp"
#include "main/dump_utils_tools.hpp"
#include "main/fort/fort.hpp"
#include "main/io.hpp"
#include "main/memory.hpp"
#include "main/mpiutils.hpp"
#include "main/options.hpp"
#include "main/part.hpp"
#include "main/readwrite_dumps_common.hpp"
#include "main/readwrite_dumps_small.hpp"
#include "main/tarvoutils.hpp"

namespace corvane::readwrite_dumps_tagged {

namespace {
// Status returned when a tag, an array record or the count of array blocks cannot be read.
constexpr int ierr_eof = 666;
constexpr int maxarraylengths_read = 4;  // blocks per set this reader knows
// Tag slots per data type in an untagged block; records beyond them keep a blank tag.
constexpr int nfaketags = 64;

void say_eof(int iprint) { fort::write(iprint, "(a,/)", " <<< ERROR! end of file reached in data read"); }

// True when the store keeps a phase for each particle. Otherwise the type records are left unread
// and the recount against the header is not made.
bool types_stored() { return dim::maxphase == dim::maxp; }
}  // namespace

// ---------------------------------------------------------------------------------------
// One block set
// ---------------------------------------------------------------------------------------
void check_block_header(int narraylengths, int nblocks, std::span<const std::int64_t> ilen,
                        const fort::array2<std::int32_t>& nums, std::int64_t nparttot, std::int64_t& nhydrothisblock,
                        int& nptmass, int& ierr) {
  // ierr is written on failure alone, so an error that read_block_header has just left in it
  // survives these checks. The count is handed out before it is tested and may be used only when
  // ierr is 0.
  nhydrothisblock = ilen[0];
  if (nhydrothisblock < 0 || nhydrothisblock > std::numeric_limits<std::int32_t>::max()) {
    // a particle count no block of this format can have: the header is damaged
    fort::write_list(io::iprint, "ERROR in read_dump: npart in block is outside 0 to 2147483647:",
                     nhydrothisblock);
    ierr = 8;
    return;
  }
  for (int iarr = 1; iarr <= std::min(narraylengths, static_cast<int>(nums.size2())); ++iarr) {
    for (int k = 1; k <= dump_utils::ndatatypes; ++k) {
      if (nums(k, iarr) >= 0) continue;
      // no block holds a negative number of arrays: the records after this header would be
      // taken for arrays of other blocks and types
      fort::write_list(io::iprint, "ERROR in read_dump: negative array count in block header", iarr, k,
                       nums(k, iarr));
      ierr = 9;
      return;
    }
  }
  // A single set must hold the header's whole total. With several sets each one may be smaller, so
  // the comparison does not apply to them.
  if (nblocks == 1 && nhydrothisblock < nparttot) {
    fort::write_list(io::iprint, "ERROR in read_dump: npart wrong", nhydrothisblock, nparttot);
    ierr = 8;
    return;
  }
  if (narraylengths >= 2) {
    // Kept in 64 bits until both limits are tested; the cast to int below is then within range.
    const std::int64_t ns = ilen[1];
    if (ns > part::maxptmass) {
      fort::write_list(io::iprint, "error in readdump: nptmass = ", ns, " > maxptmass (", part::maxptmass,
                       "): " + dim::rebuild_hint(dim::maxptmass_setting, static_cast<long>(ns)));
      // a count the sink arrays cannot hold is not kept: callers loop over nptmass sinks
      nptmass = 0;
      ierr = 9;
      return;
    }
    if (ns < 0) {
      fort::write_list(io::iprint, "error in readdump: nptmass < 0 in dump header");
      ierr = 10;
      return;
    }
    nptmass = static_cast<int>(ns);
  } else {
    nptmass = 0;
  }
  // Only a warning: the sink arrays are later read over the empty range 1..0, or the block is
  // skipped when it has no particles for this process either.
  if (nptmass == 0 && narraylengths >= 2 && nums(dump_utils::i_real, 2) > 0) {
    io::warning("read_dump", "got nptmass = 0 from header, but file has sink info (skipping...)");
  }
  if (narraylengths >= 4 && ilen[3] != nhydrothisblock) {
    fort::write_list(io::iprint, "ERROR: MHD dimensions differ from hydro ", ilen[3], nhydrothisblock);
    ierr = 9;
  }
}

// Decides which part of block iblock (from 1) the process id (from 0) reads: npartread particles
// after the first noffset. Blocks and processes must divide evenly one way or the other. A process
// that has no share in the block gets 0 and 0, which the caller treats as nothing to read.
void get_blocklimits(std::int64_t npartblock, int nblocks, int nthreads, int id, int iblock, int& noffset,
                     int& npartread) {
  if (npartblock < 0) io::fatal("get_blocklimits", "block in dump file has npartinblock < 0");
  if (npartblock > std::numeric_limits<std::int32_t>::max()) {
    io::fatal("get_blocklimits", "npart in block exceeds 32 bit limit");
  }
  const int nb = static_cast<int>(npartblock);
  noffset = 0;
  npartread = 0;
  auto refuse = [&] {
    fort::write_list(io::iprint, " ERROR: rearrangement of ", nblocks, " blocks to ", nthreads,
                     " threads not implemented");
    io::die();
  };
  // One block per process: block 1 goes to id 0, block 2 to id 1.
  if (nblocks == nthreads) {
    if (id == iblock - 1) npartread = nb;
  } else if (nblocks > nthreads) {
    // The test for fewer than one thread comes first, because the remainder after it would divide
    // by zero.
    if (nthreads < 1 || nblocks % nthreads != 0) refuse();
    const int m = nblocks / nthreads;
    // Each process takes m whole blocks in a row: with 4 blocks and 2 processes, m is 2, id 0
    // reads blocks 1 and 2 and id 1 reads blocks 3 and 4.
    if (id == (iblock - 1) / m) npartread = nb;
  } else {
    if (nblocks < 1 || nthreads % nblocks != 0) refuse();
    const int m = nthreads / nblocks;
    if (id / m == iblock - 1) {
      // The share is rounded up, and the last process of the group takes what is left. For 10
      // particles and m = 4 the share is 9 / 4 + 1 = 3, the offsets are 0, 3, 6, 9 and the last
      // process reads 10 - 9 = 1.
      npartread = (nb - 1) / m + 1;
      noffset = npartread * (id % m);
      if (id % m == m - 1) {
        npartread = nb - noffset;
        // Rounding up can use up a small block before the last process: 5 particles over 4 give
        // shares of 2, a last offset of 6 and 5 - 6 = -1, which is fatal.
        if (npartread < 0) {
          fort::write_list(io::iprint, " npart to read from last block =", npartread);
          io::fatal("get_blocklimits", "error assigning npart to last thread");
        }
      }
    }
  }
}

// Gives the arrays of an untagged dump names by their position, so that the readers for tagged
// dumps can match them. The order in each list is therefore the order of the records in the file.
// Entries beyond the list are not touched, so the caller blanks the tags first.
void fake_array_tags(int iblock, int ikind, std::span<std::string> tags, bool corvanedump) {
  std::vector<const char*> list;
  if (iblock == 1) {
    if (ikind == dump_utils::i_int1) list = {"itype"};
    if (ikind == dump_utils::i_real) {
      // A Corvane dump has no mass or h among these reals; its h is the first of the 4-byte reals
      // below. A tarvo dump has both here, ahead of the velocities.
      if (corvanedump) {
        list = {"x", "y", "z", "vx", "vy", "vz"};
      } else {
        list = {"x", "y", "z", "m", "h", "vx", "vy", "vz"};
      }
    }
    if (ikind == dump_utils::i_real4) list = {"h", "alpha"};
  } else if (iblock == 2 && ikind == dump_utils::i_real) {
    list = {"x", "y", "z", "m", "h", "hsoft", "maccreted", "spinx", "spiny", "spinz", "vx", "vy", "vz"};
  } else if (iblock == 4 && ikind == dump_utils::i_real4) {
    list = {"Bx", "By", "Bz"};
  }
  const std::size_t n = std::min(list.size(), tags.size());
  for (std::size_t i = 0; i < n; ++i) tags[i] = fort::fixed(list[i], dump_utils::lentag);
}

// Reads one block set in file order: array block, then data type, then array. Each record must be
// consumed, either by the reader that matches its tag or by a skip, or the following ones would be
// taken for the wrong arrays. Particles go to i1..i2 of the store after passing over noffset in
// the file. Running out of data returns at once, without the checks; otherwise check_arrays judges
// the flags gathered here.
void read_corvane_arrays(int i1, int i2, int noffset, int narraylengths, const fort::array2<std::int32_t>& nums,
                         int npartread, const fort::arr<std::int32_t, 8>& npartoftype,
                         const fort::arr<double, 8>& massoftype, int nptmass, int nsinkproperties, bool corvanedump,
                         bool tagged, bool singleprec, double tfile, double alphafile, int idisk1, int iprint,
                         int& ierr) {
  using namespace dump_utils;
  readwrite_dumps_common::got_flags got{};
  std::array<std::int8_t, 4> got_divv{};
  std::vector<std::string> faketags(nfaketags);
  fort::record_reader r;
  const bool store_types = types_stored();
  const bool store_alpha = dim::maxalpha == dim::maxp;
  const long nblk = std::min(narraylengths, maxarraylengths_read);
  // dt_read_in_tagged is the got flag of "dt": it is left as it is for a small dump
  bool got_dt = dt_read_in_tagged;
  int ierr_arrays = 0;
  // tags that a reader has taken in the block at hand: a second record under one of them (a
  // repeated or renamed tag) would overwrite an array already read
  std::vector<std::string> taken;
  for (long iarr = 1; iarr <= nblk; ++iarr) {
    taken.clear();
    for (int k = 1; k <= ndatatypes; ++k) {
      // In a small dump the default reals are stored in 4 bytes, so the readers are told that
      // kind. The fake tags and the counts still go by k, the kind the header lists them under.
      const int ikind = singleprec && k == i_real ? i_real4 : k;
      if (!tagged) {
        std::fill(faketags.begin(), faketags.end(), std::string(lentag, ' '));
        fake_array_tags(static_cast<int>(iarr), k, faketags, corvanedump);
      }
      for (std::int32_t i = 1; i <= nums(k, iarr); ++i) {
        std::string t(lentag, ' ');
        if (tagged) {
          // a tag record that cannot be read ends the data: nothing after it is in step
          if (r.read(idisk1) != 0 || r.get_string(t, lentag) != 0) {
            say_eof(iprint);
            ierr = ierr_eof;
            return;
          }
        } else if (i <= nfaketags) {
          t = faketags[static_cast<std::size_t>(i - 1)];
        }
        bool matched = false;
        int e = 0;
        const std::string tagname = fort::trim(t);
        // A blank tag is exempt, since several unnamed records may occur in one block. For a
        // repeated name matched stays false, so its record is passed over below and reading stays
        // in step.
        if (!tagname.empty() && std::find(taken.begin(), taken.end(), tagname) != taken.end()) {
          fort::write_list(io::iprint, "ERROR: array " + tagname + " appears twice in block", iarr,
                           "(the second is not read)");
          if (ierr_arrays == 0) ierr_arrays = ierr_duplicate_tag;
        } else if (iarr == 1) {
          if (store_types) {
            read_array_int1(target(part::iphase), "itype", got.got_iphase, ikind, i1, i2, noffset, idisk1, t, matched,
                            e);
          }
          read_array_real8arr(target(part::xyzh), part::xyzh_label.span(), got.got_xyzh, ikind, i1, i2, noffset,
                              idisk1, t, matched, e);
          read_array_real8arr(target(part::vxyzu), part::vxyzu_label.span(), got.got_vxyzu, ikind, i1, i2, noffset,
                              idisk1, t, matched, e);
          if (store_alpha) {
            read_array_real4({part::alphaind.data(), part::alphaind.size2()}, "alpha", got.got_alpha, ikind, i1, i2,
                             noffset, idisk1, t, matched, e);
          }
          // Just the first of the labels is offered, so records of the other divcurlv columns are
          // not taken here.
          read_array_real4arr(target(part::divcurlv), part::divcurlv_label.span().first(1), got_divv, ikind, i1, i2,
                              noffset, idisk1, t, matched, e);
          read_array_real4(target(part::dt_in), "dt", got_dt, ikind, i1, i2, noffset, idisk1, t, matched, e);
          read_array_int4(target(part::iorig), "iorig", got.got_iorig, ikind, i1, i2, noffset, idisk1, t, matched,
                          e);
        } else if (iarr == 2) {
          // Sinks are not shared out like particles: each process reads all of them into rows
          // 1..nptmass, with no offset.
          read_array_real8arr(target(part::xyzmh_ptmass), part::xyzmh_ptmass_label.span(), got.got_sink_data, ikind,
                              1, nptmass, 0, idisk1, t, matched, e);
          read_array_real8arr(target(part::vxyz_ptmass), part::vxyz_ptmass_label.span(), got.got_sink_vels, ikind, 1,
                              nptmass, 0, idisk1, t, matched, e);
        }
        if (matched && !tagname.empty()) taken.push_back(tagname);
        // a record that does not hold what its block announces fails the set, whatever
        // the records after it hold
        if (e != 0 && ierr_arrays == 0) ierr_arrays = e;
        // Consumes what no reader took: unknown tags, repeated tags, and all records of array
        // blocks 3 and 4, which have no reader here.
        if (!matched && fort::skip_record(idisk1) != 0) {
          say_eof(iprint);
          ierr = ierr_eof;
          return;
        }
      }
    }
  }
  dt_read_in_tagged = got_dt;
  // The first array error is passed in, because check_arrays leaves ierr alone when it finds
  // nothing; a check that fails replaces it with its own status.
  ierr = ierr_arrays;
  readwrite_dumps_common::check_arrays(i1, i2, npartoftype, npartread, nptmass, nsinkproperties, massoftype,
                                       alphafile, tfile, corvanedump, got, part::iphase, part::xyzh, part::vxyzu,
                                       part::alphaind, part::xyzmh_ptmass, part::iorig, iprint, ierr);
}

// ---------------------------------------------------------------------------------------
// Particle type counts
// ---------------------------------------------------------------------------------------
void count_particle_types(fort::arr<std::int32_t, 8>& npartoftype) {
  // Counts from the phases in the store, so part::npart and the converted phases must be in place.
  // The limit n keeps the loop inside iphase when npart is larger.
  npartoftype.fill(0);
  const long n = std::min<long>(part::npart, part::iphase.size());
  for (long i = 1; i <= n; ++i) {
    const int itype = part::iamtype(part::iphase(i));
    // only the types 1..8 have a count; others (damaged or not yet converted) show up as a
    // mismatch with the header's counts
    if (itype >= 1 && itype <= part::maxtypes) npartoftype(itype) += 1;
  }
}

void check_npartoftype(fort::arr<std::int32_t, 8>& npartoftype, int npart) {
  // Summed in 64 bits, as eight 32-bit counts can together exceed 32 bits.
  std::int64_t sum = 0;
  for (int k = 1; k <= part::maxtypes; ++k) sum += npartoftype(k);
  if (sum == 0) {
    fort::write_list(io::iprint, "WARNING: npartoftype not set in file, ASSUMING ALL PARTICLES ARE GAS");
    npartoftype(1) = npart;
  }
}

// Goes by the first letter alone, so it works on an identifier whose file failed to open for
// another reason.
void get_dump_size(std::string_view fileid, bool& smalldump) { smalldump = !fileid.empty() && fileid[0] == 'S'; }

// ---------------------------------------------------------------------------------------
// The readers
// ---------------------------------------------------------------------------------------
namespace {

enum class kind { full, small };

// Both readers in one: open the file, read its identifier and header, size the store, then read
// the block sets one after another. The full and small cases differ in the expected real size, in
// what they refuse, in when memory is allocated and in the status codes they return.
void read_tagged(kind which, std::string_view dumpfile, double& tfile, double& hfactfile, int idisk1, int iprint,
                 int id, int nprocs, int& ierr, const readwrite_dumps::read_dump_opts& opts) {
  using namespace dump_utils;
  const bool full = which == kind::full;
  const std::string_view where = full ? "read_dump" : "read_smalldump";
  const std::string file = fort::trim(dumpfile);
  const bool headeronly = opts.headeronly.value_or(false);
  if (id == 0) {
    fort::write(iprint, "(/,1x,a,i3)",
                (full ? ">>> reading setup from file: " : ">>> reading small dump file: ") + file + " on unit ",
                idisk1);
  }
  if (full) {
    // Set before the file is opened, so the flag tells which kind was last attempted, even if the
    // read then fails.
    opened_full_dump_tagged = true;
    dt_read_in_tagged = false;
  } else {
    opened_full_dump_tagged = false;
  }

  std::string fileid(lenid, ' ');
  open_dumpfile_r(idisk1, file, fileid, ierr, {.singleprec = !full});
  if (ierr != 0) {
    // a file that is not a regular one (a named pipe) is refused unopened, naming it
    const std::string not_regular =
        ierr == ierr_fileopen && fort::refused_not_regular() ? " " + file + ": not a regular file" : "";
    if (full) {
      bool smalldump = false;
      // These three errors arise before an identifier can be relied on, so fileid is looked at
      // only for the others.
      const bool id_read = ierr != ierr_fileopen && ierr != ierr_endian && ierr != ierr_unknown;
      if (id_read) get_dump_size(fileid, smalldump);
      if (id_read && smalldump) {
        io::error(where, "file is not a Corvane full dump");
        // A status of its own, so that a caller can tell this case from damage and call the small
        // dump reader instead.
        ierr = is_small_dump;
      } else {
        io::error(where, fort::trim(get_error_text(ierr)) + not_regular);
        if (ierr == ierr_realsize) fort::write(io::iprint, "(a,/)", "   re-compile with DOUBLEPRECISION=no");
      }
    } else {
      io::error(where, fort::trim(get_error_text(ierr)) + not_regular);
      if (id == 0 && ierr == ierr_realsize) {
        fort::write_list(io::iprint, " *** this file appears to be a small dump written in double precision ***");
      }
      // The small reader reports each failure to open as 1; the full reader passes the specific
      // code on.
      ierr = 1;
    }
    fort::close(idisk1);
    return;
  }
  if (id == 0) fort::write_list(iprint, fort::trim(fileid));

  bool tagged = false, corvanedump = false, smalldump = false;
  int ierrid = 0;
  // This overwrites the run's own use_dustfrac with what the file says. The status in ierrid is
  // not used, as it is 1 for each small dump.
  readwrite_dumps_common::get_options_from_fileid(fileid, tagged, corvanedump, smalldump, options::use_dustfrac,
                                                  ierrid);
  if (!full) {
    if (!smalldump) {
      if (id == 0) io::error(where, "this routine only works for small dump files, aborting...");
      ierr = 2;
      return;
    }
    if (id == 0) io::warning(where, "*** VELOCITY WILL BE MISSING FROM SMALL DUMP FILES ***");
    if (!corvanedump) {
      if (id == 0) io::error(where, "this routine only works for corvane small dump files, aborting...");
      ierr = 3;
      return;
    }
  }

  dump_h hdr;
  read_header(idisk1, hdr, tagged, ierr, !full);
  if (ierr != 0) {
    io::error(where, "error reading header from file");
    return;
  }
  // Names the header values of an untagged dump before unfill_header extracts them.
  if (!tagged) fake_header_tags(hdr, corvanedump, dim::mhd, part::maxtypes);
  // From here the header's counts are set. A read that fails before every block set is read
  // leaves none of them, nor the counts of the sets read before the failure: the file did not
  // deliver the particles. Once all sets are read the counts are those of the store (a
  // header whose type counts disagree gets the recount), whatever the status.
  struct counts_of_a_failed_read {
    const int& ierr;
    const bool& sets_read;
    // As a destructor this runs on each return below. It reads ierr through a reference to the
    // caller's variable, so a failing path must set ierr before it returns.
    ~counts_of_a_failed_read() {
      if (ierr == 0 || sets_read) return;
      part::npart = 0;
      part::npartoftype.fill(0);
      part::nptmass = 0;
    }
  };
  // Declared before the guard, because locals are destroyed in reverse order and the guard still
  // reads this flag. The guard in turn comes before unfill_header, which fills the counts it may
  // have to clear.
  bool sets_read = false;
  const counts_of_a_failed_read drop_counts{ierr, sets_read};
  std::int64_t nparttot = 0;
  int nblocks = 1;
  double alphafile = 0.0;
  unfill_header(hdr, corvanedump, tagged, nparttot, nblocks, part::npart, part::npartoftype, tfile, hfactfile,
                alphafile, iprint, id, nprocs, ierr);
  if (ierr != 0) {
    io::error(where, full ? "error extracting necessary information from file header"
                          : "error extracting header information");
    free_header(hdr);
    return;
  }
  free_header(hdr);

  const int np = std::max(nprocs, 1);
  // Room for twice an even share, but never more than the total: 1000 particles give 1000 on one
  // or two processes and 500 on four.
  const auto nalloc = static_cast<int>(std::min(np, 2) * nparttot / np);
  // A small dump gets its memory here, before any block header; a full dump waits until the first
  // block header has passed its checks.
  if (!full) memory::allocate_memory(nalloc);

  std::int32_t number = 0;
  {
    fort::record_reader r;
    const int stat = r.read(idisk1);
    if (stat != 0 || r.get(number) != 0) {
      // no count of array blocks: the file ends after its header
      fort::close(idisk1);
        check_npartoftype(part::npartoftype, part::npart);
      say_eof(iprint);
      ierr = ierr_eof;
      return;
    }
  }
  // Must precede the division by nblocks just below.
  if (nblocks < 1) {
    // the arrays cannot be laid out over a count of block sets that is not positive
    fort::write_list(io::iprint, "error 7 in readdump, nblocks=", nblocks);
    ierr = 7;
    return;
  }
  // The file stores the total over all sets: 8 array blocks in 4 sets make 2 per set, one for
  // particles and one for sinks.
  const int narraylengths = number / nblocks;
  if (io::iverbose >= 2 && id == 0) {
    fort::write(iprint, "(a,i3)", " number of array sizes = ", narraylengths);
    fort::write(iprint, "(a,i3)", " number of blocks      = ", nblocks);
  }
  if (narraylengths < 2 || narraylengths > maxarraylengths_read) {
    fort::write_list(io::iprint, "error 7 in readdump, narraylengths=", narraylengths);
    ierr = 7;
    return;
  }
  if (!blocks_fit(idisk1, nblocks, narraylengths)) {
    // more block sets than the rest of the file has room for: a damaged count
    fort::write_list(io::iprint, "error 7 in readdump, nblocks=", nblocks);
    ierr = 7;
    return;
  }

  // The header's count has done its work; from here npart grows by what this process takes from
  // each set.
  part::npart = 0;
  std::int64_t i2 = 0;
  int ierr_sets = 0;  // the first block set that failed decides the status
  fort::array2<std::int32_t> nums(ndatatypes, maxarraylengths_read);
  std::array<std::int64_t, maxarraylengths_read> ilen{};
  for (int iblock = 1; iblock <= nblocks; ++iblock) {
    nums.fill(0);
    ilen.fill(0);
    read_block_header(narraylengths, ilen, nums, idisk1, ierr);
    std::int64_t nhydrothisblock = 0;
    check_block_header(narraylengths, nblocks, ilen, nums, nparttot, nhydrothisblock, part::nptmass, ierr);
    if (ierr != 0) {
      io::error("read_dump", "error in array headers");
        return;
    }
    // A header-only read goes as far as the first block header because nptmass is known only from
    // there. For a full dump it ends before memory is allocated. With ierr 0 the guard keeps the
    // type and sink counts.
    if (headeronly) return;
    if (full && iblock == 1) memory::allocate_memory(nalloc);
    int noffset = 0, npartread = 0;
    get_blocklimits(nhydrothisblock, nblocks, nprocs, id, iblock, noffset, npartread);
    // Sets are laid end to end in the store: 100 and then 50 particles fill 1..100 and 101..150. A
    // set with nothing for this process gives i2 = i1 - 1 and moves nothing. The 64-bit sum is
    // compared with maxp before it is narrowed to int.
    const std::int64_t i1 = i2 + 1;
    i2 = i1 + npartread - 1;
    if (i2 > dim::maxp) {
      // the block sets hold more particles than the header's total that sized the store
      io::error("read_dump", "block sets hold more particles than the header total");
      fort::write_list(io::iprint, "ERROR in read_dump: npart wrong", i2, nparttot);
      ierr = 8;
      return;
    }
    part::npart += npartread;
    // A set without particles for this process is still read when it has sinks, since each process
    // needs them.
    if (npartread <= 0 && part::nptmass <= 0) {
      fort::write_list(io::iprint, " SKIPPING BLOCK npartread = ", npartread);
      skipblock(idisk1, std::span<const std::int32_t>(&nums(1, 1), 8), std::span<const std::int32_t>(&nums(1, 2), 8),
                std::span<const std::int32_t>(&nums(1, 3), 8), std::span<const std::int32_t>(&nums(1, 4), 8), tagged,
                ierr);
      if (ierr != 0) {
        fort::write_list(io::iprint, " error skipping block");
        return;
      }
      continue;
    }
    if (npartread > 0) {
      fort::write(io::iprint, "(2(a,i10),a,i5,a,i10,'-',i10)", " reading particles ", noffset + 1, ":",
                  noffset + npartread, ", from block ", iblock, " lims=", i1, i2);
    } else {
      fort::write(io::iprint, "(a,i10,a)", " WARNING! block contains no SPH particles, reading ", part::nptmass,
                  " point mass particles only");
    }
    read_corvane_arrays(static_cast<int>(i1), static_cast<int>(i2), noffset, narraylengths, nums, npartread,
                        part::npartoftype, part::massoftype, part::nptmass, part::nsinkproperties, corvanedump, tagged,
                        !full, tfile, alphafile, idisk1, iprint, ierr);
    if (ierr != 0) io::warning("read_dump", "error reading arrays from file");
    // Each set overwrites ierr, so the first failure is saved here; a later set that reads well
    // cannot hide it.
    if (ierr_sets == 0) ierr_sets = ierr;
  }
  ierr = ierr_sets;
  // Settled before the type recount: a mismatch found there may set ierr to 8, but the guard then
  // leaves the recounted numbers in place.
  sets_read = ierr == 0;

  if (types_stored()) {
    // The header's counts must be copied first, because the recount writes over the same array.
    const fort::arr<std::int32_t, 8> npartoftypetot = part::npartoftype;
    count_particle_types(part::npartoftype);
    const fort::arr<std::int32_t, 8> npartoftypetotact = part::npartoftype;  // one process: the sum is the count
    for (int k = 1; k <= part::maxtypes; ++k) {
      if (npartoftypetot(k) == npartoftypetotact(k)) continue;
      fort::write_list(io::iprint, "npartoftypetot    =", npartoftypetot);
      fort::write_list(io::iprint, "npartoftypetotact =", npartoftypetotact);
      io::error("read_dump", "particle type counts do not match header");
      // A small dump with such a mismatch keeps its status and simply goes on with the recounted
      // numbers.
      if (full) ierr = 8;
    }
  }
  // The conversion works on the stored phases, hence the last condition. A small tarvo dump does
  // not get this far, as it was refused with status 3.
  if (full && !corvanedump && part::nptmass > 0 && types_stored()) {
    tarvoutils::convert_sinks_tarvo(part::npart, part::nptmass, part::iphase, part::xyzh, part::vxyzu,
                                    part::xyzmh_ptmass, part::vxyz_ptmass, ierr);
  }
  check_npartoftype(part::npartoftype, part::npart);
  // a read that failed has not finished: it says so by its status and messages alone
  if (id == 0 && ierr == 0) {
    fort::write(iprint, "(a,/)",
                narraylengths == 4 ? " <<< finished reading (MHD) file " : " <<< finished reading (hydro) file ");
  }
  fort::close(idisk1);
}

}  // namespace

void read_dump_tagged(std::string_view dumpfile, double& tfile, double& hfactfile, int idisk1, int iprint, int id,
                      int nprocs, int& ierr, const readwrite_dumps::read_dump_opts& opts) {
  read_tagged(kind::full, dumpfile, tfile, hfactfile, idisk1, iprint, id, nprocs, ierr, opts);
}

void read_smalldump_tagged(std::string_view dumpfile, double& tfile, double& hfactfile, int idisk1, int iprint,
                           int id, int nprocs, int& ierr, const readwrite_dumps::read_dump_opts& opts) {
  read_tagged(kind::small, dumpfile, tfile, hfactfile, idisk1, iprint, id, nprocs, ierr, opts);
}

}  // namespace corvane::readwrite_dumps_tagged

namespace corvane::readwrite_dumps {

// Sets the small dump writer as well as the two readers. The write_fulldump slot and the flag
// pointers are not touched here. Calls already made through the old slots are unaffected; the next
// call through a slot goes straight to the tagged procedure.
void set_reader_slots() {
  write_smalldump = readwrite_dumps_tagged::write_smalldump_tagged;
  read_dump = readwrite_dumps_tagged::read_dump_tagged;
  read_smalldump = readwrite_dumps_tagged::read_smalldump_tagged;
}

}  // namespace corvane::readwrite_dumps
