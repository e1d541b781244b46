#include "kavel-utils/mem/workspace_pool.h"

namespace kavel_utils {

namespace {

// Trivially destructible, so it stays readable while the thread's other
// thread-local objects are destroyed.
thread_local bool t_torn_down = false;

struct PoolSlot {
  WorkspacePool* pool = nullptr;
  ~PoolSlot() {
    t_torn_down = true;
    delete pool;
    pool = nullptr;
  }
};

thread_local PoolSlot t_slot;

}  // namespace

WorkspacePool::~WorkspacePool() {
  for (auto& [tag, list] : lists_) {
    for (void* obj : list.objects) list.destroy(obj);
    list.objects.clear();
  }
}

WorkspacePool& object_pool_slot() {
  if (t_torn_down) fatal("cannot access the thread's workspace pool during or after its teardown");
  if (t_slot.pool == nullptr) t_slot.pool = new WorkspacePool();
  return *t_slot.pool;
}

bool object_pool_torn_down() {
  return t_torn_down;
}

}  // namespace kavel_utils
