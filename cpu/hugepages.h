// Huge pages for large tables that are read all over: every 4 KiB page a
// search touches costs a walk of the page tables once the translation cache
// is full (it holds a few MiB of small pages), and the processor's
// prefetchers stop at every small page's end. Systems that give huge pages
// only on request (transparent huge pages set to "madvise", Debian's
// default) are asked for them here.
#pragma once

#include <cstddef>
#include <vector>

namespace cpu {

// Asks that the whole 2 MiB pages within [begin, begin + bytes) be backed
// by huge pages when first touched. Only advice: where the system has none
// or refuses, nothing changes (the memory's contents never do).
void AdviseHugePages(const void* begin, std::size_t bytes);

// Makes v's room for n elements and advises it before anything is written
// there, so that writing the elements already finds huge pages. Call on an
// empty vector (with room that is not yet touched).
template <class T>
void ReserveOnHugePages(std::vector<T>& v, std::size_t n) {
  v.reserve(n);
  AdviseHugePages(v.data(), n * sizeof(T));
}

}  // namespace cpu
