// Writing the solution through the puzzle file itself, keeping its inode:
// for a file of several links, a bind-mounted one, one in an append-only
// folder, or one whose owner, group or attributes a new file cannot get.
//
// The steps, each one's invariant holding before the next begins:
//   1. The file is reopened for writing through the descriptor held (never
//      the name, never waiting), and a write lease is taken: from now on
//      anyone else who opens the file waits until it is let go. The kernel
//      grants it only while no one else has the file open, and only to the
//      file's owner or a holder of CAP_LEASE.
//   2. The name holds the file as read, unchanged but for the content,
//      which step 3 checks; whatever a write strips can be given back.
//   3. A copy of the content, checked against the digest taken at the read,
//      is complete and flushed before it gets its hidden name
//      ".NAME.orig.XXXXXX". Before its first byte it is the file's owner's,
//      or else readable by the owner, and no more readable than the file.
//      Where the folder takes no new file, the content is kept in memory.
//   4. Immediately before the first byte, the name and the lease are as
//      read, and the privileges are taken. The file is overwritten and cut;
//      what that write took of its setuid and setgid bits and capability is
//      given back; it is flushed and read back (followed, maybe, by what someone
//      appended since the cut).
//   5. If a step of 4 failed, the old content is put back, but only while
//      the file holds exactly what the run wrote; otherwise, or if putting
//      it back fails, the copy stays.
//   6. The copy is removed unless it stays, and the lease let go.
#pragma once

#include <string>

#include "app/HeldFile.h"
#include "app/Status.h"

// Makes text the whole content of the held file by the steps above. kOk
// once it is flushed and read back; kChanged when the file was not as read,
// or someone else had it open; kFailed when a step failed, the old content
// then put back where it could be.
Status writeThrough(HeldFile& held, const std::string& text);
