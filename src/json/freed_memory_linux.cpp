/*
 * Asks glibc to release free heap memory, keeping no spare padding.
 */
#include "json/freed_memory.hpp"

#include <malloc.h>

namespace qov {

void return_freed_memory() {
  ::malloc_trim(0);
}

}  // namespace qov
