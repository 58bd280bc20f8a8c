// The kernels' scratch memory, made and released in code built for plain x86-64.
#include <cstddef>

#include "algorithms/search_kernel.h"
#include "util/page_memory.h"

page_memory* new_kernel_scratch(std::size_t bytes) { return new page_memory(bytes, true); }

void delete_kernel_scratch(page_memory* memory) noexcept { delete memory; }

void* kernel_scratch_data(const page_memory* memory) noexcept { return memory->data(); }
