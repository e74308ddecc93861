// The runtime input file: the default file, round trips, kept values, value checks, the
// missing, incomplete and unreadable paths, series of values, derived file names.
#include "main/readwrite_infile.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "main/cooling.hpp"
#include "main/damping.hpp"
#include "main/extern_binary.hpp"
#include "main/externalforces.hpp"
#include "main/fort/fort.hpp"
#include "main/io.hpp"
#include "main/options.hpp"
#include "main/part.hpp"
#include "main/ptmass.hpp"
#include "main/timestep.hpp"
#include "main/viscosity.hpp"
#include "eos_parameters.hpp"
#include "extern_test_util.hpp"
#include "private_dir.hpp"

namespace rwi = corvane::readwrite_infile;
namespace io = corvane::io;
namespace fort = corvane::fort;
namespace options = corvane::options;
namespace timestep = corvane::timestep;
namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

void put(const fs::path& p, const std::string& text) {
  std::ofstream f(p, std::ios::binary);
  f << text;
}

// The file without its first line (the date and time of writing).
std::string without_date(const std::string& text) {
  EXPECT_EQ(text.rfind("# Runtime options file for Corvane, written ", 0), 0u);
  return text.substr(text.find('\n') + 1);
}

// Replaces the option line of tag by "tag = value".
std::string with_value(const std::string& text, const std::string& tag, const std::string& value) {
  std::istringstream in(text);
  std::string out;
  bool found = false;
  for (std::string line; std::getline(in, line);) {
    const auto eq = line.find(" = ");
    if (eq != std::string::npos && fort::strip(line.substr(0, eq)) == tag) {
      line = tag + " = " + value;
      found = true;
    }
    out += line + '\n';
  }
  EXPECT_TRUE(found) << tag;
  return out;
}

class Infile : public ::testing::Test {
 protected:
  void SetUp() override {
    cwd_ = fs::current_path();
    fs::current_path(dir_);  // file names relative to the working directory, as a user gives them
    io::set_io_unit_numbers();
    corvane::testing_eos::reset_eos_parameters();  // with the option defaults
    // no external-force key of an earlier file read is remembered
    corvane::externalforces::set_defaults_externalforces();
    corvane::externalforces::reset_read_counts_externalforces();
    rwi::incl_runtime2 = false;
    rwi::sink_keys_read = false;
    rwi::stop_on_unknown_keys = false;  // the evolution side's reading
    corvane::damping::damp = 0.0;  // start values of the damping module
    corvane::damping::tdyn_s = 0.0;
    corvane::part::nptmass = 0;
    corvane::ptmass::set_defaults_ptmass();  // the sink block as written by a new run
    fort::attach(6, &out_);
    io::flush_warnings();
    out_.str("");
  }
  void TearDown() override {
    fort::detach(6);
    fs::current_path(cwd_);
  }
  static std::string path(const std::string& name) { return name; }
  std::string out() const { return out_.str(); }

  // Writes the file of the current options.
  std::string write_default(const std::string& name = "run.in") {
    rwi::write_infile(path(name), "run01.log", "run01.ev", "run_00000.tmp", io::iwritein, io::iprint);
    return slurp(path(name));
  }
  // Reads the file; returns the exit status (-1 when the reader returned).
  int read(const std::string& name = "run.in") {
    try {
      rwi::read_infile(path(name), logfile_, evfile_, dumpfile_);
    } catch (const io::program_exit& e) {
      fort::close(io::ireadin);  // the stop ends the program, which would close the file
      return e.status;
    }
    return -1;
  }
  // Reads text as run.in with fresh defaults: the exit status and a line of the log.
  void expect_read(const std::string& text, int status, const std::string& message, const std::string& label) {
    io::set_io_unit_numbers();
    options::set_default_options();
    io::flush_warnings();
    put(path("run.in"), text);
    out_.str("");
    EXPECT_EQ(read(), status) << label;
    EXPECT_NE(out().find(message), std::string::npos) << label << "\n" << out();
  }

  // every file of the test, in a folder of its own removed whole afterwards
  corvane::testing_util::private_dir tmp_{"corvane_infile"};
  fs::path dir_ = tmp_.path(), cwd_;
  std::ostringstream out_;
  std::string logfile_, evfile_, dumpfile_;
};

}  // namespace

// default.in was checked, line by line, against the option-line layout and the writers'
// number rules, and its block titles and descriptions against the documented texts of each
// block (tests/data/README.md; tests/data/check_goldens.py repeats the layout check).
TEST_F(Infile, DefaultFileByteForByte) {
  const std::string text = write_default();
  const std::string golden = slurp(fs::path(CORVANE_TEST_DATA_DIR) / "infile" / "default.in");
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(without_date(text), golden);
  EXPECT_EQ(out(), "\n input file " + path("run.in") + " written successfully.\n");
  // the date line: dd/mm/yyyy hh:mm:ss.s
  const std::string first = text.substr(0, text.find('\n'));
  const std::string stamp = first.substr(first.size() - 21);
  EXPECT_EQ(stamp[2], '/');
  EXPECT_EQ(stamp[5], '/');
  EXPECT_EQ(stamp[10], ' ');
  EXPECT_EQ(stamp[13], ':');
  EXPECT_EQ(stamp[19], '.');
}

TEST_F(Infile, WritingToTheLogHasNoHeaderAndNoSuccessLine) {
  rwi::write_infile(path("run.in"), "run01.log", "run01.ev", "run_00000.tmp", io::iprint, io::iprint);
  EXPECT_FALSE(fs::exists(path("run.in")));
  const std::string golden = slurp(fs::path(CORVANE_TEST_DATA_DIR) / "infile" / "default.in");
  // the golden file starts after the header lines: the blocks alone
  EXPECT_EQ(out(), golden.substr(golden.find("\n# job name") ));
}

