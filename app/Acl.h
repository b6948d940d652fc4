// The access ACL that a copy of a file gets, so that the copy is no more
// readable than the file, whoever owns it.
#pragma once

#include <sys/types.h>

#include "app/FileState.h"
#include "app/Status.h"

// Gives fd, a copy of the file in state owned by owner and group, what the
// file grants and no more: the file's own ACL (its mode, where it has none)
// when the copy has the file's owner and group; otherwise the copy's owner
// may read and write it, the file's owner may read it whatever the file's
// mode, and everyone else gets what the file gives them, through entries of
// their own. Whatever the folder's default ACL gave fd goes. Without ACLs on
// the filesystem, the mode alone gives what it can: the copy's owner, its
// group as the file's own group, and others as the file gives them. No
// setuid or setgid bit.
Status giveCopyAcl(int fd, const FileState& state, uid_t owner, gid_t group);
