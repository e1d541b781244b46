// A stand-in CUDA runtime for the context tests: the five entry points the
// context resolves, each counting its calls. Imported memories are numbered
// handles; nothing is allocated.

#include <cstdint>

namespace {
int g_calls[5];  // set, get, import, mapped buffer, destroy
std::uintptr_t g_next = 1;
}  // namespace

extern "C" {
__attribute__((visibility("default"))) int cudaSetDevice(int) {
  ++g_calls[0];
  return 0;
}
__attribute__((visibility("default"))) int cudaGetDevice(int* device) {
  ++g_calls[1];
  *device = 0;
  return 0;
}
__attribute__((visibility("default"))) int cudaImportExternalMemory(void** memory, const void*) {
  ++g_calls[2];
  *memory = reinterpret_cast<void*>(g_next++);
  return 0;
}
__attribute__((visibility("default"))) int cudaExternalMemoryGetMappedBuffer(void** ptr, void*,
                                                                             const void*) {
  ++g_calls[3];
  *ptr = nullptr;
  return 0;
}
__attribute__((visibility("default"))) int cudaDestroyExternalMemory(void*) {
  ++g_calls[4];
  return 2;  // a failing status, which the release must ignore
}
__attribute__((visibility("default"))) int* stub_calls() {
  return g_calls;
}
}
