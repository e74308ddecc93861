// The dust block of the set-up file: what each method writes, the values read back, the range
// checks of the reader, and isetdust, which is written but not read.
#include "setup/set_dust_options.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "main/fort/fort.hpp"
#include "main/infile_utils.hpp"
#include "main/io.hpp"
#include "setup_test_text.hpp"

namespace corvane {
namespace {

namespace sdo = set_dust_options;

// The options are namespace-level variables that outlive a test, so the defaults are set both
// before and after each one and no test depends on the order of running.
class DustSetupOptions : public ::testing::Test {
 protected:
  setup_test::work_dir wd{"dustoptions"};
  std::ostringstream log;
  void SetUp() override {
    io::set_io_unit_numbers();
    sdo::set_dust_default_options();
    fort::attach(6, &log);
  }
  void TearDown() override {
    // The stream has to be detached before the fixture and its log are destroyed, or unit 6 would
    // go on pointing at a dead stream.
    fort::detach(6);
    sdo::set_dust_default_options();
  }
  static std::string written() {
    std::ostringstream os;
    fort::attach(77, &os);
    sdo::write_dust_setup_options(77);
    fort::detach(77);
    return os.str();
  }
  // Reads the block back from a file; the error count of the reader.
  static int read_back(const std::string& text) {
    // The parser takes a file name, so the text goes through dust.setup. ierr tells whether the
    // file opened, nerr counts rejected options. EXPECT is used because ASSERT cannot stand in a
    // function that returns a value.
    setup_test::spit("dust.setup", text);
    infile_utils::inopts_db db;
    int ierr = 0;
    infile_utils::open_db_from_file(db, "dust.setup", 31, ierr);
    EXPECT_EQ(ierr, 0);
    int nerr = 0;
    sdo::read_dust_setup_options(db, nerr);
    infile_utils::close_db(db);
    return nerr;
  }
};

struct dust_case {
  const char* name;
  std::function<void()> set;
  std::vector<const char*> keys;     // written, in this order
  std::vector<const char*> absent;   // not written
};

TEST_F(DustSetupOptions, EachMethodWritesItsKeysAndReadsThemBack) {
  const dust_case cases[] = {
      {"defaults", [] {},
       {"dust_method", "dust_to_gas", "ndusttypesinp", "grainsizeinp", "graindensinp", "isetdust"},
       {"ilimitdustfluxinp", "ndustsmallinp", "igrainsize"}},
      {"one_fluid",
       [] {
         sdo::dust_method = 1;
         sdo::ilimitdustfluxinp = true;
         sdo::grainsizeinp(1) = 0.1;
         sdo::graindensinp(1) = 2.5;
       },
       {"dust_method", "dust_to_gas", "ndusttypesinp", "ilimitdustfluxinp", "grainsizeinp", "graindensinp",
        "isetdust"},
       {"ndustsmallinp"}},
      {"hybrid",
       [] {
         sdo::dust_method = 3;
         sdo::ndustsmallinp = 1;
         sdo::ndustlargeinp = 1;
         sdo::ndusttypesinp = 2;
         sdo::dust_to_gas = 0.02;
       },
       {"dust_method", "dust_to_gas", "ndustsmallinp", "ndustlargeinp", "ilimitdustfluxinp", "igrainsizesmall",
        "igrainsizelarge", "igraindenssmall", "igraindenslarge", "isetdust"},
       {"ndusttypesinp", "igrainsize"}},
  };
  for (const dust_case& c : cases) {
    SCOPED_TRACE(c.name);
    sdo::set_dust_default_options();
    c.set();
    const std::string text = written();
    EXPECT_EQ(text.rfind("\n# options for dust\n", 0), 0u) << text;
    std::size_t at = 0;
    for (const char* k : c.keys) {
      // The blank before and the equals sign after the key stop partial matches, so igrainsize is
      // not found inside igrainsizesmall. Searching on from the last hit makes the order of the
      // keys count.
      const std::size_t p = text.find(std::string(" ") + k + " =", at);
      ASSERT_NE(p, std::string::npos) << k << "\n" << text;
      at = p;
    }
    for (const char* k : c.absent) EXPECT_EQ(text.find(std::string(" ") + k + " ="), std::string::npos) << k;
    // read into the defaults: the values written come back, and so the same text
    const int method = sdo::dust_method, ntypes = sdo::ndusttypesinp;
    const double ratio = sdo::dust_to_gas, size = sdo::grainsizeinp(1);
    const bool limit = sdo::ilimitdustfluxinp;
    // Without this reset the options would still hold the written values, and the comparisons
    // below would pass even if nothing were read.
    sdo::set_dust_default_options();
    EXPECT_EQ(read_back(text), 0) << log.str();
    EXPECT_EQ(sdo::dust_method, method);
    // The hybrid text has no ndusttypesinp key, yet 2 is expected back: it equals the 1 small plus
    // 1 large population that the text does carry.
    EXPECT_EQ(sdo::ndusttypesinp, ntypes);
    EXPECT_EQ(sdo::dust_to_gas, ratio);
    EXPECT_EQ(sdo::grainsizeinp(1), size);
    EXPECT_EQ(sdo::ilimitdustfluxinp, limit);
    // Writing again also covers options without a check of their own, such as graindensinp. The
    // unread isetdust does not disturb this, since no case sets it.
    EXPECT_EQ(written(), text);
  }
}

TEST_F(DustSetupOptions, IsetdustIsWrittenButKeepsItsValue) {
  sdo::isetdust = 2;
  const std::string text = written();
  EXPECT_NE(text.find(" isetdust =           2"), std::string::npos) << text;
  // A value other than the written 2 is needed before the read: if the reader took the key,
  // isetdust would end as 2 and not 1.
  sdo::isetdust = 1;
  EXPECT_EQ(read_back(text), 0);
  EXPECT_EQ(sdo::isetdust, 1);
}

TEST_F(DustSetupOptions, OutOfRangeValuesAreCounted) {
  struct bad {
    const char* key;
    const char* value;
  };
  // one grain size per population in this build; methods 1 to 3; no negative ratio or size
  for (const bad& b : {bad{"dust_method", "4"}, bad{"ndusttypesinp", "2"}, bad{"dust_to_gas", "-0.1"},
                       bad{"grainsizeinp", "-1."}}) {
    SCOPED_TRACE(b.key);
    sdo::set_dust_default_options();
    std::string text = written();
    const std::size_t p = text.find(std::string(" ") + b.key + " =");
    ASSERT_NE(p, std::string::npos);
    // The value runs from the first non-blank after the equals sign to the next blank. Just that
    // span is exchanged, so the key and whatever follows stay as written and a single option is at
    // fault.
    const std::size_t v = text.find_first_not_of(' ', text.find('=', p) + 1);
    text.replace(v, text.find(' ', v) - v, b.value);
    sdo::set_dust_default_options();
    log.str("");
    EXPECT_GE(read_back(text), 1) << text << log.str();
  }
}

}  // namespace
}  // namespace corvane
