// The test module: defines its own entry and calls into its dependency.
extern "C" int VnDepOnly();
extern "C" __attribute__((visibility("default"))) int VnModEntry(int x) { return x + VnDepOnly(); }
