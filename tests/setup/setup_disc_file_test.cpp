// The set-up file: golden files for a table of configurations, the read-then-rewrite round
// trip, damaged files and the interactive questions.
#include "setup/setup_disc_file.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <cmath>
#include <unistd.h>
#include <string>
#include <vector>

#include "main/extern_binary.hpp"
#include "main/fort/fort.hpp"
#include "main/io.hpp"
#include "main/options.hpp"
#include "setup/setup_disc.hpp"

#include "setup_test_text.hpp"

namespace fs = std::filesystem;
using namespace corvane;

namespace {

using setup_test::slurp;
using setup_test::spit;

// Runs each test in a fresh temporary directory with the set-up defaults and the log captured.
class SetupFileTest : public ::testing::Test {
 protected:
  // The tests use bare file names such as "x.setup", which resolve inside this directory, while
  // the goldens are reached through CORVANE_TEST_DATA_DIR.
  setup_test::work_dir wd{"setupfile"};
  std::ostringstream log;
  void SetUp() override {
    io::set_io_unit_numbers();
    extern_binary::set_defaults_externbinary();  // the planets' mass ramp, written with them
    // The model lives in namespace globals, not in the fixture, so what one test sets would still
    // be there in the next without these resets.
    options::iexternalforce = 1;
    setup::set_setup_defaults();
    // Unit 6 keeps a pointer to log until TearDown detaches it. The tests read both error lines
    // and question texts from this stream.
    fort::attach(6, &log);
  }
  void TearDown() override {
    fort::detach(6);
  }
};

// One row of the table below. The set function writes only the values that differ from the
// defaults, so set_setup_defaults has to run just before it.
struct config {
  // Also the stem of the golden file: "flyby" is compared with flyby.setup, so a renamed row needs
  // its golden renamed too.
  const char* name;
  std::function<void()> set;
};

// Two tests run over this table. The first row changes nothing, and its golden also serves the
// interactive test as the expected result of accepting each default.
const config configs[] = {
    {"single_star", [] {}},
    {"point_mass_potential",
     [] {
       // With icentral at 0 the central object is an external potential, and ipotential picks
       // which one. With icentral at 1 it is made of sinks.
       setup::icentral = 0;
       setup::ipotential = 1;
     }},
    {"binary_potential_surface",
     [] {
       setup::icentral = 0;
       setup::ipotential = 2;
       // This flag lives outside the set-up namespace. For ipotential 2 it decides between
       // external force 16 (set) and 3 (clear) when the file is read.
       extern_binary::surface_force = true;
       setup::natmfrac = 0.1;
     }},
    {"bound_binary_three_discs",
     [] {
       setup::nsinks = 2;
       setup::iuse_disc(1) = setup::iuse_disc(2) = setup::iuse_disc(3) = 1;
       // The four slots belong to the circumbinary, circumprimary, circumsecondary and
       // circum-triple discs in that order. Slot 4 is filled here although this configuration does
       // not turn that disc on.
       setup::r_in = {{25.0, 1.0, 0.5, 1.0}};
       setup::r_ref = setup::r_in;
       setup::r_out = {{125.0, 5.0, 2.5, 150.0}};
       setup::itapergas(3) = 1;  // the 21-character key of the tapered circumsecondary disc
       setup::isetgas(2) = 1;
       setup::isetgas(3) = 4;
     }},
    {"flyby",
     [] {
       setup::nsinks = 2;
       setup::ibinary = 1;
       // The flyby has its disc about the primary, slot 2, so the disc in slot 1 is turned off.
       setup::iuse_disc(1) = 0;
       setup::iuse_disc(2) = 1;
     }},
    {"triple",
     [] {
       setup::nsinks = 3;
       setup::iuse_disc(1) = 0;
       // A triple uses slot 4, the disc about all three stars.
       setup::iuse_disc(4) = 1;
       setup::q2 = 1.0;
       setup::subst = 12;
       setup::binary2_a = 1.0;
       setup::binary2_w = 270.0;
       setup::binary2_f = 180.0;
       setup::accr2a = setup::accr2b = 0.1;
     }},
    {"planets",
     [] {
       setup::setplanets = 1;
       setup::nplanets = 2;
     }},
    {"warped_tapered",
     [] {
       setup::iwarp(1) = 1;
       setup::r_warp(1) = 50.0;
       setup::h_warp(1) = 20.0;
       setup::incl(1) = 30.0;
       setup::itapergas(1) = 1;
       setup::isetgas(1) = 2;
     }},
};

}  // namespace

