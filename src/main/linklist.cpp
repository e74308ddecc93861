#include "main/linklist.hpp"

#include "main/allocutils.hpp"
#include "main/dim.hpp"

namespace corvane::linklist {

void allocate_linklist() {
  const long ncells = static_cast<long>(dim::ncellsmax) + 1;
  allocutils::allocate_array("cellatid", cellatid, ncells);
  allocutils::allocate_array("ifirstincell", ifirstincell, ncells);
  allocutils::allocate_array("nodeglobal", nodeglobal, ncells);
  allocutils::allocate_array("node", node, ncells);
  allocutils::allocate_array("nodemap", nodemap, ncells);
  // The k-d tree's arrays and the per-thread neighbour and work lists are allocated here
  // once the tree module exists.
}

void deallocate_linklist() {
  if (cellatid.allocated()) cellatid.deallocate();
  if (ifirstincell.allocated()) ifirstincell.deallocate();
  if (nodeglobal.allocated()) nodeglobal.deallocate();
  if (node.allocated()) node.deallocate();
  if (nodemap.allocated()) nodemap.deallocate();
}

void read_inopts_link(std::string_view /*name*/, std::string_view /*valstring*/, bool& imatch,
                      bool& igotall, int& ierr) {
  imatch = false;
  igotall = true;
  ierr = 0;
}

void write_inopts_link(int /*iunit*/) {}

}  // namespace corvane::linklist
