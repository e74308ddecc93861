#pragma once
// H2 chemistry of one gas particle over one step: the H2 fraction (formation on grains,
// shielded photodissociation, cosmic rays), the ionisation of the remaining hydrogen and the
// CO abundance, from which the abundances of the cooling function and the mean molecular
// weight follow. The options are those of the molecular cooling (h2cooling).
#include <span>

namespace corvane::chem {

// Record of one particle: 1 H2 molecules per hydrogen nucleus (0 to 0.5), 2 neutral and 3
// ionised fraction of the hydrogen not in H2, 4 electron abundance, 5 CO abundance.
inline constexpr int nchem_record = 5;
// Most sub-steps of the H2 and of the CO integration in one step; a step that would need more
// is taken with this many and reported.
inline constexpr int max_substeps = 1000000;

// Advances the record over dt (code units) for a particle of energy ui and density rhoi with
// photodissociation length dphot (cm); out: the ten abundances and the mean molecular weight.
void update_abundances(double ui, double rhoi, std::span<double> chemarrays, int nchem, double dphot, double dt,
                       std::span<double> abund, int nabn, double& gmwvar, double abundc, double abunde, double abundo,
                       double abundsi);
// Photodissociation length (cm) of a particle at (xi, yi, zi) (code units).
double get_dphot(int dphotflag, double dphot0, double xi, double yi, double zi);
void init_chem();
// Number of H2 sub-steps of a step of dt_s seconds, from the H2 density and its rate of change.
int h2_substeps(double nh2, double rate0, double dt_s);

}  // namespace corvane::chem