// The goldens under tests/data/setupfile were checked against the option-line layout and the
// writers' number rules (tests/data/check_goldens.py), and their descriptions and section
// titles against the texts the set-up file composes them from (tests/data/README.md).
TEST_F(SetupFileTest, GoldenFilesAndRewriteGivesSameBytes) {
  const fs::path golden = fs::path(CORVANE_TEST_DATA_DIR) / "setupfile";
  // Only the presence of the variable counts, so even an empty value turns updating on. The
  // comparison with the golden then reads back what was just written and cannot fail, which leaves
  // the round trip as the real check.
  const bool update = std::getenv("CORVANE_UPDATE_GOLDEN") != nullptr;
  for (const auto& c : configs) {
    SCOPED_TRACE(c.name);
    options::iexternalforce = 1;
    // The defaults come first because c.set gives only differences. In the other order they would
    // wipe out the configuration, and without them the previous row's choices would leak into this
    // file.
    setup::set_setup_defaults();
    c.set();
    const std::string f = std::string(c.name) + ".setup";
    setup::write_setupfile(f);
    const std::string written = slurp(f);
    if (update) spit(golden / f, written);
    EXPECT_EQ(written, slurp(golden / f));

    // read back from the defaults and write again: the same bytes
    setup::set_setup_defaults();
    // Starting from -1 shows that the reader itself sets the count to 0: a call that left it alone
    // would fail the next check.
    int ierr = -1;
    setup::read_setupfile(f, ierr);
    EXPECT_EQ(ierr, 0);
    setup::write_setupfile("again.setup");
    // The defaults were restored before the read, so a value the reader skipped would come out
    // here as its default and change the bytes.
    EXPECT_EQ(slurp("again.setup"), written);
  }
}

// Checks that the reader derives options::iexternalforce from the file's choices. Each row is
// written, the globals are reset and the file is read back.
TEST_F(SetupFileTest, ReaderSetsTheExternalForceChoice) {
  // The first row has ipotential 1 but expects 0, since sinks need no external force. The last two
  // differ only in einst_prec, which turns 9 into 11.
  const struct {
    int icentral, ipotential;
    bool surface, einst;
    int iext;
  } rows[] = {{1, 1, false, false, 0}, {0, 1, false, false, 1}, {0, 2, false, false, 3},
              {0, 2, true, false, 16}, {0, 3, false, false, 9},  {0, 3, false, true, 11}};
  for (const auto& r : rows) {
    setup::set_setup_defaults();
    setup::icentral = r.icentral;
    setup::ipotential = r.ipotential;
    extern_binary::surface_force = r.surface;
    setup::einst_prec = r.einst;
    setup::write_setupfile("x.setup");
    setup::set_setup_defaults();
    // No row expects -7, so a reader that left the old value in place would fail, also in the row
    // that expects 0.
    options::iexternalforce = -7;
    int ierr = 0;
    setup::read_setupfile("x.setup", ierr);
    EXPECT_EQ(ierr, 0);
    EXPECT_EQ(options::iexternalforce, r.iext) << r.icentral << " " << r.ipotential;
  }
}

