// Libraries opened on first use instead of linked. Every linked library is
// loaded and relocated at each start, also by runs that never need it, and
// most runs need none of the decompression or cryptographic libraries.
#pragma once

// The library's handle, or null when it cannot be loaded. The handle stays
// open for the life of the process.
void* OpenSharedLibrary(const char* Name);
// The function's address, or null when the library lacks it.
void* SharedLibrarySymbol(void* Library, const char* Name);

// A table of a library's functions, each with the prototype of the library's
// own header. LIST(X) names every function once as X(Name):
//   struct TLibFoo { KIVZIP_LIBRARY_TABLE(FOO_FUNCTIONS) };
//   const TLibFoo* L = LoadLibraryTable<TLibFoo>("libfoo.so.1");
#define KIVZIP_LIBRARY_POINTER(Name) decltype(&::Name) Name = nullptr;
#define KIVZIP_LIBRARY_RESOLVE(Name)                                                               \
  Name = reinterpret_cast<decltype(&::Name)>(SharedLibrarySymbol(Library, #Name));                 \
  All = All && Name;
#define KIVZIP_LIBRARY_TABLE(LIST)                                                                 \
  LIST(KIVZIP_LIBRARY_POINTER)                                                                     \
  bool Loaded = false;                                                                             \
  bool Resolve(void* Library) {                                                                    \
    bool All = true;                                                                               \
    LIST(KIVZIP_LIBRARY_RESOLVE)                                                                   \
    return All;                                                                                    \
  }

// The table of the library Name, loaded once (thread-safe); null when the
// library or one of its functions is missing. One table type per library.
template <class TTable> const TTable* LoadLibraryTable(const char* Name) {
  static const TTable Table = [Name] {
    TTable T;
    void* Library = OpenSharedLibrary(Name);
    T.Loaded = Library && T.Resolve(Library);
    return T;
  }();
  return Table.Loaded ? &Table : nullptr;
}
