// Primitive and conserved variables of one particle and of all particles.
#include "main/cons2prim.hpp"

#include "main/cons2primsolver.hpp"
#include "main/eos.hpp"
#include "main/fort/fort.hpp"
#include "main/io.hpp"
#include "main/part.hpp"
#include "main/utils_gr.hpp"

namespace corvane::cons2prim {

void prim2consi(std::span<const double, 4> xyzhi,
                std::span<const double, metric_tools::npacked> metrici,
                std::span<const double, 4> vxyzui, double& dens_i, std::span<double, 4> pxyzui,
                std::optional<bool> use_dens) {
  const auto v = vxyzui.first<3>();
  if (!use_dens.value_or(false)) utils_gr::h2dens(dens_i, xyzhi, metrici, v);
  double ponrhoi = 0.0, spsoundi = 0.0;
  eos::equationofstate(eos::ieos, ponrhoi, spsoundi, dens_i, xyzhi[0], xyzhi[1], xyzhi[2],
                       {.eni = vxyzui[3]});
  const double pondens = dens_i * ponrhoi;
  double rho = 0.0;
  cons2primsolver::primitive2conservative(xyzhi.first<3>(), metrici, v, dens_i, vxyzui[3], pondens, rho,
                                          pxyzui.first<3>(), pxyzui[3], cons2primsolver::ien_entropy,
                                          eos::gamma);
}

void prim2consall(int npart, const fort::cols<double, 4>& xyzh,
                  const fort::cols<double, metric_tools::npacked>& metrics,
                  const fort::cols<double, 4>& vxyzu, fort::vec<double>& dens,
                  fort::cols<double, 4>& pxyzu, std::optional<bool> use_dens) {
  const bool usedens = use_dens.value_or(false);
#pragma omp parallel for default(none) shared(npart, xyzh, metrics, vxyzu, dens, pxyzu) \
    firstprivate(usedens) schedule(static)
  for (int i = 1; i <= npart; ++i) {
    if (part::isdead_or_accreted(xyzh(4, i))) continue;
    prim2consi(xyzh.col(i), metrics.col(i), vxyzu.col(i), dens(i), pxyzu.col(i), usedens);
  }
}

void cons2primall(int npart, const fort::cols<double, 4>& xyzh,
                  const fort::cols<double, metric_tools::npacked>& metrics,
                  const fort::cols<double, 4>& pxyzu, fort::cols<double, 4>& vxyzu,
                  fort::vec<double>& dens, fort::cols<double, 4>& eos_vars) {
  if (!eos::done_init_eos) {
    int ierr = 0;
    eos::init_eos(eos::ieos, ierr);
  }
  const int ieos = eos::ieos;
  const double gamma = eos::gamma;
  const double pmassgas = part::massoftype(part::igas);
#pragma omp parallel for default(none) shared(npart, xyzh, metrics, pxyzu, vxyzu, dens, eos_vars) \
    firstprivate(ieos, gamma, pmassgas) schedule(static)
  for (int i = 1; i <= npart; ++i) {
    const double hi = xyzh(4, i);
    if (part::isdead_or_accreted(hi)) continue;
    double ponrhoi = 0.0, spsoundi = 0.0;
    eos::equationofstate(ieos, ponrhoi, spsoundi, dens(i), xyzh(1, i), xyzh(2, i), xyzh(3, i),
                         {.eni = vxyzu(4, i)});
    double p = dens(i) * ponrhoi;
    const double rho = part::rhoh(hi, pmassgas);
    int ierr = 0;
    const auto vel = vxyzu.col(i);
    cons2primsolver::conservative2primitive(xyzh.col(i).first<3>(), metrics.col(i), vel.first<3>(), dens(i),
                                            vel[3], p, rho, pxyzu.col(i).first<3>(), pxyzu(4, i), ierr,
                                            cons2primsolver::ien_entropy, gamma);
    eos_vars(part::igasp, i) = p;
    eos_vars(part::ics, i) = spsoundi;
    if (ierr > 0) {
#pragma omp critical(cons2prim_failure)
      {
        fort::write_list(fort::stdout_unit, " pmom =", pxyzu(1, i), pxyzu(2, i), pxyzu(3, i));
        fort::write_list(fort::stdout_unit, " rho* =", rho);
        fort::write_list(fort::stdout_unit, " en   =", pxyzu(4, i));
        io::fatal("cons2prim", "could not solve rootfinding", {.i = i});
      }
    }
  }
}

}  // namespace corvane::cons2prim
