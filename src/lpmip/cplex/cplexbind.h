// Run-time binding of the CPLEX callable library: the library handle and the
// table of its entry points, looked up once by name when the library is
// opened. Every call into the library goes through the table; while no library
// is bound the table is empty and nothing may be called.
#pragma once

#include <string>

#include "lpmip/cplex/cplexapi.h"

namespace tov {

// Opens the library file libname (dlopen, lazy binding) and looks up all 440
// entry points in table order. Any missing name closes the library again.
// On success calls CPXinitialize. Returns 0 on success, 1 on failure.
// A library that is already bound is kept and gives 0.
int cplexbindopen(const std::string& libname);

// Closes the library (dlclose) and empties the table. Nothing when unbound.
void cplexbindclose();

// True while a library is bound.
bool cplexbound();

// Address of one entry point, or null while no library is bound.
void* cplexentry(cpx::Entry e);

// The names of the table, in table order.
const char* cplexentryname(cpx::Entry e);

}  // namespace tov

// Typed entry point of the bound library (null while unbound).
#define CPXFN(name) \
  (reinterpret_cast<::tov::cpx::name##_t>(::tov::cplexentry(::tov::cpx::k_##name)))
