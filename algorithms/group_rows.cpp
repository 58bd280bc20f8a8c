// The row counts that the groups of one search wait for and raise (see row_gate).
#include <atomic>

#include "algorithms/search_kernel.h"

void wait_for_group_rows(const std::atomic<int>* rows, int o) {
  for (int seen = rows->load(std::memory_order_acquire); seen <= o;
       seen = rows->load(std::memory_order_acquire)) {
    rows->wait(seen, std::memory_order_acquire);
  }
}

void set_group_rows(std::atomic<int>* rows, int count) {
  rows->store(count, std::memory_order_release);
  rows->notify_all();
}
