// Writes the generated equation-of-state and opacity tables into a directory:
//   eos_tablegen DIR
// DIR/eos/mesa receives the 15 equation-of-state tables and opacs.bindata, so that DIR can
// stand in for the data tree of CORVANE_DIR/data.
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
  } catch (const std::exception& e) {
    std::fprintf(stderr, "eos_tablegen: %s\n", e.what());
    return 1;
  }
  return 0;
}
