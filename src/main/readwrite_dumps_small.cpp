// The small dump writer of the tagged format.
#include "main/readwrite_dumps_small.hpp"

#include <array>
#include <cstdint>
#include <string>

#include "main/dim.hpp"
#include "main/dump_utils.hpp"
#include "main/fort/fort.hpp"
#include "main/io.hpp"
#include "main/part.hpp"
#include "main/readwrite_dumps_common.hpp"
#include "main/readwrite_dumps_tagged.hpp"

namespace corvane::readwrite_dumps_tagged {

void write_smalldump_tagged(double t, std::string_view dumpfile) {
  using namespace dump_utils;
  const std::string file = fort::trim(dumpfile);
  // this build has one writing process: the totals are its own counts
  const std::int64_t nparttot = part::npart;
  fort::arr<std::int64_t, dim::maxtypes> npartoftypetot{};
  for (int k = 1; k <= dim::maxtypes; ++k) npartoftypetot(k) = part::npartoftype(k);
  const int nblocks = 1;
  constexpr int narraylengths = 2;
  const int nblockarrays = narraylengths * nblocks;
  bool write_failed = false;  // a record that did not reach the file

  if (io::id == io::master) {
    write_failed = open_and_write_header({.where = "write_smalldump",
                                          .cannot_create = "can't create new dumpfile ",
                                          .singleprec = true,
                                          .report_nblockarrays = true},
                                         file, readwrite_dumps_common::fileident("ST"), t, nparttot, npartoftypetot,
                                         nblocks, nblockarrays);
  }

  fort::array2<std::int32_t> nums(ndatatypes, 4);
  std::array<std::int64_t, 4> ilen{};
  bool write_itype = dim::maxphase == dim::maxp;
  if (write_itype) {
    bool others = false;
    for (int k = 2; k <= dim::maxtypes; ++k) others = others || npartoftypetot(k) > 0;
    write_itype = others;
  }
  const long np = part::npart;
  const long ns = part::nptmass;
  // the sink block holds the sink arrays, and no more of them than the store has
  const bool write_sinks = part::nptmass >= 1 && part::nptmass <= part::maxptmass;
  int ierr = 0;
  auto note = [&] { write_failed = write_failed || ierr != 0; };
  for (int ipass = 1; ipass <= 2; ++ipass) {
    for (int k = 1; k <= ndatatypes; ++k) {
      ilen[0] = part::npart;
      const array_writer w{.ib = 1, .len = np, .ikind = k, .ipass = ipass, .iunit = io::idump, .nums = nums};
      if (write_itype) {
        w.array(part::iphase.span(), "itype", ierr, part::iamtype_int1);
        note();
      }
      w.rows(view(part::xyzh), part::xyzh_label.span(), 3, ierr, {.singleprec = true});
      note();
      w.rows(view(part::xyzh), part::xyzh_label.span(), 4, ierr, {.use_kind = 4, .index = 4});
      note();
    }
    if (write_sinks) {
      ilen[1] = part::nptmass;
      const array_writer w{.ib = 2, .len = ns, .ikind = i_real, .ipass = ipass, .iunit = io::idump, .nums = nums};
      w.rows(view(part::xyzmh_ptmass), part::xyzmh_ptmass_label.span(), part::nsinkproperties, ierr,
             {.singleprec = true});
      note();
    }
    if (ipass == 1) {
      write_block_header(narraylengths, ilen, nums, io::idump, ierr);
      note();
    }
  }
  const int iclose = fort::close(io::idump);
  // the array and block header writes have no messages of their own: the stop reports them
  if (write_failed || iclose != 0) stop_dump_not_written("write_smalldump", file);
  // said once the file is in place, with the other outputs of the run when it waits for them
  if (io::id == io::master)
    fort::after_placing(fort::trim(file), [t, file] {
      fort::write(io::iprint, "(/,/,'-------->   TIME = ',g12.4,': small dump written to file ',a,'   <--------',/)",
                  t, file);
    });
}

}  // namespace corvane::readwrite_dumps_tagged
