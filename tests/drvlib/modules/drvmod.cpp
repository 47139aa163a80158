// A module for the loader tests: copied into the printer-driver directory.
extern "C" __attribute__((visibility("default"))) int VnDrvModEntry(int x) { return x * 3; }
