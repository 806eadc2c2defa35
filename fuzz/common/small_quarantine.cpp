// For targets that build two emulators for every input, each with stores of a few hundred
// kilobytes, and drop them: AddressSanitizer's usual 256 MB quarantine hands out fresh pages
// each time, and their faults cost more than the emulation. 16 MB still holds everything an
// input frees while it runs. ASAN_OPTIONS given when the target runs still win.
extern "C" const char *__asan_default_options() {
  return "quarantine_size_mb=16";
}
