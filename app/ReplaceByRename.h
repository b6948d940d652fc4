// Replacing the puzzle file by a new file that holds the solution and all
// the old one has, put in its place by one rename, for a file of one link
// in a folder whose entries may change.
//
// The steps, each one's invariant holding before the next begins:
//   1. A new file in the folder holds the solution and everything the file
//      as read has (owner, mode, ACLs and other attributes, flags), flushed;
//      no one but its owner may read it before it has the file's ACL.
//   2. The name holds the file as read, unchanged, and the lease is
//      unbroken.
//   3. The new file, under a hidden name, is exchanged with the file's
//      (renameat2 RENAME_EXCHANGE): the solution is in place, and the file
//      as read is under the hidden name.
//   4. What came out is the file as read, unchanged, and no one has it open
//      to write (the lease is unbroken, or can be taken again): it is
//      removed, and the run has committed. A change made before the
//      exchange is seen here.
//   5. Otherwise the exchange is undone, but only while the name holds the
//      new file exactly as made; and the new file is then removed only
//      while it is still exactly as made. What is not removed stays under
//      its hidden name: no save is ever taken out or removed.
// Where the filesystem refuses the exchange (FUSE, NFS, CIFS), 3 and 5
// become:
//   3'. The file as read gets a second, hidden name (link(2)); the name
//       still holds it, unchanged, and the new file is renamed over it
//       (rename(2)). A save renamed over the name between that last look and
//       the rename is lost: the one window left, as with every editor.
//   5'. The hidden name is renamed back over the name, only while that
//       holds the new file exactly as made.
// A filesystem that has no hard links either gets the file written through.
#pragma once

#include <string>

#include "app/HeldFile.h"
#include "app/Status.h"

// Makes text the whole content of the held file by the steps above. kOk
// once committed; kChanged when the file was not as read (at step 5,
// whatever was not undone stays); kTryWriteThrough, with nothing changed,
// where this way cannot keep what the file has or the folder refuses it;
// kFailed when a call failed.
Status replaceByRename(HeldFile& held, const std::string& text);