TEST_F(Infile, RoundTripGivesTheSameFile) {
  const std::string first = write_default();
  EXPECT_EQ(read(), -1);
  EXPECT_EQ(logfile_, "run01.log");
  EXPECT_EQ(dumpfile_, "run_00000.tmp");
  EXPECT_EQ(evfile_, "run01.ev");
  const std::string second = write_default();
  EXPECT_EQ(without_date(second), without_date(first));
}

TEST_F(Infile, ChangedOptionsAndWholeStringValuesAreKept) {
  std::string text = write_default();
  text = with_value(text, "tmax", "123.");
  text = with_value(text, "dumpfile", "dir/run_00000.tmp");
  text = with_value(text, "twallmax", "010:30");
  text += "                xtol = 0.002\n";  // read-only key with a new value
  text += "                damp = 0.05\n";   // a damping rate while damping is off
  text += "                   X = 0.7\n";    // a hydrogen fraction for another equation of state
  text += "           relaxflag = 0\n";      // an option of the Helmholtz equation of state
  put(path("run.in"), text);
  EXPECT_EQ(read(), -1);
  EXPECT_EQ(timestep::tmax, 123.0);
  EXPECT_EQ(dumpfile_, "dir/run_00000.tmp");
  EXPECT_EQ(options::twallmax, 37800.0f);
  EXPECT_EQ(timestep::xtol, 0.002);
  rwi::write_infile(path("run.in"), logfile_, evfile_, dumpfile_, io::iwritein, io::iprint);
  const std::string again = slurp(path("run.in"));
  EXPECT_NE(again.find("                tmax =        123.    ! end time\n"), std::string::npos) << again;
  EXPECT_NE(again.find("            dumpfile =  dir/run_00000.tmp   ! dump file"), std::string::npos) << again;
  EXPECT_NE(again.find("            twallmax =      010:30    ! maximum wall time"), std::string::npos);
  EXPECT_NE(again.find("                xtol = "), std::string::npos);
  EXPECT_NE(again.find("                damp =       0.050    ! "), std::string::npos) << again;
  EXPECT_NE(again.find("                   X =       0.700    ! hydrogen mass fraction\n"), std::string::npos) << again;
  EXPECT_NE(again.find("           relaxflag =           0    ! 0=evolve, 1=relaxation on (keep T const)\n"),
            std::string::npos)
      << again;
  // and it reads back to the same values
  timestep::tmax = 0.0;
  EXPECT_EQ(read(), -1);
  EXPECT_EQ(timestep::tmax, 123.0);
  corvane::testing_eos::reset_eos_parameters();
}

TEST_F(Infile, DerivedFileNames) {
  struct Case {
    const char* infile;
    const char* logvalue;  // nullptr: no logfile key
    const char* log;
    const char* ev;
  };
  const Case cases[] = {
      {"run.in", nullptr, "run01.log", ""},
      // only a ".in" that ends the name is taken off
      {"a.in", nullptr, "a01.log", ""},
      {"runs.in/b.in", nullptr, "runs.in/b01.log", ""},
      {"disc.incl30.in", nullptr, "disc.incl3001.log", ""},
      {"disc.incl30", nullptr, "disc.incl3001.log", ""},
      {"runs.inner/job", nullptr, "runs.inner/job01.log", ""},
      {".in", nullptr, ".in01.log", ""},
      {"run.in", "abc01.log", "abc01.log", "abc01.ev"},
      {"run.in", "mylog", "mylog", "mylog.ev"},
      {"run.in", "logs.log/x01.log", "logs.log/x01.log", "logs.log/x01.ev"},
      {"run.in", "logs.log/x", "logs.log/x", "logs.log/x.ev"},
  };
  fs::create_directories("runs.in");
  fs::create_directories("runs.inner");
  for (const auto& c : cases) {
    std::string text = write_default(c.infile);
    // the derived names and not those of the file: drop its job-name block
    std::string kept;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      if (line.find("logfile =") == std::string::npos) kept += line + '\n';
    }
    if (c.logvalue) kept += std::string("logfile = ") + c.logvalue + "\n";
    put(path(c.infile), kept);
    evfile_.clear();
    EXPECT_EQ(read(c.infile), -1) << out();
    EXPECT_EQ(logfile_, c.log);
    EXPECT_EQ(evfile_, c.ev);
    EXPECT_EQ(dumpfile_, "run_00000.tmp");
  }
  // the dump name of a file without the key is derived the same way
  std::string text = write_default("disc.incl30.in");
  std::string kept;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.find("dumpfile =") == std::string::npos) kept += line + '\n';
  }
  put(path("disc.incl30.in"), kept);
  read("disc.incl30.in");
  EXPECT_EQ(dumpfile_, "disc.incl30_00000.tmp");
}

TEST_F(Infile, DynamicDtmaxBoundsAreWholeMultiples) {
  std::string text = write_default();
  text = with_value(text, "dtmax", "0.1");
  text += "dtmax_max = 0.26\ndtmax_min = 0.03\n";
  put(path("run.in"), text);
  EXPECT_EQ(read(), -1);
  EXPECT_DOUBLE_EQ(timestep::dtmax_max, (3.0 + 1.0e-4) * 0.1);
  EXPECT_DOUBLE_EQ(timestep::dtmax_min, 0.1 / (3.0 + 1.0e-4));
  // a zero dtmax_max stands for dtmax itself
  put(path("run.in"), with_value(text, "dtmax", "0.1") + "dtmax_max = 0.\n");
  EXPECT_EQ(read(), -1);
  EXPECT_DOUBLE_EQ(timestep::dtmax_max, (1.0 + 1.0e-4) * 0.1);
}

