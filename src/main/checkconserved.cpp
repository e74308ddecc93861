// Which conservation laws the configuration should keep, and the check of one error.
#include "main/checkconserved.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "main/externalforces.hpp"
#include "main/fort/fort.hpp"
#include "main/io.hpp"
#include "main/options.hpp"
#include "main/part.hpp"

namespace corvane::checkconserved {

void init_conservation_checks(bool& should_conserve_energy, bool& should_conserve_momentum,
                              bool& should_conserve_angmom, bool& should_conserve_dustmass) {
  // One particle of type 3 is enough to switch off both momentum checks.
  const bool no_boundary = part::npartoftype(3) == 0;
  should_conserve_energy = false;
  should_conserve_momentum = options::iexternalforce == externalforces::iext_none && no_boundary;
  // The comparison also admits iext_none and lower values, so forces numbered up to iext_star keep
  // angular momentum although they break linear momentum.
  should_conserve_angmom = options::iexternalforce <= externalforces::iext_star && no_boundary;
  should_conserve_dustmass = options::use_dustfrac;
}

void check_conservation_error(double val, double ref, double tol, std::string_view label,
                              std::optional<bool> decrease) {
  constexpr const char* where = "evolve";
  const std::string lab = fort::trim(label);
  double err = val - ref;
  // The error is relative only for a reference above 1e-3 in size, which avoids dividing by nearly
  // zero: val 1.02 against ref 1.0 gives 0.02, but 0.0005 against 0 stays 0.0005.
  if (std::abs(ref) > 1.0e-3) err /= std::abs(ref);
  // Presence alone selects the one-sided test, so passing false does too: a fall from 1.0 to 0.9
  // counts as 0. A NaN must be the first argument of max to survive to the finite test.
  err = decrease.has_value() ? std::max(err, 0.0) : std::abs(err);
  // an error that is not a finite number counts as above any tolerance
  if (std::isfinite(err) && !(err > tol)) {
    if (io::iverbose >= 2) fort::write(io::iprint, "(a,es10.3)", lab + " error is ", err);
    return;
  }
  // These labels must match exactly after trimming; their error is reported, but the run goes on.
  if ((lab == "angular momentum" || lab == "energy") && options::iexternalforce == externalforces::iext_corot_binary) {
    io::error(where, lab + " is not being conserved due to corotating frame", {.var = "err", .val = err});
    return;
  }
  io::error(where, "Large error in " + lab + " conservation ", {.var = "err", .val = err});
  const char* env = std::getenv("I_WILL_NOT_PUBLISH_CRAP");
  // An unset variable becomes an empty string and so counts as a refusal.
  const std::string value = env ? fort::trim(fort::fixed(env, 20)) : std::string();
  if (value == "yes") {
    io::warning(where, "continuing past a conservation error: I_WILL_NOT_PUBLISH_CRAP=yes");
    return;
  }
  fort::write(io::iprint, "(2(/,a))", " You can ignore this error and continue by setting the ",
              " environment variable I_WILL_NOT_PUBLISH_CRAP=yes to continue");
  io::fatal(where, " Conservation errors too large to continue simulation");
}

}  // namespace corvane::checkconserved
