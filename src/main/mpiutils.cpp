/*
 * Serves a run of one process, where array reductions hand back a copy of their input whatever
 * operation is named, and location queries report io::id. The remaining functions pack values into
 * a caller's buffer of doubles and read them back. Both directions share one convention: the
 * caller's counter holds the number of elements already used, and a call checks the room, works
 * from that element and moves the counter on. Values therefore have to be unpacked in the order
 * and lengths in which they were packed.
 */
#include "main/mpiutils.hpp"

#include <algorithm>

#include "main/fort/fort.hpp"
#include "main/io.hpp"

namespace corvane::mpiutils {

namespace {
template <class Out, class In>
std::vector<Out> widened(std::span<const In> x) {
  // The range constructor converts element by element, so a 4-byte integer is already 8 bytes wide
  // before a caller adds it to others. An empty span gives an empty vector.
  return std::vector<Out>(x.begin(), x.end());
}

// A buffer that cannot take the values is a fault of its caller: stop rather than write
// past its end.
void check_room(std::size_t size, int nbuf, std::size_t n, std::string_view what) {
  // The sign is tested first because the cast makes a negative count huge: nbuf = -1 with n = 1
  // would wrap to 0 and pass. Filling exactly to the end is allowed: with size 10 and nbuf 7, n =
  // 3 passes and n = 4 stops with ival 11.
  if (nbuf < 0 || static_cast<std::size_t>(nbuf) + n > size) {
    io::fatal(what, "buffer too small", {.ival = static_cast<long>(nbuf) + static_cast<long>(n)});
  }
}
}  // namespace

std::vector<std::int64_t> reduceall_mpi_int4arr(std::string_view, std::span<const std::int32_t> x) {
  return widened<std::int64_t>(x);
}
std::vector<float> reduceall_mpi_real4arr(std::string_view, std::span<const float> x) {
  return widened<float>(x);
}
std::vector<double> reduceall_mpi_realarr(std::string_view, std::span<const double> x) {
  return widened<double>(x);
}
std::vector<std::int64_t> reduce_mpi_int_arr(std::string_view, std::span<const std::int32_t> x) {
  return widened<std::int64_t>(x);
}
std::vector<std::int64_t> reduce_mpi_int8_arr(std::string_view, std::span<const std::int64_t> x) {
  return widened<std::int64_t>(x);
}
std::vector<float> reduce_mpi_real4arr(std::string_view, std::span<const float> x) {
  return widened<float>(x);
}
std::vector<double> reduce_mpi_real8arr(std::string_view, std::span<const double> x) {
  return widened<double>(x);
}

// The value is left alone in all three, since the extremum over one process is its own value.
void reduceloc_mpi_int(std::string_view, std::int32_t&, int& loc) { loc = io::id; }
void reduceloc_mpi_real4(std::string_view, float&, int& loc) { loc = io::id; }
void reduceloc_mpi_real8(std::string_view, double&, int& loc) { loc = io::id; }

void init_mpi(int& id, int& nprocs) {
  id = 0;
  nprocs = 1;
  fort::write_line(io::iprint, " MPI parallelisation is OFF");
}

void fill_buffer_r8(std::span<double> xbuffer, std::span<const double> xarr, int& nbuf) {
  check_room(xbuffer.size(), nbuf, xarr.size(), "fill_buffer_r8");
  // nbuf counts filled elements, so it is also the index of the first free one: with 3 filled, 4
  // new values go to elements 3 to 6 and nbuf becomes 7.
  std::copy(xarr.begin(), xarr.end(), xbuffer.begin() + nbuf);
  nbuf += static_cast<int>(xarr.size());
}

void fill_buffer_r4(std::span<double> xbuffer, std::span<const float> xarr, int& nbuf) {
  check_room(xbuffer.size(), nbuf, xarr.size(), "fill_buffer_r4");
  std::copy(xarr.begin(), xarr.end(), xbuffer.begin() + nbuf);
  nbuf += static_cast<int>(xarr.size());
}

void fill_buffer_r8val(std::span<double> xbuffer, double xval, int& nbuf) {
  check_room(xbuffer.size(), nbuf, 1, "fill_buffer_r8val");
  xbuffer[static_cast<std::size_t>(nbuf)] = xval;
  nbuf += 1;
}

void fill_buffer_r4val(std::span<double> xbuffer, float xval, int& nbuf) {
  check_room(xbuffer.size(), nbuf, 1, "fill_buffer_r4val");
  xbuffer[static_cast<std::size_t>(nbuf)] = xval;
  nbuf += 1;
}

void fill_buffer_ival(std::span<double> xbuffer, std::int8_t ival, int& nbuf) {
  check_room(xbuffer.size(), nbuf, 1, "fill_buffer_ival");
  xbuffer[static_cast<std::size_t>(nbuf)] = ival;
  nbuf += 1;
}

double unfill_buf1(std::span<const double> xbuf, int& ioffset) {
  check_room(xbuf.size(), ioffset, 1, "unfill_buf1");
  // The count moves first, hence the index ioffset - 1 below: from ioffset = 4 this reads element
  // 4 and leaves 5.
  ioffset += 1;
  return xbuf[static_cast<std::size_t>(ioffset - 1)];
}

std::span<const double> unfill_bufarr(std::span<const double> xbuf, int& ioffset, int len) {
  // A negative len counts as zero, giving an empty view and an unchanged ioffset.
  const std::size_t n = static_cast<std::size_t>(std::max(len, 0));
  check_room(xbuf.size(), ioffset, n, "unfill_bufarr");
  // The result is a view into xbuf, not a copy: it lasts only as long as the buffer's storage and
  // shows later writes to it.
  auto out = xbuf.subspan(static_cast<std::size_t>(ioffset), n);
  ioffset += static_cast<int>(n);
  return out;
}

}  // namespace corvane::mpiutils
