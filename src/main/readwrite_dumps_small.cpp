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
  fort::arr<std::int64_t, 8> npartoftypetot{};
  for (int k = 1; k <= 8; ++k) npartoftypetot(k) = part::npartoftype(k);
  const int nblocks = 1;
  constexpr int narraylengths = 2;
  const int nblockarrays = narraylengths * nblocks;
  bool write_failed = false;  // a record that did not reach the file

  if (io::id == io::master) {
    const std::string fileid = readwrite_dumps_common::fileident("ST");
    int ierr = 0;
    open_dumpfile_w(io::idump, file, fileid, ierr, true);
    if (ierr != 0) {
      io::error("write_smalldump", "can't create new dumpfile " + file);
      fort::close(io::idump);  // open when only the opening records failed
      stop_dump_not_written("write_smalldump", file);
    }
    dump_h hdr = allocate_header();
    fill_header(false, t, nparttot, npartoftypetot, nblocks, part::nptmass, hdr, ierr);
    if (ierr != 0) io::warning("write_smalldump", "error filling header arrays");
    write_header(io::idump, hdr, ierr, true);
    if (ierr != 0) {
      io::error("write_smalldump", "error writing header to dumpfile");
      write_failed = true;
    }
    free_header(hdr, ierr);
    if (ierr != 0) io::error("write_smalldump", "error deallocating header");
    if (fort::record_writer().put(static_cast<std::int32_t>(nblockarrays)).write(io::idump) != 0) {
      io::error("write_smalldump", "error writing nblockarrays");
      write_failed = true;
    }
  }

  fort::array2<std::int32_t> nums(ndatatypes, 4);
  std::array<std::int64_t, 4> ilen{};
  bool write_itype = dim::maxphase == dim::maxp;
  if (write_itype) {
    bool others = false;
    for (int k = 2; k <= 8; ++k) others = others || npartoftypetot(k) > 0;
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
      const int iu = io::idump;
      if (write_itype) {
        write_array_int1(1, part::iphase.span(), "itype", np, k, ipass, iu, nums, ierr, part::iamtype_int1);
        note();
      }
      write_array_real8arr(1, view(part::xyzh), part::xyzh_label.span(), 3, np, k, ipass, iu, nums, ierr,
                           {.singleprec = true});
      note();
      write_array_real8arr(1, view(part::xyzh), part::xyzh_label.span(), 4, np, k, ipass, iu, nums, ierr,
                           {.use_kind = 4, .index = 4});
      note();
    }
    if (write_sinks) {
      ilen[1] = part::nptmass;
      write_array_real8arr(2, view(part::xyzmh_ptmass), part::xyzmh_ptmass_label.span(), part::nsinkproperties, ns,
                           i_real, ipass, io::idump, nums, ierr, {.singleprec = true});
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
  // said once the file is complete and in place
  if (io::id == io::master)
    fort::write(io::iprint, "(/,/,'-------->   TIME = ',g12.4,': small dump written to file ',a,'   <--------',/)",
                t, file);
}

}  // namespace corvane::readwrite_dumps_tagged