// Damaged files: each edit of the default file gives its error lines and count.
TEST_F(SetupFileTest, DamagedFilesAreCountedAndReported) {
  setup::write_setupfile("base.setup");
  const std::string base = slurp("base.setup");
  // Returns the default file with the line of one key replaced, or dropped when line is empty. The
  // replacement may hold several lines, as the planet rows use it.
  auto replace_line = [&](const std::string& key, const std::string& line) {
    std::istringstream in(base);
    std::string out, l;
    while (std::getline(in, l)) {
      std::string t = fort::strip(l);
      // The blank or equals sign after the key keeps a short key from matching a longer one: "np"
      // must not hit "nplanets". Comment lines start with "#" and pass through.
      if (t.rfind(key + " ", 0) == 0 || t.rfind(key + "=", 0) == 0) {
        if (!line.empty()) out += line + "\n";
      } else {
        out += l + "\n";
      }
    }
    return out;
  };
  auto insert_before = [&](const std::string& mark, const std::string& text) {
    std::string t = base;
    t.insert(t.find(mark), text);
    return t;
  };
  // the line number of a key in the default file, as the messages give it
  auto line_of = [&](const std::string& key) {
    // Counts in the undamaged file, so the number fits an edited one only if the edit leaves the
    // count of lines above the key unchanged.
    std::istringstream in(base);
    std::string l;
    for (int n = 1; std::getline(in, l); ++n)
      if (fort::strip(l).rfind(key + " ", 0) == 0) return " in d.setup line " + std::to_string(n);
    // A mistyped key in the table yields this text, which the search in the log should not find,
    // so the row fails visibly.
    return std::string(" (no such key)");
  };
  // Each text is built from the default file on its own, so damage does not add up from row to
  // row.
  const struct {
    const char* what;
    std::string text;
    // The exact number of errors. A misspelt R_out gives 2: the unknown key and the missing one.
    // For nplanets = 12 it is 37: one for the range, then four missing keys (mass, radius,
    // inclination, accretion radius) for each of nine planets, 1 + 9 * 4.
    int nerr;
    // A piece that must occur somewhere in the log, often only the start of a message. When empty,
    // the log is not examined and the count alone decides.
    std::string logline;
  } rows[] = {
      {"posangl too big", replace_line("posangl", "posangl = 400."), 1,
       " ERROR: posangl = 400. too big [0.000:360.0]" + line_of("posangl")},
      {"posangl at its bound", replace_line("posangl", "posangl = 360."), 0, ""},
      {"missing key", replace_line("R_out", ""), 1, " ERROR: R_out not found in d.setup"},
      {"unreadable integer", replace_line("np", "np = lots"), 1,
       " ERROR: np = lots: cannot be read as an integer" + line_of("np")},
      {"real for an integer", replace_line("np", "np = 1e4"), 1, " ERROR: np = 1e4: cannot be read as an integer"},
      {"unreadable logical", replace_line("ismoothgas", "ismoothgas = maybe"), 1,
       " ERROR: ismoothgas = maybe: cannot be read as a logical (T or F)"},
      {"text after a value", replace_line("R_out", "R_out = 80. 90.  ! outer radius"), 1,
       " ERROR: R_out = 80. 90.: text after the value" + line_of("R_out")},
      {"comment after a value is fine", replace_line("R_out", "R_out = 80. ! outer radius"), 0, ""},
      {"misspelt key", replace_line("R_out", "R_ot = 80."), 2, " ERROR: unknown key R_ot in d.setup line"},
      {"key of no set-up", insert_before("# units", "disc_mass = 0.01\n"), 1,
       " ERROR: unknown key disc_mass in d.setup line 6: no set-up uses it"},
      {"key of another configuration is dropped silently", insert_before("# units", "binary_a = 10.\n"), 0, ""},
      {"line without equals", insert_before("# units", "a note without an equals sign\n"), 1,
       "no \"=\" in option line 6 of d.setup"},
      {"zero aspect ratio", replace_line("H_R", "H_R = 0."), 1, " ERROR: H_R = 0.0000 must be positive" + line_of("H_R")},
      {"zero inner radius", replace_line("R_in", "R_in = 0."), 1, " ERROR: R_in = 0"},
      {"outer radius at inner", replace_line("R_out", "R_out = 1."), 1,
       " ERROR: R_in = 1.0000 must be smaller than R_out = 1.0000 (R_in" + line_of("R_in") + ", R_out" + line_of("R_out") + ")"},
      {"inner radius beyond the others", replace_line("R_in", "R_in = 200."), 2,
       " ERROR: R_in = 200.00 must be smaller than R_out = 150.00 (R_in" + line_of("R_in") + ", R_out" + line_of("R_out") + ")"},
      {"no norbits is fine", replace_line("norbits", ""), 0, ""},
      {"planet at zero radius", replace_line("setplanets", "setplanets = 1\nnplanets = 1\nmplanet1 = 1.\n"
                                                           "rplanet1 = 0.\ninclplanet1 = 0.\naccrplanet1 = 0.25"),
       1, " ERROR: rplanet1 = 0.0000 must be positive in d.setup line"},
      {"planet without mass", replace_line("setplanets", "setplanets = 1\nnplanets = 1\nmplanet1 = 0.\n"
                                                          "rplanet1 = 10.\ninclplanet1 = 0.\naccrplanet1 = 0.25"),
       1, " ERROR: mplanet1 = 0.0000 must be positive in d.setup line"},
      // NaN and infinity pass every bound check: they do not convert, optional keys included
      {"NaN accretion radius", replace_line("accr1", "accr1 = NaN"), 1, " ERROR: accr1 = NaN: cannot be read as a real number" + line_of("accr1")},
      {"infinite disc mass", replace_line("disc_m", "disc_m = Inf"), 1, " ERROR: disc_m = Inf: cannot be read as a real number"},
      {"mass beyond the 8-byte range", replace_line("m1", "m1 = 1e400"), 1, " ERROR: m1 = 1e400: cannot be read as a real number"},
      {"infinite output interval", replace_line("deltat", "deltat = Infinity"), 1, " ERROR: deltat = Infinity: cannot be read as a real number" + line_of("deltat")},
      {"unreadable orbit count", replace_line("norbits", "norbits = many"), 1, " ERROR: norbits = many: cannot be read as an integer"},
      {"nplanets above nine", replace_line("setplanets", "setplanets = 1\nnplanets = 12"), 37,
       " ERROR: nplanets = 12 too big [0:9]"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    // The name d.setup is part of the expected messages and of line_of, so it has to change in all
    // of them together.
    spit("d.setup", r.text);
    setup::set_setup_defaults();
    // Without clearing, a message from an earlier row could satisfy this row's search.
    log.str("");
    int ierr = 0;
    setup::read_setupfile("d.setup", ierr);
    EXPECT_EQ(ierr, r.nerr) << log.str();
    if (!r.logline.empty()) {
      EXPECT_NE(log.str().find(r.logline), std::string::npos) << log.str();
    }
    EXPECT_EQ(slurp("d.setup"), r.text);  // reading never touches the file
  }
  // This looks at what the last row left in the globals, so the nplanets = 12 row has to stay at
  // the end of the table.
  EXPECT_EQ(setup::nplanets, 12);  // kept as read, but no slot past the ninth was touched
}

// Every key the writer puts out for any configuration is one the reader knows: a complete
// file of each configuration reads without an error.
TEST_F(SetupFileTest, EveryWrittenKeyIsKnownToTheReader) {
  // Configurations without goldens that bring out keys the table leaves unused, such as those of
  // the precession, the annulus radii and a full set of planets.
  const std::function<void()> extra[] = {
      [] {
        setup::icentral = 0;
        setup::ipotential = 3;
        setup::einst_prec = true;
      },
      [] {
        setup::nsinks = 2;
        setup::iuse_disc = {{1, 1, 1, 0}};
        for (int i = 1; i <= 3; ++i) {
          // Disc 1 gets 2, disc 2 gets 3 and disc 3 gets 1. The table above uses 1, 2 and 4, so
          // between them the values 1 to 4 are each written at least once.
          setup::isetgas(i) = i == 1 ? 2 : i == 2 ? 3 : 1;
          setup::itapergas(i) = 1;
          // Only disc 2 differs here, so both values of this switch go through the writer while
          // all three discs are tapered.
          setup::itapersetgas(i) = i == 2 ? 1 : 0;
          setup::iwarp(i) = 1;
        }
        setup::r_in = {{25.0, 1.0, 0.5, 1.0}};
        setup::r_ref = setup::r_in;
        setup::r_inann = setup::r_in;
        setup::r_outann = {{125.0, 5.0, 2.5, 150.0}};
        setup::r_out = {{125.0, 5.0, 2.5, 150.0}};
      },
      [] {
        setup::setplanets = 1;
        setup::nplanets = setup::maxplanets;
        // Gives each planet its own radius, 10 for the first and 20 for the second.
        for (int n = 1; n <= setup::maxplanets; ++n) setup::rplanet(n) = 10.0 * n;
      },
  };
  std::vector<std::function<void()>> all;
  for (const auto& c : configs) all.push_back(c.set);
  for (const auto& e : extra) all.push_back(e);
  // The trace shows this index: 0 to 7 are the rows of the table in order, 8 to 10 the extra
  // configurations.
  int k = 0;
  for (const auto& set : all) {
    SCOPED_TRACE(k++);
    setup::set_setup_defaults();
    set();
    setup::write_setupfile("all.setup");
    setup::set_setup_defaults();
    log.str("");
    int ierr = 0;
    setup::read_setupfile("all.setup", ierr);
    // The unknown-key message alone decides this test. The error count is compared for the table's
    // configurations in the golden test.
    EXPECT_EQ(log.str().find("unknown key"), std::string::npos) << log.str();
  }
}

// Edits one digit of a point-mass file so that it asks for sinks, then follows it through a failed
// read, a rewrite, a clean read and a second rewrite.
TEST_F(SetupFileTest, ChangingIcentralByHandAsksForNsinks) {
  setup::icentral = 0;
  setup::write_setupfile("pm.setup");
  std::string text = slurp("pm.setup");
  const auto p = text.find("icentral =");
  // "icentral =" has 10 characters, so the search starts just past the equals sign, skips the
  // padding and lands on the value 0. One character replaces one, so the layout stays as it was.
  text.replace(text.find_first_not_of(' ', p + 10), 1, "1");
  spit("pm.setup", text);
  setup::set_setup_defaults();
  int ierr = 0;
  setup::read_setupfile("pm.setup", ierr);
  EXPECT_EQ(ierr, 1);
  EXPECT_NE(log.str().find(" ERROR: nsinks not found"), std::string::npos);
  // Written straight after the failed read, without a reset: this rewrite supplies the missing
  // nsinks and still carries over the unused keys of pm.setup.
  setup::write_setupfile("pm2.setup");
  const std::string again = slurp("pm2.setup");
  EXPECT_NE(again.find("# options for central star"), std::string::npos);
  // the potential's key is no key of the sinks: it is kept only after the file's own keys,
  // as it stood, and the rewrite after a read without errors drops it
  const auto kept = again.find("\n# kept from pm.setup: keys the choices above do not use\n");
  ASSERT_NE(kept, std::string::npos) << again;
  // The first occurrence is compared, so the key may not also appear among the file's own options
  // above the heading.
  EXPECT_GT(again.find("ipotential"), kept);
  setup::set_setup_defaults();
  setup::read_setupfile("pm2.setup", ierr);
  EXPECT_EQ(ierr, 0);
  setup::write_setupfile("pm3.setup");
  EXPECT_EQ(slurp("pm3.setup").find("ipotential"), std::string::npos);
}

// Scripted sessions through standard input.
TEST_F(SetupFileTest, InteractiveDefaultsAndBinary) {
  {
    // Forty empty lines are forty empty answers, enough for the questions of this session, and
    // each takes the default offered.
    std::istringstream answers(std::string(40, '\n'));
    fort::attach(5, &answers);
    setup::setup_interactive();
    // Unit 5 holds a pointer to the local stream, so it is detached before the block ends and the
    // stream is destroyed.
    fort::detach(5);
    EXPECT_EQ(setup::icentral, 1);
    EXPECT_EQ(setup::nsinks, 1);
    EXPECT_DOUBLE_EQ(setup::r_in(1), 1.0);
    EXPECT_DOUBLE_EQ(setup::r_out(1), 150.0);
    EXPECT_DOUBLE_EQ(setup::r_c(1), 150.0);
    EXPECT_DOUBLE_EQ(setup::disc_m(1), 0.05);
    EXPECT_EQ(setup::setplanets, 0);
    EXPECT_NE(log.str().find("Enter time between dumps as fraction of outer disc orbital time"), std::string::npos);
    setup::write_setupfile("i.setup");
    // Accepting each default must describe the same model as set_setup_defaults, down to the bytes
    // of the file.
    EXPECT_EQ(slurp("i.setup"), slurp(fs::path(CORVANE_TEST_DATA_DIR) / "setupfile" / "single_star.setup"));
  }
  {
    // The first session left its answers in the globals, and they would otherwise be the starting
    // point of this one.
    setup::set_setup_defaults();
    log.str("");
    // sinks, 2 sinks, bound, all three discs, not globally isothermal, q = 0.25, H/R 0.05
    std::istringstream answers("1\n2\n0\ny\ny\ny\nn\n0.25\n0.05\n" + std::string(40, '\n'));
    fort::attach(5, &answers);
    setup::setup_interactive();
    fort::detach(5);
    EXPECT_EQ(setup::ndiscs, 3);
    EXPECT_DOUBLE_EQ(setup::r_in(1), 25.0);
    EXPECT_DOUBLE_EQ(setup::r_in(2), 1.0);
    EXPECT_DOUBLE_EQ(setup::r_in(3), 0.5);
    EXPECT_DOUBLE_EQ(setup::r_out(1), 125.0);
    EXPECT_DOUBLE_EQ(setup::disc_m(2), 0.005);
    EXPECT_DOUBLE_EQ(setup::disc_m(3), 0.0005);
    EXPECT_EQ(setup::ismoothgas(1), 0);
    // H/R varies with radius as r^(1/2 - q), so the answer q = 0.25 gives an exponent of 0.5 -
    // 0.25 = 0.25.
    const double e = 0.25;
    EXPECT_DOUBLE_EQ(setup::h_r(1), 0.05);
    // The circumbinary H/R is scaled by radius and by total mass 1.2 over primary mass 1.0, then
    // rounded to four decimals: 1/25 * 1.2 = 0.048, its fourth root is 0.4681, times 0.05 gives
    // 0.02340, stored as 0.0234.
    EXPECT_DOUBLE_EQ(setup::h_r(2), std::lround(1e4 * 0.05 * std::pow(1.0 / 25.0 * 1.2 / 1.0, e)) / 1e4);
    // The secondary has mass 0.2, so the factor is 0.5/25 * 1.2/0.2 = 0.12. Its fourth root 0.5886
    // times 0.05 gives 0.02943, stored as 0.0294.
    EXPECT_DOUBLE_EQ(setup::h_r(3), std::lround(1e4 * 0.05 * std::pow(0.5 / 25.0 * 1.2 / 0.2, e)) / 1e4);
    for (const char* kind : {" >>>  circumbinary disc  <<<", " >>>  circumprimary disc  <<<",
                             " >>>  circumsecondary disc  <<<"})
      EXPECT_NE(log.str().find(kind), std::string::npos) << kind;
  }
}

TEST_F(SetupFileTest, InteractiveEndOfInputStops) {
  // One answer only: the next question meets the end of the input and must not go on with defaults
  // or ask for ever.
  std::istringstream answers("1\n");
  fort::attach(5, &answers);
  // The stop arrives as an exception, so the test can catch it and still detach the unit below.
  EXPECT_THROW(setup::setup_interactive(), io::program_exit);
  fort::detach(5);
}

// The question paths for the potentials, the planet surface, the flyby, the triple, the warp
// and the globally isothermal pair of discs: answers, then the model they choose. An empty
// answer takes the default; the trailing empty lines answer the later questions.
struct question_path {
  const char* name;
  // One answer per line, in the order the questions come. Only the leading ones that matter are
  // given, so a new question early in the dialogue shifts the meaning of the rest.
  const char* answers;
  // Receives the log of the session for the question texts. The chosen model itself is read from
  // the globals.
  std::function<void(const std::string& text)> check;
};

TEST_F(SetupFileTest, InteractivePathsChooseTheirModels) {
  const question_path paths[] = {
      {"point_mass", "0\n1\n",
       [](const std::string&) {
         EXPECT_EQ(setup::icentral, 0);
         EXPECT_EQ(setup::ipotential, 1);
         EXPECT_EQ(options::iexternalforce, 1);
         EXPECT_DOUBLE_EQ(setup::accr1, 1.0);
         // The disc starts at the accretion radius of the body it surrounds: 1 here, 30 for the
         // black hole, and accr2 = 0.1 for the planet.
         EXPECT_DOUBLE_EQ(setup::r_in(1), 1.0);
       }},
      {"binary_potential", "0\n2\nn\n",
       [](const std::string&) {
         // The third answer, n or y, decides the planet surface and with it force 3 or 16, the
         // same numbers the reader derives from a file.
         EXPECT_EQ(options::iexternalforce, 3);
         EXPECT_FALSE(extern_binary::surface_force);
         EXPECT_DOUBLE_EQ(setup::m2, 1.0);
         EXPECT_DOUBLE_EQ(setup::accr2, 1.0);
       }},
      {"planet_surface", "0\n2\ny\n5.2au\n8.0\n",
       [](const std::string&) {
         EXPECT_EQ(options::iexternalforce, 16);
         EXPECT_TRUE(extern_binary::surface_force);
         EXPECT_DOUBLE_EQ(setup::m1, 0.001);
         EXPECT_DOUBLE_EQ(setup::accr2, 0.1);
         // Blanks at the end of the stored unit are trimmed before comparing. The answer carries
         // its number along with the unit, "5.2au".
         EXPECT_EQ(fort::trim(setup::dist_unit), "5.2au");
         EXPECT_DOUBLE_EQ(setup::rho_core_cgs, 8.0);
         // the discs about the planet
         EXPECT_DOUBLE_EQ(setup::r_in(1), 0.1);
         EXPECT_DOUBLE_EQ(setup::r_out(1), 3.0);
         EXPECT_DOUBLE_EQ(setup::r_ref(1), 1.0);
       }},
      {"black_hole", "0\n3\nn\n",
       [](const std::string&) {
         EXPECT_EQ(options::iexternalforce, 9);
         EXPECT_DOUBLE_EQ(setup::accr1, 30.0);
         EXPECT_DOUBLE_EQ(setup::r_in(1), 30.0);
       }},
      {"black_hole_precession", "0\n3\ny\n", [](const std::string&) { EXPECT_EQ(options::iexternalforce, 11); }},
      {"flyby", "1\n2\n1\n",
       [](const std::string&) {
         EXPECT_EQ(setup::ibinary, 1);
         EXPECT_DOUBLE_EQ(setup::m2, 1.0);
         EXPECT_DOUBLE_EQ(setup::accr2, 1.0);
         EXPECT_EQ(setup::iuse_disc(1), 0);
         EXPECT_EQ(setup::iuse_disc(2), 1);
         EXPECT_EQ(setup::ndiscs, 1);
       }},
      {"triple", "1\n3\n",
       [](const std::string& text) {
         EXPECT_NE(text.find("+++   HIERARCHICAL TRIPLE    +++"), std::string::npos);
         EXPECT_NE(text.find("Setting circum-triple disc."), std::string::npos);
         EXPECT_EQ(setup::iuse_disc(4), 1);
         EXPECT_EQ(setup::ndiscs, 1);
         EXPECT_EQ(setup::subst, 12);
         // The second star of the outer pair is itself a binary, so the masses of its two parts
         // must add up to m2.
         EXPECT_DOUBLE_EQ(setup::m2a + setup::m2b, setup::m2);
       }},
      {"warp", "\n\n\n\ny\n",
       [](const std::string&) {
         EXPECT_EQ(setup::iwarp(1), 1);
         // Four empty answers precede the y that turns the warp on. Its radius defaults to the
         // middle of the disc, 0.5 * (1 + 150) = 75.5.
         EXPECT_DOUBLE_EQ(setup::r_warp(1), 0.5 * (1.0 + 150.0));
         EXPECT_DOUBLE_EQ(setup::h_warp(1), 20.0);
         EXPECT_DOUBLE_EQ(setup::incl(1), 30.0);
       }},
      // bound binary, circumbinary and circumprimary discs, globally isothermal: the
      // circumprimary H/R follows from a common sound speed, cs ~ (H/R) v_K
      {"global_isothermal", "1\n2\n0\ny\ny\nn\ny\n",
       [](const std::string& text) {
         EXPECT_EQ(setup::ndiscs, 2);
         EXPECT_TRUE(setup::use_global_iso);
         EXPECT_DOUBLE_EQ(setup::qindex(2), setup::qindex(1));
         // With v_K ~ sqrt(M/r) and one sound speed, H/R scales as sqrt(r/M). From radius 25 and
         // mass 1.2 to radius 1 and mass 1 the factor is sqrt(0.048) = 0.219. The rounding to four
         // decimals has to match the set-up's own for the comparison to hold.
         const double expected = std::lround(1e4 * setup::h_r(1) * std::sqrt(1.0 / 25.0 * 1.2 / 1.0)) / 1e4;
         EXPECT_DOUBLE_EQ(setup::h_r(2), expected);
         EXPECT_NE(text.find("using circumbinary (H/R)_ref to set global temperature"), std::string::npos);
       }},
  };
  for (const question_path& p : paths) {
    SCOPED_TRACE(p.name);
    // Each path starts from the defaults, since an empty answer accepts the current value and
    // would otherwise pick up the previous path's choice.
    setup::set_setup_defaults();
    log.str("");
    std::istringstream answers(p.answers + std::string(40, '\n'));
    fort::attach(5, &answers);
    setup::setup_interactive();
    fort::detach(5);
    // Runs before the next path resets the globals and clears the log, the two things it examines.
    p.check(log.str());
  }
  setup::set_setup_defaults();
}
