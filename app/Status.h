// How a step of replacing the puzzle file ended. Each step answers one, so
// that no decision rests on an errno left over from another call, and each
// value keeps its meaning all the way up to the chooser of the way of
// writing.
#pragma once

enum class Status {
  kOk,
  kChanged,          // the file is not as it was read, or someone may be
                     // changing it: nothing of the run's may stay
  kTryWriteThrough,  // replacing by rename cannot keep what the file has, or
                     // the folder or filesystem will not have it done that
                     // way; nothing was changed, and writing through may work
  kFailed,           // a call failed, or memory ran out
};

// The status of a step of replacing by rename whose call failed with error:
// kTryWriteThrough for the errors that mean the folder or filesystem will
// not have it done this way (permission, support, a read-only or busy or
// other filesystem, too many links), kFailed for any other.
Status renameRefusal(int error);