TEST_F(Infile, SupplementaryBlockOnceRead) {
  const std::string plain = write_default();
  EXPECT_EQ(plain.find("supplementary features"), std::string::npos);
  put(path("run.in"), plain + "rhofinal_cgs = 0\n");
  EXPECT_EQ(read(), -1);
  EXPECT_TRUE(rwi::incl_runtime2);
  const std::string again = write_default("again.in");
  const auto sup = again.find("\n\n# options controlling run time and input/output: supplementary features\n");
  ASSERT_NE(sup, std::string::npos);
  EXPECT_LT(again.find("            iverbose ="), sup);
  EXPECT_GT(again.find("# options controlling accuracy"), sup);
  EXPECT_NE(again.find("           calc_erot ="), std::string::npos);
}

// The options of the file's blocks back at their defaults, with no key of a file read counted
// (the keys given by the file read before are forgotten).
void fresh_options() {
  options::set_default_options();
  corvane::testing_eos::reset_eos_parameters();
  corvane::cooling::set_defaults_cooling();
  corvane::cooling::reset_read_counts_cooling();
  corvane::externalforces::set_defaults_externalforces();
  corvane::externalforces::reset_read_counts_externalforces();
  corvane::extern_binary::set_defaults_externbinary();
}

// Keys of a cooling law, of a central object or of the sub-block of an external force that is
// not chosen keep, through a rewrite, the values a file gave them (a sub-block is written
// whole), no key is written twice (the binary's accradius1 is the central object's too), and
// at their defaults they are left out as before.
TEST_F(Infile, KeysOfChoicesNotTakenKeepTheirValues) {
  // the radiation drag and the galactic potential have no reset of their own
  const auto spiral = corvane::testing_util::keep_spiral_state();
  const auto radiation = corvane::testing_util::keep_radiation_state();
  const struct {
    const char* lines;    // added to the default file, which has iexternalforce = 0
    const char* written;  // a line that the rewrite holds
  } cases[] = {
      {"beta_cool = 5.", "           beta_cool =       5.000    ! beta factor in Gammie (2001) cooling\n"},
      {"habund = 0.5", "              habund =       0.500    ! Hydrogen abundance assumed in cooling function\n"},
      {"mass1 = 2.", "               mass1 =       2.000    ! mass of central object in code units\n"},
      {"accradius1 = 0.25", "          accradius1 =       0.250    ! soft accretion radius of central object\n"},
      {"eps_soft = 0.1",
       "            eps_soft =       0.100    ! softening length (Plummer) for central potential in code units\n"},
      {"omega_corotate = 2.", "      omega_corotate =       2.000    ! angular speed of corotating frame\n"},
      {"binarymassr = 0.25",
       "         binarymassr =       0.250    ! m1/(m1+m2) of central binary system (if iexternalforce=binary)\n"},
      {"accradius1 = 0.25\nbinarymassr = 0.25",
       "          accradius1 =       0.250    ! soft accretion radius of central object\n"},
      {"Redshift = 0.5", "            Redshift =       0.500    ! Redshift multiplier\n"},
      {"Bphi = 0.5", "                Bphi =       0.500    ! toroidal magnetic field\n"},
      {"phir = 25.", "                phir =         25.    ! Spiral potential pattern speed (km/s/kpc)\n"},
      {"blackhole_spin = 0.5", "      blackhole_spin =       0.500    ! spin of central black hole (-1 to 1)\n"},
      {"wavek = 0.5", "               wavek =       0.500    ! Wavenumber of perturbation\n"},
      {"stop_ratio = 0.01",
       "          stop_ratio =       0.010    ! ratio of particles crossing CoM to indicate a merger\n"},
  };
  fresh_options();
  const std::string plain = write_default();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines);
    fresh_options();
    put(path("run.in"), plain + c.lines + "\n");
    EXPECT_EQ(read(), -1) << out();
    const std::string again = write_default("again.in");
    EXPECT_NE(again.find(c.written), std::string::npos) << again;
    std::vector<std::string> tags;
    std::istringstream in(again);
    for (std::string line; std::getline(in, line);) {
      const auto eq = line.find(" = ");
      if (!line.empty() && line[0] != '#' && eq != std::string::npos) tags.push_back(fort::strip(line.substr(0, eq)));
    }
    std::sort(tags.begin(), tags.end());
    EXPECT_EQ(std::adjacent_find(tags.begin(), tags.end()), tags.end()) << again;
    // and it reads back to the same file
    put(path("run.in"), again);
    EXPECT_EQ(read(), -1) << out();
    EXPECT_EQ(without_date(write_default("third.in")), without_date(again));
  }
  // a file of defaults only is written as before
  fresh_options();
  put(path("run.in"), plain);
  EXPECT_EQ(read(), -1) << out();
  const std::string defaults_only = write_default("defaults.in");
  EXPECT_EQ(without_date(defaults_only), without_date(plain));
  EXPECT_EQ(defaults_only.find("beta_cool"), std::string::npos);
  EXPECT_EQ(defaults_only.find("mass1"), std::string::npos);
}

TEST_F(Infile, SinkBlockOnlyWithSinks) {
  const std::string none = write_default();
  EXPECT_EQ(none.find("# options controlling sink particles"), std::string::npos);
  corvane::part::nptmass = 2;
  const std::string with = write_default("sinks.in");
  const auto sink = with.find("\n\n# options controlling sink particles\n");
  ASSERT_NE(sink, std::string::npos);
  EXPECT_LT(with.find("ieos ="), sink);
  EXPECT_GT(with.find("# options relating to external forces"), sink);
}

