#pragma once
// The printed descriptions of the equation-of-state choices, the pieces of their rows
// (eos::choice_table) that eos_options.cpp holds: each prints the lines of eosinfo for
// its choice.
namespace corvane::eos::choice_pieces {

void describe_nothing(int iprint);
void describe_isothermal(int iprint);
void describe_zero_pressure(int iprint);
void describe_adiabatic(int iprint);
void describe_locally_isothermal(int iprint);
void describe_locally_isothermal_sink(int iprint);
void describe_barotropic(int iprint);
void describe_piecewise_polytrope(int iprint);

}  // namespace corvane::eos::choice_pieces
