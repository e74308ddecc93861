// A value that a runtime-input reader refuses stops the run and is never stored: after the
// stop the option holds what it held before, for every reader that checks its values.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <unistd.h>
#include <variant>

#include "main/cooling.hpp"
#include "main/damping.hpp"
#include "main/dust.hpp"
#include "main/dust_formation.hpp"
#include "main/eos.hpp"
#include "main/eos_helmholtz.hpp"
#include "main/extern_bfield.hpp"
#include "main/extern_binary.hpp"
#include "main/extern_gwinspiral.hpp"
#include "main/extern_lensethirring.hpp"
#include "main/extern_spiral.hpp"
#include "main/externalforces.hpp"
#include "main/fort/fort.hpp"
#include "main/io.hpp"
#include "main/options.hpp"
#include "main/ptmass.hpp"
#include "main/ptmass_radiation.hpp"
#include "main/readwrite_infile.hpp"
#include "main/timestep.hpp"
#include "kept_values.hpp"
#include "option_block_testing.hpp"

namespace corvane {
namespace {

using option = std::variant<int*, double*>;
// The readers share one form: key, value text, then matched, complete and read status.
using reader = std::function<void(std::string_view, std::string_view, bool&, bool&, int&)>;

// One row of the table below. Holding the variable and the reader in type-erased form lets a
// single loop drive int and double options of many modules. The key and value point at string
// literals, so the row owns nothing.
struct refusal {
  const char* key;
  const char* value;  // a text that reads, holding a value the reader refuses
  option var;
  // Kept as a double for int options too. Small whole numbers survive the conversion both ways, so
  // 2 for "ieos" is set as 2 and compares equal to 2.0 afterwards.
  double held;  // an accepted value, set before the read
  reader read;
};

// Widens either kind of option to double, so that one exact comparison serves both.
double value_of(const option& v) {
  return std::visit([](auto* p) { return static_cast<double>(*p); }, v);
}
// The cast follows the pointer's own type: an int option drops any fraction, so the held value of
// an int row has to be whole.
void set(const option& v, double x) {
  std::visit([x](auto* p) { *p = static_cast<std::remove_pointer_t<decltype(p)>>(x); }, v);
}

// The block readers keep counts between calls, and a read that ends in an exception may leave them
// part way. Zeroing them after each case keeps one case from affecting the next, or a later test
// in the same process.
void reset_counts() {
  eos::reset_read_counts_eos();
  ptmass::reset_read_counts_ptmass();
  dust::reset_read_counts_dust();
  damping::reset_read_counts_damping();
  cooling::reset_read_counts_cooling();
  externalforces::reset_read_counts_externalforces();
  ptmass_radiation::reset_read_counts_ptmass_radiation();
  dust_formation::reset_read_counts_dust_formation();
}

const reader eos_reader = eos::read_options_eos;
const reader ptmass_reader = ptmass::read_options_ptmass;
const reader dust_reader = dust::read_options_dust;
const reader cooling_reader = cooling::read_options_cooling;
// This reader takes the current choice as a sixth argument, which the shared form has no place
// for. The lambda looks up the run's own variable at each call, not when the reader is built.
const reader damping_reader = [](std::string_view k, std::string_view v, bool& m, bool& g, int& e) {
  damping::read_options_damping(k, v, m, g, e, options::idamp);
};
const reader extern_reader = [](std::string_view k, std::string_view v, bool& m, bool& g, int& e) {
  externalforces::read_options_externalforces(k, v, m, g, e, options::iexternalforce);
};
const reader binary_reader = extern_binary::read_options_externbinary;
const reader bfield_reader = extern_bfield::read_options_externb;
const reader gwinspiral_reader = extern_gwinspiral::read_options_gwinspiral;
const reader ltforce_reader = extern_lensethirring::read_options_ltforce;
const reader spiral_reader = extern_spiral::read_options_spiral;
const reader radiation_reader = ptmass_radiation::read_options_ptmass_radiation;
const reader nucleation_reader = dust_formation::read_options_dust_formation;

TEST(OptionRefusal, ARefusedValueLeavesTheOptionAsItWas) {
  // Each held value differs from the number in the refused text, or a wrongly stored value would
  // go unnoticed: "Z" holds 0.03 while -0.02 is read. A new row must keep to this, and its held
  // value must be one the option accepts.
  const refusal cases[] = {
      {"Z", "-0.02", &eos::z_in, 0.03, eos_reader},
      {"ieos", "0", &eos::ieos, 2, eos_reader},
      {"drhocrit", "1.5", &eos::drhocrit0, 0.25, eos_reader},
      {"relaxflag", "2", &eos_helmholtz::relaxflag, 0, eos_reader},
      {"icreate_sinks", "-1", &ptmass::icreate_sinks, 1, ptmass_reader},
      {"h_acc", "0", &ptmass::h_acc, 0.02, ptmass_reader},
      {"f_acc", "1.5", &ptmass::f_acc, 0.7, ptmass_reader},
      {"idrag", "4", &dust::idrag, 2, dust_reader},
      {"beta_cool", "0.5", &cooling::beta_cool, 5.0, cooling_reader},
      {"idamp", "3", &options::idamp, 1, damping_reader},
      {"tdyn_s", "-1", &damping::tdyn_s, 100.0, damping_reader},
      {"iexternalforce", "-1", &options::iexternalforce, 1, extern_reader},
      {"mass1", "-1", &externalforces::mass1, 2.0, extern_reader},
      {"accradius1", "-0.5", &extern_binary::accradius1, 0.4, extern_reader},
      {"accradius1_hard", "0.6", &externalforces::accradius1_hard, 0.1, extern_reader},
      {"eps_soft", "-1", &externalforces::eps_soft, 0.05, extern_reader},
      {"binarymassr", "1", &extern_binary::binarymassr, 0.3, binary_reader},
      {"eps_soft2", "-1", &extern_binary::eps_soft2, 0.01, binary_reader},
      {"itype_externB", "3", &extern_bfield::itype_externb, 1, bfield_reader},
      {"Rtorus", "0", &extern_bfield::rtorus, 2.0, bfield_reader},
      {"a_on_R", "1.5", &extern_bfield::a_on_rtorus, 0.3, bfield_reader},
      {"nutorus", "0", &extern_bfield::nutorus, 3, bfield_reader},
      {"stop_ratio", "1.5", &extern_gwinspiral::stopratio, 0.01, gwinspiral_reader},
      {"blackhole_spin", "2", &extern_lensethirring::blackhole_spin, 0.5, ltforce_reader},
      {"idisk", "-1", &extern_spiral::idisk, 2, spiral_reader},
      {"NN", "-2", &extern_spiral::nn, 4.0, spiral_reader},
      {"iget_tdust", "3", &ptmass_radiation::iget_tdust, 1, radiation_reader},
      {"isink_radiation", "-1", &ptmass_radiation::isink_radiation, 2, radiation_reader},
      {"wind_CO_ratio", "0", &dust_formation::wind_co_ratio, 2.5, nucleation_reader},
      {"bowen_delta", "-1", &dust_formation::bowen_delta, 60.0, nucleation_reader},
  };
  // The refusals print their messages before stopping. Both units are captured until the test
  // ends, which keeps those messages out of the test output.
  testing_opts::unit_capture log(io::iprint);
  testing_opts::unit_capture err(io::istderr);
  // accradius1_hard is refused beyond accradius1, whatever an earlier test left there
  const double accradius1_0 = extern_binary::accradius1;
  // With 0.4 here, the 0.6 of the accradius1_hard row lies beyond the limit and its held 0.1 lies
  // within it.
  extern_binary::accradius1 = 0.4;
  for (const refusal& c : cases) {
    // The options are globals shared with the other tests, so each one is put back before the next
    // row runs.
    const double before = value_of(c.var);
    set(c.var, c.held);
    bool imatch = false, igotall = false;
    int ierr = 0;
    // The stop arrives as an exception, so the process lives on and the variable can be inspected.
    // A failed expectation does not leave the loop, so the restoring lines below still run.
    EXPECT_THROW(c.read(c.key, c.value, imatch, igotall, ierr), io::program_exit) << c.key << " = " << c.value;
    EXPECT_EQ(value_of(c.var), c.held) << c.key << " = " << c.value << " was stored";
    set(c.var, before);
    reset_counts();
  }
  // Put back by hand, which is enough because nothing above returns early from the test.
  extern_binary::accradius1 = accradius1_0;
}

// The run's own options (time stepping, viscosity, output) are read by the input-file reader
// itself; a value that is not a finite number is refused, and not stored first.
TEST(OptionRefusal, ANonFiniteValueOfTheFileReaderIsNotStored) {
  struct own {
    const char* key;
    const char* value;
    double* var;
  };
  // Had a NaN been stored, the comparison below would fail, since NaN is unequal to every number.
  const own cases[] = {
      {"dtmax", "NaN", &timestep::dtmax},
      {"C_cour", "Infinity", &timestep::c_cour},
      {"dtmax_max", "NaN", &timestep::dtmax_max},
  };
  // The process id in the name keeps test programs running at the same time out of each other's
  // directory.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("corvane_option_refusal_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string infile = (dir / "refused.in").string();
  // what the reader notes while it reads, put back when the test ends
  const testing_util::kept_values kept(readwrite_infile::incl_runtime2, options::use_voronoi_limits_file);
  testing_opts::unit_capture log(io::iprint);
  testing_opts::unit_capture err(io::istderr);
  for (const own& c : cases) {
    {
      // Opening truncates the previous case's file, and the end of the inner block closes this
      // one, so the text is on disk before the reader opens it.
      std::ofstream f(infile);
      f << "# runtime options\n" << c.key << " = " << c.value << "\n";
    }
    const double before = *c.var;
    // Watched in every case, so that a refused C_cour or dtmax_max is also shown to leave dtmax
    // alone.
    const double dtmax_before = timestep::dtmax;
    std::string logfile, evfile, dumpfile;
    EXPECT_THROW(readwrite_infile::read_infile(infile, logfile, evfile, dumpfile), io::program_exit) << c.key;
    // The exception can leave the input unit open. It is closed here so that the next case can
    // open the rewritten file on it.
    if (fort::is_open(io::ireadin)) fort::close(io::ireadin);
    EXPECT_EQ(*c.var, before) << c.key << " = " << c.value << " was stored";
    EXPECT_EQ(timestep::dtmax, dtmax_before) << c.key;
    reset_counts();
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace corvane
