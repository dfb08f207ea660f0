#include "json/freed_memory.hpp"

#include <malloc.h>

namespace qov {

// The process heap gives back free pages by itself; the C runtime's own heap needs asking.
void return_freed_memory() {
  ::_heapmin();
}

}  // namespace qov
