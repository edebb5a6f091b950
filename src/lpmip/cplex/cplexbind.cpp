// Loading and unloading of the CPLEX library and its entry-point table.
#include "lpmip/cplex/cplexbind.h"

#include <dlfcn.h>

namespace tov {

namespace {

// One dlopen handle and a table of addresses indexed by cpx::Entry form a single shared binding.
// Opening fills the table by name and sets the handle last; lookups test the handle, so a partly
// filled table is not handed out. Closing resets both, and a library can then be opened again.
const char* const kEntryNames[cpx::kEntryCount] = {
#define CPX_USED(name) #name,
#define CPX_UNUSED(name) #name,
#include "lpmip/cplex/cplexnames.inc"
#undef CPX_USED
#undef CPX_UNUSED
};

// The binding: the library handle and one address per entry point.
struct CplexBinding {
  void* handle = nullptr;
  void* entry[cpx::kEntryCount] = {};
};
CplexBinding bind;

void cleartable() {
  for (void*& e : bind.entry) e = nullptr;
}

}  // namespace

int cplexbindopen(const std::string& libname) {
  if (bind.handle) return 0;
  void* handle = dlopen(libname.c_str(), RTLD_LAZY);
  if (!handle) return 1;
  bool failed = false;
  // Clears any earlier error, so that the check after each dlsym reports that lookup alone.
  dlerror();
  for (int k = 0; k < cpx::kEntryCount; ++k) {
    bind.entry[k] = dlsym(handle, kEntryNames[k]);
    if (dlerror() != nullptr) failed = true;
  }
  if (failed) {
    cleartable();
    dlclose(handle);
    return 1;
  }
  bind.handle = handle;
  // Must follow the handle assignment: CPXFN yields null while the handle is null.
  CPXFN(CPXinitialize)();
  return 0;
}

void cplexbindclose() {
  if (!bind.handle) return;
  cleartable();
  dlclose(bind.handle);
  bind.handle = nullptr;
}

bool cplexbound() { return bind.handle != nullptr; }

void* cplexentry(cpx::Entry e) { return bind.handle ? bind.entry[e] : nullptr; }

const char* cplexentryname(cpx::Entry e) { return kEntryNames[e]; }

}  // namespace tov
