// A plug-in library that exports nothing: loading it is all it offers.
namespace {
[[maybe_unused]] int unused_state = 0;
}
