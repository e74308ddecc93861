// Writes the generated equation-of-state and opacity tables into a directory:
//   eos_tablegen DIR
// DIR/eos/mesa receives the 15 equation-of-state tables and opacs.bindata, DIR/eos/helmholtz
// helm_data.tab and DIR/eos/shen eos_binary_table.dat, so that DIR can stand in for the data
// tree of CORVANE_DIR/data.
#include <cstdio>
#include <exception>
#include <filesystem>

#include "tablegen.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: eos_tablegen DIR\n");
    return 2;
  }
  namespace fs = std::filesystem;
  namespace tg = corvane::tablegen;
  try {
    const fs::path mesa = fs::path(argv[1]) / "eos" / "mesa";
    fs::create_directories(mesa);
    tg::write_mesa_eos_set(mesa.string());
    tg::write_mesa_opacs_table((mesa / "opacs.bindata").string());
    const fs::path helm = fs::path(argv[1]) / "eos" / "helmholtz";
    fs::create_directories(helm);
    tg::helm_poly p;
    p.c[1][0] = 1.0e13;  // F = 1e13 d - 0.1 T^2
    p.c[0][2] = -0.1;
    tg::write_helm_table((helm / "helm_data.tab").string(), p);
    const fs::path shen = fs::path(argv[1]) / "eos" / "shen";
    fs::create_directories(shen);
    tg::write_shen_binary((shen / "eos_binary_table.dat").string());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "eos_tablegen: %s\n", e.what());
    return 1;
  }
  return 0;
}
