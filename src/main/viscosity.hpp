#pragma once
// Physical (shear and bulk) viscosity.
namespace corvane::viscosity {

// The option defaults, stated once: the options below start at them and
// set_defaults_viscosity puts them back.
struct default_values {
  int irealvisc = 0;
  double shearparam = 0.1;
  double bulkvisc = 0.0;
};
inline constexpr default_values defaults{};

// 0 none, 1 constant kinematic viscosity, 2 Shakura-Sunyaev alpha,
// 3 Shakura-Sunyaev alpha about the nearer star of a binary
inline constinit int irealvisc = defaults.irealvisc;
inline constinit double shearparam = defaults.shearparam;  // nu (choice 1) or alpha_SS (choices 2 and 3)
inline constinit double bulkvisc = defaults.bulkvisc;
inline constinit double hoverr = 0.0;

void set_defaults_viscosity();
// Kinematic shear viscosity at a position for a sound speed (code units).
double shearfunc(double xi, double yi, double zi, double spsoundi);
// Time-step limit from physical viscosity.
double dt_viscosity(double xi, double yi, double zi, double hi, double spsoundi);
void viscinfo(int ivisc, int iprint);

}  // namespace corvane::viscosity