TEST_F(Infile, ChecksOfValues) {
  struct Case {
    const char* tag;
    const char* value;
    int status;            // 1 fatal, -1 returns
    const char* message;   // the whole message line
  };
  const Case cases[] = {
      {"nout", "0", 1, "\n FATAL ERROR! read_infile: nout = 0\n"},
      {"C_cour", "0.", 1, "\n FATAL ERROR! read_infile: Courant number < 0\n"},
      {"C_cour", "1.5", 1, "\n FATAL ERROR! read_infile: ridiculously big courant number!!\n"},
      {"C_force", "-1", 1, "\n FATAL ERROR! read_infile: bad choice for force timestep control\n"},
      {"tolv", "0.", 1, "\n FATAL ERROR! read_infile: silly choice for tolv (< 0)\n"},
      {"tolv", "0.5", -1, " WARNING! read_infile: dangerously large tolerance on v iterations\n"},
      {"nfulldump", "0", 1, "\n FATAL ERROR! read_infile: nfulldump = 0\n"},
      {"nfulldump", "10001", 1, "\n FATAL ERROR! read_infile: nfulldump = 0\n"},
      {"twallmax", "-1.", 1, "\n FATAL ERROR! read_infile: invalid twallmax (use 000:00 to ignore)\n"},
      {"dtwallmax", "-1.", 1, "\n FATAL ERROR! read_infile: invalid dtwallmax (use 000:00 to ignore)\n"},
      {"hfact", "0.9", 1, "\n FATAL ERROR! read_infile: ridiculous choice of hfact\n"},
      {"hfact", "5.1", 1, "\n FATAL ERROR! read_infile: ridiculous choice of hfact\n"},
      {"tolh", "0.01", -1, " WARNING! read_infile: tolh is quite large!\n"},
      {"tolh", "1e-17", 1, "\n FATAL ERROR! read_infile: tolh too small to ever converge\n"},
      {"alpha", "-0.1", 1, "\n FATAL ERROR! read_infile: stupid choice of alpha\n"},
      {"alpha", "11.", -1, " WARNING! read_infile: very large alpha, need to change timestep\n"},
      {"beta", "-1.", 1, "\n FATAL ERROR! read_infile: beta < 0\n"},
      {"beta", "5.", -1, " WARNING! read_infile: very high beta viscosity set\n"},
      {"irealvisc", "4", 1, "\n FATAL ERROR! read_infile: invalid setting for physical viscosity\n"},
      {"irealvisc", "-1", 1, "\n FATAL ERROR! read_infile: invalid setting for physical viscosity\n"},
      {"shearparam", "-1.", 1, "\n FATAL ERROR! read_infile: stupid value for shear parameter (< 0)\n"},
      {"iverbose", "100", 1, "\n FATAL ERROR! read_infile: invalid verboseness setting (two digits only)\n"},
  };
  const std::string base = write_default();
  for (const auto& c : cases) {
    expect_read(with_value(base, c.tag, c.value), c.status, c.message, std::string(c.tag) + " = " + c.value);
  }
  // a value that does not read: named with its file, line and text
  const std::string text = with_value(base, "nmax", "abc");
  const std::string head = text.substr(0, text.find("\nnmax = "));
  const long line = std::count(head.begin(), head.end(), '\n') + 2;
  expect_read(text, 1,
              "\n FATAL ERROR! read_infile: error extracting nmax from input file run.in at line " +
                  std::to_string(line) + ", value = abc\n",
              "nmax = abc");
}

// A wall time in neither fixed-column form stops the read, naming key, file and line; one
// in the first form with a one-digit seconds field reads as the columns give it.
TEST_F(Infile, WallTimesConvertFromTheirColumnsOrAreRefusedWithTheirLine) {
  const std::string base = write_default();
  for (const char* tag : {"twallmax", "dtwallmax"}) {
    for (const char* value : {"1:30", "012:00:501", "12:ab"}) {
      const std::string text = with_value(base, tag, value);
      const std::string head = text.substr(0, text.find(std::string("\n") + tag + " = "));
      const long line = std::count(head.begin(), head.end(), '\n') + 2;
      expect_read(text, 1,
                  std::string("\n FATAL ERROR! read_infile: error extracting ") + tag + " from input file run.in at line " +
                      std::to_string(line) + ": " + value + " is not a time (hhh:mm or hh:mm, optionally :ss)\n",
                  std::string(tag) + " = " + value);
    }
  }
  expect_read(with_value(base, "dtwallmax", "012:00:5"), -1, "", "dtwallmax = 012:00:5");
  EXPECT_EQ(corvane::timestep::dtwallmax, 43205.0f);
  options::set_default_options();
}

// NaN passes every check of the options (each comparison with it is false) and infinity
// most: a non-finite value of any real key stops the read, naming key, file and line.
TEST_F(Infile, NonFiniteValuesAreRefusedWithKeyFileAndLine) {
  struct Case {
    const char* tag;
    const char* value;
  };
  const Case cases[] = {
      {"tmax", "NaN"},          {"tolh", "nan"},      {"beta", "Inf"},       {"shearparam", "-Infinity"},
      {"bulkvisc", "1e400"},    {"avdecayconst", "nan"}, {"rkill", "-inf"},  {"C_cour", "NaN"},
      {"twallmax", "1e39"},     // finite in 8 bytes, infinite in the 4-byte variable
      {"mu", "nan"},            // a key of the equation-of-state block
  };
  const std::string base = write_default();
  for (const auto& c : cases) {
    const std::string text = with_value(base, c.tag, c.value);
    // the line number of the changed line, blank and comment lines counted
    const std::string head = text.substr(0, text.find(std::string("\n") + c.tag + " = "));
    const long line = std::count(head.begin(), head.end(), '\n') + 2;
    expect_read(text, 1,
                std::string("\n FATAL ERROR! read_infile: error extracting ") + c.tag + " from input file run.in at line " +
                    std::to_string(line) + ": " + c.value + " is not a finite number\n",
                std::string(c.tag) + " = " + c.value);
    EXPECT_FALSE(fs::exists(path("run.in.new"))) << c.tag;
  }
  // a key of the sink block, read only when there are sinks (the refused reads above may
  // have left their values in the modules: the file is written from the defaults)
  corvane::testing_eos::reset_eos_parameters();
  corvane::part::nptmass = 1;
  expect_read(write_default() + "h_soft_sinksink = nan\n", 1, "error extracting h_soft_sinksink from input file run.in",
              "h_soft_sinksink");
}

