// The Gelvara program. The window layer that opens the main window is not
// part of this build yet, so the program says so and stops.
#include <cstdio>

int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  std::fprintf(stderr,
               "Gelvara: this build holds the foundation libraries only; the main window "
               "cannot start yet.\n");
  return 2;
}
