// Counting the message boxes a test program shows: the job library runs in
// the spooler's process, where no box may wait for a person, so its tests
// check that none was shown. Linking a test that calls MessageBoxesShown()
// puts the counter in front of the platform's MessageBoxW, which still
// shows each box.
#pragma once

namespace vn::test {

// The message boxes the program has shown so far.
int MessageBoxesShown();

}  // namespace vn::test
