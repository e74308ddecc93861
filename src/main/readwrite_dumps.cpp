// Selection of the dump procedures, and the GADGET-2 snapshot writer.
#include "main/readwrite_dumps.hpp"

#include <vector>

#include "main/fort/fort.hpp"
#include "main/io.hpp"
#include "main/readwrite_dumps_read.hpp"

namespace corvane::readwrite_dumps {

// Fills the procedure slots with the tagged format's routines. Calling it again just assigns them
// anew, so each selecting function below can do so on every call.
void init_readwrite_dumps() {
  write_fulldump = readwrite_dumps_tagged::write_fulldump_tagged;
  set_reader_slots();  // write_smalldump, read_dump, read_smalldump
  opened_full_dump = &readwrite_dumps_tagged::opened_full_dump_tagged;
  dt_read_in = &readwrite_dumps_tagged::dt_read_in_tagged;
}

// Fills the slots first, so a caller needs no earlier initialisation. By the time of the call
// write_fulldump holds the tagged writer, so control does not come back here.
void write_fulldump_selecting(double t, std::string_view dumpfile, const write_fulldump_opts& opts) {
  init_readwrite_dumps();
  write_fulldump(t, dumpfile, opts);
}

void write_smalldump_selecting(double t, std::string_view dumpfile) {
  init_readwrite_dumps();
  write_smalldump(t, dumpfile);
}

void read_dump_selecting(std::string_view dumpfile, double& tfile, double& hfactfile, int idisk1, int iprint, int id,
                         int nprocs, int& ierr, const read_dump_opts& opts) {
  init_readwrite_dumps();
  read_dump(dumpfile, tfile, hfactfile, idisk1, iprint, id, nprocs, ierr, opts);
}

void read_smalldump_selecting(std::string_view dumpfile, double& tfile, double& hfactfile, int idisk1, int iprint,
                              int id, int nprocs, int& ierr, const read_dump_opts& opts) {
  init_readwrite_dumps();
  read_smalldump(dumpfile, tfile, hfactfile, idisk1, iprint, id, nprocs, ierr, opts);
}

namespace {
// Views the vector's storage without copying it, so the vector must stay alive and keep its size
// while the span is in use.
template <class T>
std::span<const std::byte> bytes(const std::vector<T>& v) {
  return std::as_bytes(std::span<const T>(v));
}
}  // namespace

// Writes the header and then one record each for positions, velocities, particle numbers, thermal
// energy, density and smoothing length. Readers tell the records apart by position alone, so their
// order must not change.
void write_gadgetdump(std::string_view dumpfile, double t, dump_utils::array2_view<double> xyzh, double particlemass,
                      dump_utils::array2_view<double> vxyzu, std::span<const double> rho, double utherm, int npart) {
  const std::string file = fort::trim(dumpfile);
  fort::write_list(io::iprint, "writing to unit ", io::idump);
  if (fort::open(io::idump, file, {.stat = fort::status::replace, .fm = fort::form::unformatted}) != 0) {
    // a dump that cannot be created is a failure of the run
    io::fatal("write_gadgetdump", "can't create new dumpfile " + file + ": " + fort::io_reason());
  }
  // A negative npart counts as 0, which gives a header with no particles followed by empty
  // records.
  const long n = std::max(npart, 0);
  // header record: 256 bytes
  fort::record_writer hdr;
  const std::int32_t np = static_cast<std::int32_t>(n);
  const std::int32_t zero4 = 0;
  const double zero8 = 0.0;
  hdr.put(np);
  // All particles go into the first of the six particle types; the other five counts stay 0.
  for (int k = 0; k < 5; ++k) hdr.put(zero4);
  // A nonzero mass here holds for every particle of the first type, which is why no record of
  // individual masses follows.
  hdr.put(particlemass);
  for (int k = 0; k < 5; ++k) hdr.put(zero8);
  hdr.put(t).put(zero8);               // time, redshift
  hdr.put(zero4).put(zero4);           // star formation, feedback
  hdr.put(np);
  for (int k = 0; k < 5; ++k) hdr.put(zero4);  // nall
  hdr.put(zero4).put(std::int32_t{1});  // cooling flag, number of files
  for (int k = 0; k < 4; ++k) hdr.put(zero8);  // box size, Omega0, OmegaLambda, Hubble parameter
  hdr.put(zero4).put(zero4);           // stellar age, metals
  for (int k = 0; k < 6; ++k) hdr.put(zero4);  // upper words of nall
  hdr.put(zero4);                      // entropy instead of energy
  // Padding: the fields above take 196 bytes, and 15 four-byte floats bring the record to 256. A
  // field added above must be paid for here.
  for (int k = 0; k < 15; ++k) hdr.put(0.0f);
  hdr.write(io::idump);

  auto r4 = [](double x) { return io::reald4(x); };
  auto rows = [&](dump_utils::array2_view<double> a, int nr) {
    std::vector<float> v(static_cast<std::size_t>(nr * n));
    // A view with too few rows or columns is not read at all, and the record keeps its full
    // length, filled with zeros. Otherwise the first nr values of each column are packed together:
    // with stride 4 and nr 3, data[5] (the second particle's y) lands in v[4].
    const bool ok = a.nrows >= nr && a.ncols >= n;
    for (long i = 0; ok && i < n; ++i) {
      for (int k = 0; k < nr; ++k) v[static_cast<std::size_t>(i * nr + k)] = r4(a.data[i * a.stride + k]);
    }
    return v;
  };
  std::vector<float> rec = rows(xyzh, 3);
  // Once a record fails, ok stays false and the later ones are skipped; control still reaches the
  // close below, which runs before ok is tested, and the run then stops with a fatal error.
  bool ok = fort::write_record(io::idump, bytes(rec)) == 0;
  if (!ok) fort::write_list(io::iprint, " error writing positions");
  if (ok) {
    rec = rows(vxyzu, 3);
    ok = fort::write_record(io::idump, bytes(rec)) == 0;
    if (!ok) fort::write_list(io::iprint, " error writing velocities");
  }
  if (ok) {
    std::vector<std::int32_t> particleid(static_cast<std::size_t>(n));
    // Particles are numbered from 1 in the order of the arrays.
    for (long i = 0; i < n; ++i) particleid[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(i + 1);
    ok = fort::write_record(io::idump, bytes(particleid)) == 0;
    if (!ok) fort::write_list(io::iprint, " error writing particle ID");
  }
  if (ok) {
    // The single value utherm stands for all particles unless vxyzu has a fourth row and enough
    // columns, in which case the fourth row replaces it.
    rec.assign(static_cast<std::size_t>(n), r4(utherm));
    if (vxyzu.nrows >= 4 && vxyzu.ncols >= n) {
      for (long i = 0; i < n; ++i) rec[static_cast<std::size_t>(i)] = r4(vxyzu.data[i * vxyzu.stride + 3]);
    }
    ok = fort::write_record(io::idump, bytes(rec)) == 0;
    if (!ok) fort::write_list(io::iprint, " error writing utherm");
  }
  if (ok) {
    rec.assign(static_cast<std::size_t>(n), 0.0f);
    // A rho shorter than n leaves zeros for the remaining particles, and entries beyond n are
    // ignored.
    for (long i = 0; i < n && i < static_cast<long>(rho.size()); ++i) rec[static_cast<std::size_t>(i)] = r4(rho[static_cast<std::size_t>(i)]);
    ok = fort::write_record(io::idump, bytes(rec)) == 0;
    if (!ok) fort::write_list(io::iprint, " error writing rho");
  }
  if (ok) {
    rec.assign(static_cast<std::size_t>(n), 0.0f);
    if (xyzh.nrows >= 4 && xyzh.ncols >= n) {
      for (long i = 0; i < n; ++i) rec[static_cast<std::size_t>(i)] = r4(xyzh.data[i * xyzh.stride + 3]);
    }
    ok = fort::write_record(io::idump, bytes(rec)) == 0;
    if (!ok) fort::write_list(io::iprint, " error writing h");
  }
  // the file is in place only once it is closed (and its group committed): success is said then
  if (fort::close(io::idump) != 0 || !ok)
    io::fatal("write_gadgetdump", "dump file " + file + " could not be written: " + fort::io_reason());
  // The lambda holds its own copies of t and file, so the message does not depend on this
  // function's locals still existing when it runs.
  fort::after_placing(fort::trim(file), [t, file] {
    fort::write(io::iprint, "(/,/,'-------->   TIME = ',f12.4,': full dump written to file ',a,'   <--------',/)", t,
                file);
    fort::write_list(io::iprint, " finished writing file -- OK");
  });
}

}  // namespace corvane::readwrite_dumps
