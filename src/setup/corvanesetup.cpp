// corvanesetup: from a job prefix, places the particles of a disc simulation, checks them,
// and writes the first dump <prefix>_00000.tmp and the runtime input file <prefix>.in.
//
//   corvanesetup fileprefix [second] [nprocsfake]   (the second argument is not read)
//   corvanesetup --version                          (the version line)
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "main/boundary.hpp"
#include "main/checksetup.hpp"
#include "main/dim.hpp"
#include "main/domain.hpp"
#include "main/eos.hpp"
#include "main/fort/fort.hpp"
#include "main/io.hpp"
#include "main/memory.hpp"
#include "main/mpiutils.hpp"
#include "main/omputils.hpp"
#include "main/options.hpp"
#include "main/part.hpp"
#include "main/readwrite_dumps.hpp"
#include "main/readwrite_infile.hpp"
#include "main/units.hpp"
#include "setup/setup_disc_driver.hpp"

namespace {

using namespace corvane;

constexpr std::size_t lenprefix = 120;
constexpr const char* example_line = " e.g. \"corvanesetup mysim\"";

// A refusal of the command line: the message on the log and on standard error, status 1.
[[noreturn]] void refuse(const std::vector<std::string>& lines) {
  for (const auto& l : lines) io::alert(fort::list(l));
  fort::stop(1);
}

bool ends_with(std::string_view s, std::string_view end) {
  return s.size() > end.size() && s.substr(s.size() - end.size()) == end;
}

// The job prefix: the argument without trailing blanks, less a ".in" or ".setup" that ends
// it. Nothing else is taken off, so that disc.incl30 and disc.incl60 stay two jobs and a
// directory such as runs.inner/ stays in the path.
std::string job_prefix(std::string_view arg) {
  std::string prefix = fort::trim(arg);
  if (ends_with(prefix, ".in")) {
    prefix.resize(prefix.size() - 3);
  } else if (ends_with(prefix, ".setup")) {
    prefix.resize(prefix.size() - 6);
  }
  return prefix;
}

std::string version_line() {
  return " corvanesetup: disc set-up of the corvane SPH code, version " + std::string(dim::corvane_version_string);
}

void print_usage() {
  fort::write(io::iprint, "(a,/)", version_line());
  fort::write(io::iprint, "(a)", " Usage: corvanesetup fileprefix [second] [nprocsfake]");
  fort::write(io::iprint, "(/,a)", example_line);
}

int nprocs_from_argument(const std::string& text) {
  int n = 0;
  std::string t = fort::strip(text);
  bool digits = !t.empty();
  for (char c : t)
    if (c < '0' || c > '9') digits = false;
  if (!digits || fort::read_value(t, n) != 0 || n < 1) refuse({"Error: nprocsfake must be a positive integer"});
  return n;
}

int run(int argc, char** argv) {
  io::set_io_unit_numbers();
  units::set_units();
  boundary::set_boundary();

  const int nargs = argc - 1;
  if (nargs < 1 || std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h") {
    print_usage();
    return 0;
  }
  if (std::string_view(argv[1]) == "--version") {
    fort::write(io::iprint, "(a)", version_line());
    return 0;
  }
  const std::string fileprefix = job_prefix(argv[1]);
  if (fileprefix.empty() || fileprefix[0] == '-')
    refuse({"Error: the file prefix must be a job name (not empty and not starting with -)"});
  // the file names hold the prefix whole: a longer one would be cut, and two jobs would share
  // one set of files
  if (fileprefix.size() > lenprefix)
    refuse({"Error: the file prefix is " + std::to_string(fileprefix.size()) + " characters long, more than the " +
            std::to_string(lenprefix) + " that file names hold: use a shorter name or run in the job's directory"});
  if (fort::index(fileprefix, "0000") > 0) {
    io::alert(fort::list("Error: File prefix should not contain _0000"));
    fort::write_list(io::iprint, "       (these are assigned automatically)");
    fort::write(io::iprint, "(/,a)", example_line);
    fort::stop(1);
  }
  if (fort::eq(fileprefix, "test"))
    refuse({"Error: cannot use 'test' as the job name, please rename your .setup file"});

  // One run of a job at a time: the lock, on a hidden file beside the job's .setup, is held
  // from before its inputs are read to the end of the run, past the commit of its outputs,
  // so that two runs never mix their files. (A folder where it cannot be made cannot take
  // the outputs either: that is said when they are written.)
  const auto slash = fileprefix.rfind('/');
  const std::string lockname = slash == std::string::npos
                                   ? "." + fileprefix + ".setup.lock"
                                   : fileprefix.substr(0, slash + 1) + "." + fileprefix.substr(slash + 1) + ".setup.lock";
  if (fort::lock_file(lockname) == fort::iostat_locked)
    refuse({"Error: another run of the job " + fileprefix + " holds " + fileprefix +
            ".setup: this run stops and replaces nothing"});

  const std::string infile = fileprefix + ".in";
  const bool iexist = fort::exists(infile);
  // The third argument, when there is one, is the fake-process count; validate it before
  // any work is done.
  int nprocsfake = 1;
  if (nargs >= 3) nprocsfake = nprocs_from_argument(argv[3]);
  if (nprocsfake > 1)
    refuse({"Error: nprocsfake > 1 is not supported: the set-up runs as one process (use 1)"});

  memory::allocate_memory(dim::maxp_hard, {.part_only = true});
  options::set_default_options();

  std::string logfile;
  std::string evfile;
  std::string dumpfile;
  // a misspelt key of the user's .in would vanish when the file is written back
  readwrite_infile::stop_on_unknown_keys = true;
  if (iexist) readwrite_infile::read_infile(infile, logfile, evfile, dumpfile);
  logfile = fileprefix + "01.log";

  double time = 0.0;
  part::init_part();

  io::nprocs = nprocsfake;
  fort::write_list(io::iprint, " nprocs = ", io::nprocs);
  domain::init_domains(io::nprocs);
  io::id = 0;

  // The dump, the disc summaries and the runtime input file of this run replace the previous
  // ones together: they wait under temporary names until all are written.
  fort::file_group outputs(fort::group_kind::outputs);
  setup::setpart(io::id, part::npart, part::npartoftype, part::xyzh, part::massoftype, part::vxyzu, eos::polyk,
                 eos::gamma, part::hfact, time, fileprefix);
  int nerr = 0;
  int nwarn = 0;
  checksetup::check_setup(nerr, nwarn);
  if (nwarn > 0) io::warning("initial", "warnings during particle setup", {.var = "warnings", .ival = nwarn});
  if (nerr > 0) io::fatal("initial", "errors in particle setup", {.var = "errors", .ival = nerr});
  if (io::id == io::master) units::print_units();
  dumpfile = fileprefix + "_00000.tmp";
  readwrite_dumps::init_readwrite_dumps();
  readwrite_dumps::write_fulldump(time, dumpfile, {.ntotal = part::npart});
  if (io::id == io::master) {
    readwrite_infile::write_infile(infile, logfile, evfile, dumpfile, io::iwritein, io::iprint);
  }
  if (outputs.commit() != 0)
    io::fatal("corvanesetup", "could not put the dump and the input files of " + fileprefix + " in place: " +
                                  fort::io_reason());
  if (io::id == io::master) {
    fort::write(io::iprint, "(a,/,/,a)", " To start the calculation, use: ",
                " ./corvane " + readwrite_infile::shell_quoted(infile));
  }
  mpiutils::finalise_mpi();
  memory::deallocate_memory({.part_only = true});
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  corvane::omputils::wait_passively_when_idle(argv);
  corvane::fort::remove_temporaries_on_signals();
  try {
    return run(argc, argv);
  } catch (const corvane::io::program_exit& e) {
    corvane::fort::flush_all();
    return e.status;
  } catch (const std::exception& e) {
    corvane::io::alert(std::string("\n FATAL ERROR! corvanesetup: ") + e.what());
    corvane::fort::flush_all();
    return 1;
  }
}