// A device (a file that never ends) is refused at its open, naming it, and nothing is written
// beside it; a line beyond the reader's limits is an unreadable line, and the completed file
// goes beside it.
TEST_F(Infile, DeviceWithoutLineEndsIsAnUnreadableLine) {
  fs::create_symlink("/dev/zero", path("run.in"));
  EXPECT_EQ(read(), 1);
  EXPECT_NE(out().find("input file run.in cannot be opened: not a regular file"), std::string::npos) << out();
  EXPECT_FALSE(fs::exists(path("run.in.new")));
  fs::remove(path("run.in"));
  put(path("run.in"), std::string(5000, ' ') + "x\n");
  out_.str("");
  EXPECT_EQ(read(), 1);
  EXPECT_NE(out().find("\n ERROR! read_infile: error reading run.in at line 1: line longer than 4096 characters\n"),
            std::string::npos)
      << out();
  EXPECT_TRUE(fs::is_regular_file(path("run.in.new")));
}

TEST_F(Infile, ReadOnlyKeysAndTheirChecks) {
  struct Case {
    const char* line;
    int status;
    const char* message;
  };
  const Case cases[] = {
      {"xtol = 0.", 1, "\n FATAL ERROR! read_infile: silly choice for xtol (< 0)\n"},
      {"ptol = 0.5", -1, " WARNING! read_infile: dangerously large tolerance on pmom iterations\n"},
      {"alphau = -1.", 1, "\n FATAL ERROR! read_infile: stupid choice of alphau\n"},
      {"alphau = 11.", -1, "\n ERROR! read_infile: very large alphau, check timestep\n\n"},
      {"xtol = 0.5", -1, " WARNING! read_infile: dangerously large tolerance on xyz iterations\n"},
      {"ptol = -1.", 1, "\n FATAL ERROR! read_infile: silly choice for ptol (< 0)\n"},
      {"alphamax = 0.5", -1, " WARNING! read_infile: alphamax < 1 is dangerous if there are shocks: don't publish crap\n"},
      {"irealvisc = 2\nshearparam = 2.", -1, "\n ERROR! read_infile: alpha > 1 for shakura-sunyaev viscosity\n\n"},
      {"alphamax = 0.", -1, " WARNING! read_infile: alphamax = 0 means no shock viscosity\n"},
      {"alphamax = 101.", 1, "\n FATAL ERROR! read_infile: stupid value for alphamax (generally 0.0-1.0)\n"},
      {"dumpfile = ", 1, "\n FATAL ERROR! read_infile: error extracting dumpfile from input file run.in at line "},
      {"nosuchkey = 3", -1, " WARNING! read_infile: unknown variable nosuchkey in input file, value = 3\n"},
  };
  const std::string base = write_default();
  for (const auto& c : cases) expect_read(base + c.line + "\n", c.status, c.message, c.line);
}

TEST_F(Infile, MissingFileIsWrittenWithDefaults) {
  EXPECT_EQ(read("new.in"), 1);
  EXPECT_EQ(out(), "\n ERROR! Corvane: input file " + path("new.in") + " not found\n\n" +
                       "  creating one with default options...\n\n input file " + path("new.in") +
                       " written successfully.\n");
  // the default file, with the names derived from the input file's own name
  const std::string golden = slurp(fs::path(CORVANE_TEST_DATA_DIR) / "infile" / "default.in");
  std::string expected = golden;
  expected.replace(expected.find("run01.log"), 9, "new01.log");
  expected.replace(expected.find("run_00000.tmp"), 13, "new_00000.tmp");
  EXPECT_EQ(without_date(slurp(path("new.in"))), expected);
  // a one-character prefix loses its ".in" like any other
  out_.str("");
  EXPECT_EQ(read("a.in"), 1);
  const std::string a = slurp("a.in");
  EXPECT_NE(a.find(" a01.log "), std::string::npos);
  EXPECT_NE(a.find(" a_00000.tmp "), std::string::npos);
}

// A file that is there but cannot be opened (here a socket; for a user also a file without
// read permission) is named with the reason and left in place, not replaced by defaults.
TEST_F(Infile, ExistingFileThatCannotBeOpenedIsNotReplaced) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", "run.in");
  ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)), 0);
  EXPECT_EQ(read(), 1);
  ::close(fd);
  EXPECT_NE(out().find("\n ERROR! Corvane: input file run.in cannot be opened: "), std::string::npos) << out();
  EXPECT_EQ(out().find("creating one"), std::string::npos) << out();
  EXPECT_TRUE(fs::is_socket(path("run.in")));
}

// The user's file without read permission keeps its contents (root reads any file).
TEST_F(Infile, UnreadableFileOfTheUserIsNotReplaced) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads a file without read permission";
  put(path("run.in"), "tmax = 5. ! my own value\n");
  fs::permissions(path("run.in"), fs::perms::none);
  EXPECT_EQ(read(), 1);
  fs::permissions(path("run.in"), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_NE(out().find("\n ERROR! Corvane: input file run.in cannot be opened: Permission denied\n"), std::string::npos)
      << out();
  EXPECT_EQ(slurp(path("run.in")), "tmax = 5. ! my own value\n");
}

