#pragma once
// A printer that goes away must fail the job that is writing to it, not end
// the program.

namespace printdesk {

// Called once at start, before any thread: a write to a pipe or socket whose
// reader has gone then fails with EPIPE, which every writer reports, instead
// of raising SIGPIPE, which would kill the process without a word. Windows
// has no such signal; there a broken pipe is already a failed WriteFile.
void IgnoreBrokenPipeSignal();

}  // namespace printdesk
