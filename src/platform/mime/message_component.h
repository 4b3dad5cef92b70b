#pragma once

namespace vp::mime {

// Initialises the message component for the process: GMime and libxml2's parser.
//
// Call it once on the main thread, after the Qt application object exists and before any
// worker thread starts; later calls do nothing. From then on the component may be used by
// one thread at a time (the RunningFlag keeps jobs apart); messages and parts are not shared
// between threads that run at the same time.
void InitializeMessageComponent();

// True once InitializeMessageComponent has run.
bool MessageComponentInitialized();

}  // namespace vp::mime
