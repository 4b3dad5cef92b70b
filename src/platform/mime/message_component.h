#pragma once

namespace vp::mime {

// Initialises the message component for the process: GMime and libxml2's parser.
//
// Call it once on the main thread, after the Qt application object exists and before any
// worker thread starts; later calls do nothing. From then on any thread may open and read
// messages of its own (the save job parses on several threads at once); a message and its
// parts belong to one thread at a time, and are handed to another only through a lock.
void InitializeMessageComponent();

// True once InitializeMessageComponent has run.
bool MessageComponentInitialized();

}  // namespace vp::mime
