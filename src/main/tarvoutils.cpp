// Conversion of the other particle code's phases and sink particles.
#include "main/tarvoutils.hpp"
#include "main/io.hpp"

#include "main/fort/fort.hpp"
#include "main/part.hpp"

namespace corvane::tarvoutils {

// Negative phases are accreted, 1 to 10 become the temporary sink type that convert_sinks_tarvo
// later looks for, and unlisted values give 0.
std::int8_t itype_from_tarvo_iphase(std::int8_t iphasein) {
  if (iphasein == 0) return static_cast<std::int8_t>(part::igas);
  if (iphasein < 0) return itarvo_accreted;
  if (iphasein <= 10) return itarvo_sink_temp;
  if (iphasein == 20) return static_cast<std::int8_t>(part::idust);
  return 0;
}

bool is_tarvo_sink(std::int8_t iphasein) { return iphasein >= 2 && iphasein <= 10; }

// The way back is not one-to-one: types other than 0 and dust all return 0, the value read as gas.
std::int8_t iphase_tarvo(std::int8_t iphasein) {
  const int t = part::iamtype(iphasein);
  if (t == 0) return -1;
  if (t == part::idust) return 20;
  return 0;
}

// Sinks are filled in order of particle index. Masses are not set here, so the caller must supply
// xyzmh_ptmass(4, :).
void convert_sinks_tarvo(int npart, int& nptmass, fort::vec<std::int8_t>& iphase, const fort::cols<double, 4>& xyzh,
                         const fort::cols<double, 3>& vxyzu, fort::cols<double, 17>& xyzmh_ptmass,
                         fort::cols<double, 3>& vxyz_ptmass, int& ierr) {
  ierr = 0;
  int n = 0;
  for (int i = 1; i <= npart; ++i) {
    if (part::iamtype(iphase(i)) != itarvo_sink_temp) continue;
    ++n;
    // A surplus sink is not stored, which keeps writes within nptmass, but the loop goes on.
    if (n > nptmass) {
      fort::write_list(io::iprint, "ERROR converting sinks from tarvo->Corvane, nsinks from iphase > nptmass");
      ierr = 66;
    } else {
      for (int k = 1; k <= 3; ++k) xyzmh_ptmass(k, n) = xyzh(k, i);
      // The particle's smoothing length serves as both accretion and softening radius.
      xyzmh_ptmass(part::ihacc, n) = xyzh(4, i);
      xyzmh_ptmass(part::ihsoft, n) = xyzh(4, i);
      for (int k = 1; k <= 3; ++k) vxyz_ptmass(k, n) = vxyzu(k, i);
      if (nptmass < 100) {
        fort::write(io::iprint, "(1x,a,i2,a,es13.6,a,es10.3,a)", "[CONVERTING SINK #", n,
                    " tarvo->Corvane, M=", xyzmh_ptmass(4, n), " h= ", xyzmh_ptmass(part::ihacc, n), "]");
      }
    }
    // Done for surplus sinks too, so no live particle keeps the temporary type.
    part::set_particle_type(i, part::igas);
    part::kill_particle(i);
  }
  if (n < nptmass) {
    fort::write_list(io::iprint, "ERROR converting sinks from tarvo->Corvane, nsinks from iphase < nptmass");
    fort::write_list(io::iprint, "using nptmass = ", nptmass);
    // Lowered to the sinks found, so that no unfilled entry is counted.
    nptmass = n;
    ierr = 67;
  }
}

}  // namespace corvane::tarvoutils