// The set-up's reading: every key no module reads is named with its line, on standard error
// too, and the run stops before anything is written, even where an incomplete file would
// otherwise be completed beside it.
TEST_F(Infile, UnknownKeysStopTheSetupBeforeAnythingIsWritten) {
  std::ostringstream err;
  fort::attach(0, &err);
  rwi::stop_on_unknown_keys = true;
  const std::string text = "dumpfile = run_00000.tmp\nC_courr = 0.200\n# a note\nnosuchkey = 3\n";
  put(path("run.in"), text);
  EXPECT_EQ(read(), 1);
  rwi::stop_on_unknown_keys = false;
  fort::detach(0);
  const std::string first = " ERROR! read_infile: unknown variable C_courr in input file run.in at line 2, value = 0.200";
  const std::string second = " ERROR! read_infile: unknown variable nosuchkey in input file run.in at line 4, value = 3";
  const std::string stop =
      " FATAL ERROR! read_infile: 2 unknown variable(s) in input file run.in: correct or remove them (the file is left "
      "as it is)";
  EXPECT_EQ(err.str(), first + "\n" + second + "\n\n" + stop + "\n");
  for (const auto& line : {first, second, stop}) EXPECT_NE(out().find(line), std::string::npos) << line << out();
  EXPECT_EQ(slurp(path("run.in")), text);
  EXPECT_FALSE(fs::exists(path("run.in.new")));
}

TEST_F(Infile, IncompleteFileIsRewrittenBesideIt) {
  put(path("run.in"), "# only the dump\ndumpfile = run_00000.tmp\n");
  EXPECT_EQ(read(), 1);
  const std::string name = path("run.in");
  EXPECT_EQ(out(), "\n ERROR! read_infile: input file " + name + " is incomplete for current compilation\n\n" +
                       " missing equation of state options\n missing damping options\n"
                       " missing external force options\n" +
                       " REWRITING " + name + ".new with all current and available options...\n" +
                       "\n input file " + name + ".new written successfully.\n" +
                       "\n useful commands to cut and paste:\n" + "  diff " + name + ".new " + name + "\n" +
                       "  mv " + name + ".new " + name + "\n");
  // the user's file is untouched; the new one is complete and keeps the dump file name
  EXPECT_EQ(slurp(path("run.in")), "# only the dump\ndumpfile = run_00000.tmp\n");
  const std::string rewritten = slurp(path("run.in.new"));
  EXPECT_NE(rewritten.find("dumpfile =  run_00000.tmp   ! dump file to start from"), std::string::npos);
  fs::rename(path("run.in.new"), path("run.in"));
  out_.str("");
  EXPECT_EQ(read(), -1) << out();
}

TEST_F(Infile, FileWithoutDumpfileIsIncompleteWithoutMissingBlockLines) {
  std::string text = write_default();
  std::string kept;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.find("dumpfile =") == std::string::npos) kept += line + '\n';
  }
  put(path("run.in"), kept);
  EXPECT_EQ(read(), 1);
  EXPECT_EQ(out().find("missing"), std::string::npos);
  EXPECT_NE(out().find("is incomplete for current compilation"), std::string::npos);
}

TEST_F(Infile, CountsOfKeysRestartForEachFile) {
  const std::string full = write_default();
  EXPECT_EQ(read(), -1);
  // a second file without the equation-of-state keys is incomplete on its own
  std::string noeos;
  std::istringstream in(full);
  for (std::string line; std::getline(in, line);) {
    if (line.find("ieos =") == std::string::npos && line.find(" mu =") == std::string::npos) noeos += line + '\n';
  }
  put(path("noeos.in"), noeos);
  out_.str("");
  EXPECT_EQ(read("noeos.in"), 1);
  EXPECT_NE(out().find(" missing equation of state options\n"), std::string::npos) << out();
}

TEST_F(Infile, UnreadableLineGivesANewFileAndQuotedHints) {
  // complete up to line 12 (blank and comment lines counted), which has no "="
  const std::string broken =
      "# a short file\ndumpfile = run_00000.tmp\nieos = 1\nmu = 2.381\nidamp = 0\n"
      "iexternalforce = 0\n\n# run time\ntmax = 10.\n\nnout = -1\nthis line has no equals sign\n"
      "dtmax = 0.5\n";
  put(path("my run.in"), broken);
  out_.str("");
  EXPECT_EQ(read("my run.in"), 1);
  const std::string name = path("my run.in");
  EXPECT_NE(out().find("\n ERROR! read_infile: error reading " + name + " at line 12\n"), std::string::npos) << out();
  EXPECT_NE(out().find(" REWRITING " + name + ".new with all current and available options...\n"), std::string::npos);
  EXPECT_NE(out().find("  diff '" + name + ".new' '" + name + "'\n"), std::string::npos) << out();
  EXPECT_NE(out().find("  mv '" + name + ".new' '" + name + "'\n"), std::string::npos);
  EXPECT_TRUE(fs::exists(path("my run.in.new")));
  EXPECT_EQ(slurp(path("my run.in")), broken);
}

