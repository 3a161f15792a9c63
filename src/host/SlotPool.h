// Memory for small objects made by the hundred thousand, one pool per size: a slot costs the object's own
// size, with no heap header or rounding. A freed slot is kept for the next object of that size, and a pool
// gives its blocks back when its last object goes. Objects are made and destroyed on any thread: a pool is
// used under its lock.
#pragma once

#include <cstddef>

namespace orv {
namespace slotpool {

// nBytes the size of the class whose operator new calls it; another size (a derived class) goes to the heap.
void* Allocate(size_t nClassBytes, size_t nBytes);
void Deallocate(size_t nClassBytes, void* p, size_t nBytes) noexcept;

} // namespace slotpool
} // namespace orv
