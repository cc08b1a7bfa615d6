/* Loads a module as a Windows host does and looks up entry points by name:
 *   entry_points MODULE NAME...
 * prints each name with "found" or "missing" and exits 0 only when the module
 * loads and every name is found. The installer's test runs it on each
 * installed plug-in, with the program of the plug-in's own architecture. */
#include <stdio.h>
#include <windows.h>

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: %s MODULE NAME...\n", argv[0]);
    return 2;
  }
  HMODULE module = LoadLibraryA(argv[1]);
  if (!module) {
    fprintf(stderr, "%s: cannot load (error %lu)\n", argv[1], (unsigned long)GetLastError());
    return 1;
  }
  int missing = 0;
  for (int i = 2; i < argc; ++i) {
    const int found = GetProcAddress(module, argv[i]) != NULL;
    printf("%s: %s %s\n", argv[1], argv[i], found ? "found" : "missing");
    missing += !found;
  }
  FreeLibrary(module);
  return missing ? 1 : 0;
}
