// Fontconfig, loaded by Qt for the offscreen windows, keeps a cache it never frees; that is the
// library's, not a leak of ours, and must not fail the window tests.
extern "C" const char *__lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
