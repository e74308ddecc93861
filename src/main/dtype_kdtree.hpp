#pragma once
// The record of one k-d tree node, shared by the tree build, the neighbour walk, the
// neighbour-list module and the allocator.
#include <cstdint>

namespace corvane::dtypekdtree {

// One node of the k-d tree. The allocator counts it at kdnode_bytes per element, the
// unpadded size of its fields. No member initialisers: the node arrays of a large run are
// allocated without being filled and are first written by the tree build (kdnode{} is all
// zeros). Each record fills one cache line of its own, so that a neighbour walk reads every
// node it tests with one memory access.
struct alignas(64) kdnode {
  double xcen[3];  // centre of mass of the node's particles
  double size;     // largest distance from xcen to any of its particles, plus one epsilon
  double hmax;     // largest smoothing length among its particles
  std::int32_t leftchild;   // 0 for a leaf
  std::int32_t rightchild;  // 0 for a leaf
  std::int32_t parent;      // 0 for the root
};

inline constexpr int kdnode_bytes = 52;
inline constexpr int ndimtree = 3;

}  // namespace corvane::dtypekdtree

namespace corvane {
using dtypekdtree::kdnode;
}