TEST_F(Infile, UnreadableLineInsideAWrittenFileIsNamedNotTakenForMissingBlocks) {
  // the blocks after the bad line are never read: the line is the fault to report
  std::string text = write_default();
  std::size_t pos = 0;
  for (int line = 1; line < 12; ++line) pos = text.find('\n', pos) + 1;
  text.replace(pos, text.find('\n', pos) - pos, "this line has no equals sign");
  put(path("run.in"), text);
  out_.str("");
  EXPECT_EQ(read(), 1);
  EXPECT_NE(out().find("\n ERROR! read_infile: error reading run.in at line 12\n"), std::string::npos) << out();
  EXPECT_EQ(out().find("is incomplete"), std::string::npos) << out();
  EXPECT_EQ(out().find("missing"), std::string::npos) << out();
  EXPECT_NE(out().find(" REWRITING run.in.new with all current and available options...\n"), std::string::npos);
  EXPECT_TRUE(fs::exists(path("run.in.new")));
  EXPECT_EQ(slurp(path("run.in")), text);
}

TEST(InfileShellQuote, OnlyWhenNeeded) {
  EXPECT_EQ(rwi::shell_quoted("run-1_a+b.in/x"), "run-1_a+b.in/x");
  EXPECT_EQ(rwi::shell_quoted("a b.in"), "'a b.in'");
  EXPECT_EQ(rwi::shell_quoted("it's;rm"), "'it'\\''s;rm'");
  EXPECT_EQ(rwi::shell_quoted(""), "''");
}

TEST_F(Infile, LoopValueWritesItsSeries) {
  put(path("run.in"), with_value(write_default(), "tmax", "1. to 3. step 1."));
  out_.str("");
  EXPECT_EQ(read(), 1);
  EXPECT_NE(out().find(" loops detected in input file:\n"), std::string::npos) << out();
  for (const char* name : {"run_tmax_1.0.in", "run_tmax_2.0.in", "run_tmax_3.0.in"}) {
    ASSERT_TRUE(fs::exists(name)) << name << "\n" << out();
    // each member is a complete file of its own
    EXPECT_EQ(read(name), -1) << name << "\n" << out();
  }
  EXPECT_EQ(timestep::tmax, 3.0);
}

// A series value that stands past column 120 of its line is read by the series as by the
// reader that found it.
TEST_F(Infile, SeriesValueBeyondColumn120IsExpanded) {
  put(path("run.in"), with_value(write_default(), "tmax", std::string(110, ' ') + "1. to 2. step 1."));
  EXPECT_EQ(read(), 1);
  EXPECT_TRUE(fs::exists("run_tmax_1.0.in")) << out();
  EXPECT_TRUE(fs::exists("run_tmax_2.0.in")) << out();
}

TEST_F(Infile, CoolingNeedsAnAdiabaticGasWithHeating) {
  const std::string base = write_default();
  options::icooling = 1;
  EXPECT_EQ(read(), 1);
  EXPECT_NE(out().find("\n FATAL ERROR! read_infile: cooling requires adiabatic eos (ieos=2)\n"), std::string::npos);
  options::set_default_options();
  options::icooling = 1;
  put(path("run.in"), with_value(base, "ieos", "2") + "ipdv_heating = 0\n");
  out_.str("");
  EXPECT_EQ(read(), 1);
  EXPECT_NE(out().find("\n FATAL ERROR! read_infile: cooling requires shock and work contributions\n"),
            std::string::npos)
      << out();
}

TEST_F(Infile, CommentsOfTheChecksAtVerbosityOne) {
  std::string text = with_value(write_default(), "iverbose", "1");
  text = with_value(text, "dtmax", "20.");
  text = with_value(text, "nmax", "10");
  text = with_value(text, "nout", "20");
  put(path("run.in"), with_value(text, "nfulldump", "50"));
  EXPECT_EQ(read(), -1);
  EXPECT_NE(out().find("\n COMMENT: read_infile: no output nout > nmax\n"), std::string::npos) << out();
  EXPECT_NE(out().find("\n COMMENT: read_infile: no output dtmax > tmax\n"), std::string::npos) << out();
  EXPECT_NE(out().find("\n COMMENT: read_infile: no full dumps for a long time...\n"), std::string::npos);
}

TEST_F(Infile, SinkKeysReadWithoutSinksAreWrittenBack) {
  put(path("run.in"), write_default() + "\n# options controlling sink particles\nh_soft_sinksink = 0.5\nf_acc = 0.6\n");
  EXPECT_EQ(read(), -1) << out();
  const std::string again = write_default("again.in");
  const auto sink = again.find("\n\n# options controlling sink particles\n");
  ASSERT_NE(sink, std::string::npos) << again;
  EXPECT_NE(again.find("f_acc =       0.600", sink), std::string::npos) << again;
  // a value that equals the one held is not added to the file
  put(path("plain.in"), write_default("plain.in") + "alphau = 1.\n");
  EXPECT_EQ(read("plain.in"), -1) << out();
  EXPECT_EQ(write_default("plain2.in").find("alphau"), std::string::npos);
}

