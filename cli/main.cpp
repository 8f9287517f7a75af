#include <malloc.h>

#include "app.h"

int main(int argc, char** argv) {
  // Blocks of 256 KB and more (a big crawl's tables, grown arrays) are mapped
  // and given back to the system when freed, and a free top of the heap over
  // that is trimmed: the allocator's own adaptive limits would keep tens of MB
  // of freed blocks resident once a big crawl's end-of-crawl tables come and go.
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
  mallopt(M_TRIM_THRESHOLD, 256 * 1024);
  return zel::cli::runZelmora(argc, argv);
}
