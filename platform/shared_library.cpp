/*
 * Opens libraries with every symbol bound at once, kept out of global lookup.
 */
#include "platform/SharedLibrary.h"

#include <dlfcn.h>

void* OpenSharedLibrary(const char* Name) {
  return dlopen(Name, RTLD_NOW | RTLD_LOCAL);
}

void* SharedLibrarySymbol(void* Library, const char* Name) {
  return dlsym(Library, Name);
}
