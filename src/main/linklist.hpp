#pragma once
// The neighbour-list module as the allocator, the memory set-up and the runtime input file
// see it: the tree-node record, the cell arrays, their allocation, and the option block
// (which holds no key in this build).
#include <cstdint>
#include <string_view>

#include "main/fort/arrays.hpp"

namespace corvane {

// One node of the k-d tree. Counted as 52 bytes per element by the allocator (the packed
// size of its fields). No member initialisers: the node arrays of a large run are allocated
// without being filled and are first written by the tree build (kdnode{} is all zeros).
struct kdnode {
  double xcen[3];  // centre of the node
  double size;     // radius of the node about xcen
  double hmax;     // largest smoothing length inside
  std::int32_t leftchild;
  std::int32_t rightchild;
  std::int32_t parent;
};

}  // namespace corvane

namespace corvane::linklist {

// Tree-cell arrays, entries 1 to dim::ncellsmax + 1.
inline fort::vec<std::int32_t> cellatid;
inline fort::vec<std::int32_t> ifirstincell;  // allocated: the tree arrays exist
inline fort::vec<kdnode> nodeglobal;
inline fort::vec<kdnode> node;
inline fort::vec<std::int32_t> nodemap;

// Allocates the tree-cell arrays through allocutils::allocate_array (each counted and
// reported). The k-d tree's own arrays (inoderange, inodeparts) and the per-thread lists
// (listneigh, list) join this allocation with the k-d tree module.
void allocate_linklist();
// Frees every allocated array above; the byte counter is left to the memory release.
void deallocate_linklist();

// Option block of the neighbour list: no keys in this build. The reader never matches,
// is always complete and never fails; the writer writes nothing.
void read_inopts_link(std::string_view name, std::string_view valstring, bool& imatch,
                      bool& igotall, int& ierr);
void write_inopts_link(int iunit);

}  // namespace corvane::linklist