// Every key of the reader, given a value other than its default, survives a read, a write and
// a read by a fresh program of the written file: no key is lost or read into another variable.
TEST_F(Infile, EveryOwnKeySurvivesAWriteAndAFreshRead) {
  using value = std::variant<double*, float*, int*, bool*>;
  struct Case {
    const char* tag;
    const char* text;
    value var;
  };
  namespace visc = corvane::viscosity;
  const Case cases[] = {
      {"tmax", "123.5", &timestep::tmax},
      {"dtmax", "0.25", &timestep::dtmax},
      {"nmax", "1000", &timestep::nmax},
      {"nout", "7", &timestep::nout},
      {"nmaxdumps", "12", &options::nmaxdumps},
      {"twallmax", "010:30", &options::twallmax},
      {"dtwallmax", "001:15", &timestep::dtwallmax},
      {"nfulldump", "3", &options::nfulldump},
      {"iverbose", "-1", &io::iverbose},
      {"rhofinal_cgs", "1.5e-10", &options::rhofinal_cgs},
      {"dtmax_dratio", "2.5", &timestep::dtmax_dratio},
      {"dtmax_max", "3.", &timestep::dtmax_max},
      {"dtmax_min", "0.05", &timestep::dtmax_min},
      {"calc_erot", "T", &options::calc_erot},
      {"C_cour", "0.25", &timestep::c_cour},
      {"C_force", "0.2", &timestep::c_force},
      {"tolv", "1.5e-3", &timestep::tolv},
      {"hfact", "1.3", &corvane::part::hfact},
      {"tolh", "2.0e-5", &options::tolh},
      {"xtol", "0.002", &timestep::xtol},
      {"ptol", "0.003", &timestep::ptol},
      {"alpha", "0.5", &options::alpha},
      {"alphamax", "2.", &options::alphamax},
      {"alphau", "0.5", &options::alphau},
      {"alphaB", "0.7", &options::alphab},
      {"psidecayfac", "0.8", &options::psidecayfac},
      {"overcleanfac", "1.5", &options::overcleanfac},
      {"hdivbbmax_max", "2.", &options::hdivbbmax_max},
      {"ishock_heating", "0", &options::ishock_heating},
      {"ipdv_heating", "0", &options::ipdv_heating},
      {"iresistive_heating", "0", &options::iresistive_heating},
      {"flux_limiter", "T", &options::limit_radiation_flux},
      {"gas-rad_exchange", "T", &options::exchange_radiation_energy},
      {"iopacity_type", "2", &corvane::eos::iopacity_type},
      {"beta", "1.5", &options::beta},
      {"avdecayconst", "0.2", &options::avdecayconst},
      {"irealvisc", "1", &visc::irealvisc},
      {"shearparam", "0.2", &visc::shearparam},
      {"bulkvisc", "0.1", &visc::bulkvisc},
      {"rkill", "50.", &options::rkill},
  };
  using held = std::variant<double, float, int, bool>;
  const auto values = [&] {
    std::vector<held> v;
    for (const auto& c : cases) v.push_back(std::visit([](auto* p) -> held { return *p; }, c.var));
    return v;
  };
  const auto fresh_program = [] {
    options::set_default_options();
    io::iverbose = 0;
    rwi::incl_runtime2 = false;
    rwi::sink_keys_read = false;
  };
  const std::vector<held> defaults = values();
  // all keys at once, and each key alone (a key must not rely on its neighbours to be written)
  std::vector<std::vector<const Case*>> sets(1);
  for (const auto& c : cases) {
    sets[0].push_back(&c);
    sets.push_back({&c});
  }
  const std::string base = write_default("base.in");
  for (const auto& set : sets) {
    fresh_program();
    std::string text = base;
    for (const Case* c : set) text += std::string(c->tag) + " = " + c->text + "\n";
    put(path("run.in"), text);
    const std::string label = set.size() == 1 ? set[0]->tag : "all keys";
    ASSERT_EQ(read(), -1) << label << "\n" << out();
    const std::vector<held> read_first = values();
    for (const Case* c : set) {
      const std::size_t k = static_cast<std::size_t>(c - cases);
      EXPECT_NE(read_first[k], defaults[k]) << c->tag << " keeps its default";
    }
    rwi::write_infile(path("again.in"), logfile_, evfile_, dumpfile_, io::iwritein, io::iprint);
    fresh_program();
    ASSERT_EQ(read("again.in"), -1) << label << "\n" << out();
    const std::vector<held> read_again = values();
    for (std::size_t k = 0; k < std::size(cases); ++k) {
      // a dtmax_max of 0 or below stands for dtmax, which the reader makes of it
      const auto meant = [&](held v) -> held {
        if (std::string_view(cases[k].tag) != "dtmax_max" || std::get<double>(v) > 0.0) return v;
        return (1.0 + 1.0e-4) * timestep::dtmax;
      };
      EXPECT_EQ(meant(read_again[k]), meant(read_first[k]))
          << cases[k].tag << " (" << label << ")\n" << slurp(path("again.in"));
    }
  }
  fresh_program();
}

// The file written for a job with a long prefix (a deep directory) reads back with its file
// names whole: they are written past column 120 of their lines.
TEST_F(Infile, LongJobNamesReadBack) {
  for (std::size_t n : {80, 85, 90, 110}) {
    const std::string stem = "d/" + std::string(n - 2, 'j');
    fs::create_directories("d");
    const std::string name = stem + ".in";
    rwi::write_infile(name, stem + "01.log", stem + "01.ev", stem + "_00000.tmp", io::iwritein, io::iprint);
    out_.str("");
    ASSERT_EQ(read(name), -1) << n << "\n" << out();
    EXPECT_EQ(logfile_, stem + "01.log");
    EXPECT_EQ(evfile_, stem + "01.ev");
    EXPECT_EQ(dumpfile_, stem + "_00000.tmp");
  }
}

// A job named with blanks and the words of a series ("disc to try") has file names that are
// no series: its file reads back.
TEST_F(Infile, JobNameWithSeriesWordsReadsBack) {
  for (const std::string stem : {"disc to try", "one step more"}) {
    rwi::write_infile(stem + ".in", stem + "01.log", stem + "01.ev", stem + "_00000.tmp", io::iwritein, io::iprint);
    out_.str("");
    ASSERT_EQ(read(stem + ".in"), -1) << stem << "\n" << out();
    EXPECT_EQ(logfile_, stem + "01.log");
    EXPECT_EQ(dumpfile_, stem + "_00000.tmp");
    // and a series in such a file is expanded alone
    put(path(stem + ".in"), with_value(slurp(stem + ".in"), "tmax", "1. to 2. step 1."));
    EXPECT_EQ(read(stem + ".in"), 1);
    EXPECT_TRUE(fs::exists(stem + "_tmax_2.0.in")) << out();
  }
}
