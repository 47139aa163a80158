// A dependency of the test module: defines a symbol the module does not.
extern "C" __attribute__((visibility("default"))) int VnDepOnly() { return 7; }
