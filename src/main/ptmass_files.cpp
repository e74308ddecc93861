// Sink output files: one text file per sink (or one for all sinks when sinks may be created
// during the run), a row per sink each time the sinks are recorded. The files are logs that
// grow during the run: each row is flushed as it is written, and a run continued from a dump
// appends to the files of the run before it.
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "main/fort/fort.hpp"
#include "main/io.hpp"
#include "main/part.hpp"
#include "main/ptmass.hpp"

namespace corvane::ptmass {

namespace {

bool appending = false;              // the run continues from a dump: keep what the files hold
std::vector<std::int8_t> opened;     // per sink (entry 0: the shared file), whether its file is open

int unit_of(int num) { return write_one_ptfile ? io::iskfile : io::iskfile + num; }

std::size_t slot_of(int num) { return write_one_ptfile ? 0 : static_cast<std::size_t>(num); }

// Room for one open file per sink besides the program's own units: the soft limit on open
// files is raised towards the hard limit when the sinks would need more.
void make_room_for_files(int nfiles) {
  rlimit lim{};
  if (getrlimit(RLIMIT_NOFILE, &lim) != 0) return;
  const rlim_t need = static_cast<rlim_t>(nfiles) + 64;
  if (lim.rlim_cur != RLIM_INFINITY && lim.rlim_cur < need) {
    lim.rlim_cur = lim.rlim_max == RLIM_INFINITY ? need : std::min(need, lim.rlim_max);
    setrlimit(RLIMIT_NOFILE, &lim);
  }
}

}  // namespace

std::string sink_file_name(int num) {
  if (write_one_ptfile) return pt_prefix + pt_suffix;
  return pt_prefix + "Sink" + fort::format("(i4.4)", num) + "N" + pt_suffix;
}

void init_ptmass(int nptmass, std::string_view logfile, std::string_view dumpfile, double time) {
  constexpr const char* where = "init_ptmass";
  // The prefix is the dump's name up to its first "_" and keeps the dump's directory; the run
  // part is what the log's name holds between that prefix and its first ".".
  const std::string dump = fort::trim(dumpfile);
  const std::size_t dslash = dump.rfind('/');
  const std::string ddir = dslash == std::string::npos ? "" : dump.substr(0, dslash + 1);
  const std::string dbase = dslash == std::string::npos ? dump : dump.substr(dslash + 1);
  const std::size_t idash = dbase.find('_');
  const std::string prefix_base = idash == std::string::npos ? "" : dbase.substr(0, idash);
  const std::string log = fort::trim(logfile);
  const std::size_t lslash = log.rfind('/');
  const std::string lbase = lslash == std::string::npos ? log : log.substr(lslash + 1);
  const std::size_t idot = lbase.find('.');
  const std::size_t rend = idot == std::string::npos ? lbase.size() : idot;
  const std::string run = prefix_base.size() < rend ? lbase.substr(prefix_base.size(), rend - prefix_base.size()) : "";

  const std::string prefix = ddir + prefix_base;
  const std::string suffix = run + (icreate_sinks < 1 ? ".ev" : ".sink");
  if (prefix.size() > len_ptfix || suffix.size() > len_ptfix) {
    io::fatal(where, "sink file names from " + dump + " and " + log + " are longer than 50 characters");
  }
  pt_prefix = prefix;
  pt_suffix = suffix;
  write_one_ptfile = icreate_sinks >= 1;
  appending = time > 0.0;
  opened.assign(static_cast<std::size_t>(part::maxptmass + 1), 0);
  if (nptmass > 0) {
    if (write_one_ptfile) {
      pt_open_sinkev(0);
    } else {
      make_room_for_files(nptmass);
      for (int i = 1; i <= nptmass; ++i) pt_open_sinkev(i);
    }
  }
  io::iscfile = -std::abs(io::iscfile);
}

void pt_open_sinkev(int num) {
  if (opened.empty()) opened.assign(static_cast<std::size_t>(part::maxptmass + 1), 0);
  const std::string name = sink_file_name(num);
  const int iunit = unit_of(num);
  // A new run starts its files afresh; a continued run keeps the rows written so far and
  // adds the header only to a file that is not there yet.
  std::error_code ec;
  const bool keep = appending && std::filesystem::exists(name, ec);
  if (!keep) std::filesystem::remove(name, ec);
  if (fort::open(iunit, name, {.stat = fort::status::unknown, .act = fort::action::write, .append = true}) != 0) {
    io::fatal("pt_open_sinkev", "cannot create sink file " + name);
  }
  opened[slot_of(num)] = 1;
  if (keep) return;
  if (write_one_ptfile) fort::write(iunit, "(a)", "To extract one file per sink: make sinks; ./corvanesinks ");
  fort::write(iunit, "('#',20(1x,'[',i2.2,1x,a11,']',2x))", 1, "time", 2, "x", 3, "y", 4, "z", 5, "mass", 6, "vx", 7,
              "vy", 8, "vz", 9, "spinx", 10, "spiny", 11, "spinz", 12, "macc", 13, "fx", 14, "fy", 15, "fz", 16, "fssx",
              17, "fssy", 18, "fssz", 19, "sink ID", 20, "nptmass");
  fort::flush(iunit);
}

void pt_write_sinkev(int nptmass, double time, const fort::cols<double, 17>& xyzmh_ptmass,
                     const fort::cols<double, 3>& vxyz_ptmass, const fort::cols<double, 4>& fxyz_ptmass,
                     const fort::cols<double, 4>& fxyz_ptmass_sinksink) {
  if (opened.empty()) opened.assign(static_cast<std::size_t>(part::maxptmass + 1), 0);
  for (int i = 1; i <= nptmass; ++i) {
    // a sink that got no file when it appeared (one added other than by creation) gets it now
    if (opened[slot_of(i)] == 0) pt_open_sinkev(i);
    const int iunit = unit_of(i);
    fort::write(iunit, "(18(1pe18.9,1x),2(I18,1x))", time, xyzmh_ptmass(1, i), xyzmh_ptmass(2, i), xyzmh_ptmass(3, i),
                xyzmh_ptmass(4, i), vxyz_ptmass(1, i), vxyz_ptmass(2, i), vxyz_ptmass(3, i),
                xyzmh_ptmass(part::ispinx, i), xyzmh_ptmass(part::ispinx + 1, i), xyzmh_ptmass(part::ispinx + 2, i),
                xyzmh_ptmass(part::imacc, i), fxyz_ptmass(1, i), fxyz_ptmass(2, i), fxyz_ptmass(3, i),
                fxyz_ptmass_sinksink(1, i), fxyz_ptmass_sinksink(2, i), fxyz_ptmass_sinksink(3, i), i, nptmass);
    if (!write_one_ptfile) fort::flush(iunit);
  }
  if (write_one_ptfile && nptmass > 0) fort::flush(unit_of(0));
}

void pt_close_sinkev(int nptmass) {
  const auto close_one = [](int num) {
    const int iunit = unit_of(num);
    if (!fort::is_open(iunit)) return;
    const std::string name = fort::unit_name(iunit);
    if (fort::close(iunit) != 0) io::fatal("pt_close_sinkev", "cannot write sink file " + name);
    if (!opened.empty()) opened[slot_of(num)] = 0;
  };
  if (write_one_ptfile) {
    close_one(0);
  } else {
    for (int i = 1; i <= nptmass; ++i) close_one(i);
  }
}

void finish_ptmass(int nptmass) { pt_close_sinkev(nptmass); }

}  // namespace corvane::ptmass
